// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long calls into the simulated SDK take: a plain call with and without the trace, a
// call on a camera with a latency, and a whole 4 MiB firmware update (erase, program, read back)
// with the flash in memory and in an image file; and what loading the largest scenario costs
// (time and resident memory) and how fast an oversized one is refused. Figures only; nothing here
// passes or fails.

#include "sdk/kv.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Sdk {
    void* handle = nullptr;
    kv::GetGatewayFunction get = nullptr;
    kv::DeleteGatewayFunction remove = nullptr;
};

bool ok(kv::IResult* result)
{
    const bool success = result && result->getStatus() == kv::ResultSuccess;
    if (result)
        result->release();
    return success;
}

kv::Factory::IFactoryCamera* firstCamera(kv::IGateway* gateway)
{
    gateway->queryUsbCameras();
    return kv::interfaceCast<kv::Factory::IFactoryCamera>(gateway->getUsbCamera(0));
}

// Writes the scenario into dir and points the simulator at it for the next gateway.
void useScenario(const QTemporaryDir& dir, const QByteArray& scenario)
{
    const QString path = dir.filePath("scenario.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(scenario) != scenario.size())
        qFatal("cannot write the scenario");
    file.close();
    qputenv("KVSIM_SCENARIO", QFile::encodeName(path));
}

// Runs one gateway's life on the given scenario and hands its first camera to work.
double timed(const Sdk& sdk, const QTemporaryDir& dir, const QByteArray& scenario, bool trace,
             const std::function<void(kv::Factory::IFactoryCamera*)>& work)
{
    useScenario(dir, scenario);
    if (trace)
        qputenv("KVSIM_TRACE", QFile::encodeName(dir.filePath("trace.txt")));
    else
        qunsetenv("KVSIM_TRACE");
    kv::IGateway* gateway = sdk.get();
    kv::Factory::IFactoryCamera* camera = firstCamera(gateway);
    if (!camera)
        qFatal("no camera");
    QElapsedTimer timer;
    timer.start();
    work(camera);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sdk.remove(gateway);
    QFile::remove(dir.filePath("trace.txt"));
    return ms;
}

void update(kv::Factory::IFactoryCamera* camera)
{
    const quint32 region = 4 * 1024 * 1024;
    std::vector<std::uint8_t> image(region - 8);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i * 31 + 7);
    if (!ok(camera->flashCommand(1, 0xF0)))
        qFatal("unlock refused");
    for (int sector = 64; sector < 128; ++sector) {
        while (ok(camera->readFlashStatus()) && (camera->getFlashStatus() & 1)) {
        }
        if (!ok(camera->flashCommand(2, sector)))
            qFatal("erase refused");
    }
    while (ok(camera->readFlashStatus()) && (camera->getFlashStatus() & 1)) {
    }
    std::size_t done = 0;
    while (done < image.size()) {
        const std::size_t n = std::min<std::size_t>(done == 0 ? 56 : 64, image.size() - done);
        if (!ok(camera->writeFlash(region + 8 + quint32(done), image.data() + done, std::uint8_t(n))))
            qFatal("write refused");
        done += n;
    }
    std::uint8_t buffer[104];
    for (done = 0; done < image.size();) {
        const std::size_t n = std::min<std::size_t>(104, image.size() - done);
        if (!ok(camera->readFlash(std::uint8_t(n), region + 8 + quint32(done))))
            qFatal("read refused");
        camera->getFlashReadData(buffer);
        if (std::memcmp(buffer, image.data() + done, n) != 0)
            qFatal("read back differs");
        done += n;
    }
    if (!ok(camera->flashCommand(1, 0x0F)))
        qFatal("lock refused");
}

// Resident memory of this process in KiB, from the kernel's account.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// n copies of a camera in a list of that name.
QByteArray cameraList(const char* list, int n, const QByteArray& camera)
{
    QByteArray json = QByteArray("\"") + list + "\": [";
    for (int i = 0; i < n; ++i)
        json += (i ? "," : "") + camera;
    return json + "]";
}

// Loads one scenario, queries both lists and reads one byte of every camera's flash; prints the
// time taken and the growth of resident memory while the gateway lives.
void load(const Sdk& sdk, const QTemporaryDir& dir, const char* label, const QByteArray& scenario)
{
    useScenario(dir, scenario);
    qunsetenv("KVSIM_TRACE");
    const long before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    kv::IGateway* gateway = sdk.get();
    gateway->queryUsbCameras();
    gateway->queryNetworkCameras();
    const unsigned count = gateway->getUsbCameraCount() + gateway->getNetworkCameraCount();
    for (unsigned i = 0; i < count; ++i) {
        kv::ICamera* camera = i < gateway->getUsbCameraCount()
                                ? gateway->getUsbCamera(i)
                                : gateway->getNetworkCamera(i - gateway->getUsbCameraCount());
        if (auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera))
            ok(flash->readFlash(1, 0));
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const long after = residentKiB();
    sdk.remove(gateway);
    std::printf("%s: %u cameras, %8.1f ms, resident memory +%ld KiB\n", label, count, ms, after - before);
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Sdk sdk;
    sdk.handle = dlopen(KVSIM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!sdk.handle)
        qFatal("cannot load %s", KVSIM_LIBRARY_PATH);
    sdk.get = reinterpret_cast<kv::GetGatewayFunction>(dlsym(sdk.handle, "getGateway"));
    sdk.remove = reinterpret_cast<kv::DeleteGatewayFunction>(dlsym(sdk.handle, "deleteGateway"));
    QTemporaryDir dir;

    const int calls = 200000;
    const QByteArray plain(R"({"usb": [{"serial": "B-1", "model": 4}]})");
    for (bool trace : {false, true}) {
        const double ms = timed(sdk, dir, plain, trace, [&](kv::Factory::IFactoryCamera* camera) {
            int sum = 0;
            for (int i = 0; i < calls; ++i)
                sum += camera->getCameraModel();
            if (sum != 4 * calls)
                qFatal("wrong model");
        });
        std::printf("getCameraModel, trace %-3s: %8.3f us per call\n", trace ? "on" : "off", ms * 1000 / calls);
    }

    const int slowCalls = 2000;
    const double slowMs = timed(sdk, dir, R"({"usb": [{"serial": "B-1", "latencyUs": 200}]})", false,
                                [&](kv::Factory::IFactoryCamera* camera) {
                                    for (int i = 0; i < slowCalls; ++i)
                                        camera->getCameraModel();
                                });
    std::printf("getCameraModel, latencyUs 200: %8.3f us per call\n", slowMs * 1000 / slowCalls);

    const QByteArray inFile = QByteArray(R"({"usb": [{"serial": "B-1", "model": 4, "flash": {"image": ")")
                            + QFile::encodeName(dir.filePath("b1.flash")) + R"("}}]})";
    std::printf("4 MiB update, flash in memory, trace off: %8.1f ms\n", timed(sdk, dir, plain, false, update));
    std::printf("4 MiB update, flash in memory, trace on:  %8.1f ms\n", timed(sdk, dir, plain, true, update));
    std::printf("4 MiB update, image file, trace off:      %8.1f ms\n", timed(sdk, dir, inFile, false, update));
    std::printf("4 MiB update, image file, trace on:       %8.1f ms\n", timed(sdk, dir, inFile, true, update));

    const QByteArray model3(R"({"serial": "M3", "model": 3})");
    // Once, so that the shared factory contents are counted in neither figure below.
    load(sdk, dir, "warm-up, one model 3 camera", "{" + cameraList("usb", 1, model3) + "}");
    load(sdk, dir, "largest scenario, 128 model 3 cameras",
         "{" + cameraList("usb", 64, model3) + "," + cameraList("network", 64, model3) + "}");
    load(sdk, dir, "oversized scenario, 1000 model 3 cameras (refused)",
         "{" + cameraList("usb", 1000, model3) + "}");
    dlclose(sdk.handle);
    return 0;
}
