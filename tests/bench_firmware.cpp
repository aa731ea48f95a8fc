// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark of the firmware update (a program that prints figures; not part of the test suite).
//
// A whole update of a 4 MiB image on a simulated model 4 camera with the sleeps stubbed, a status
// label and a progress bar listening as in the window. Prints:
//   - the controller's overhead per SDK call at a call latency of 0: the run's time minus the
//     time of the same SDK calls made in a bare loop, divided by the number of calls;
//   - the ratio of the whole run to the bare loop at a call latency of 100 us;
//   - the longest stretch without serving the window during a whole update with the real
//     sleeps (the erase's pauses included), measured by a timer that fires whenever the window
//     is served;
//   - the peak resident memory, and the largest number of region-size image buffers alive at one
//     time.
// Goals: at most 3 us of overhead per call, a ratio of at most 1.03, at most 50 ms without
// serving the window, one image buffer.
//
// On a loaded machine one run can take a tenth longer than the next, so the run and the bare
// loop are measured in turn, repetition after repetition, and the median of the repetitions'
// figures is reported.
//
//   bench_firmware [repetitions at latency 0 (default 5)] [repetitions at 100 us (default 3;
//                  0 leaves that measurement out)] [1: measure the window with the real sleeps
//                  (default; about 25 s), 0: leave it out]

#include "bitgen.h"
#include "firmware/firmwarecontroller.h"
#include "sdk/sdk.h"
#include "firmware/updatehistory.h"
#include "firmware/updaterecorder.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// ---- counting the image buffers ------------------------------------------------------------
// The controller allocates its image buffer with new[]; array allocations of at least the region
// size are counted while they are alive.

namespace {

constexpr std::size_t RegionSize = 0x400000;
constexpr int MaxTracked = 16;
void* trackedBuffers[MaxTracked] = {};
std::atomic<int> liveBuffers{0};
std::atomic<int> peakBuffers{0};

void* trackArray(void* pointer, std::size_t size)
{
    if (pointer && size >= RegionSize) {
        for (void*& slot : trackedBuffers) {
            if (!slot) {
                slot = pointer;
                break;
            }
        }
        const int live = ++liveBuffers;
        int peak = peakBuffers.load();
        while (live > peak && !peakBuffers.compare_exchange_weak(peak, live)) {
        }
    }
    return pointer;
}

void untrackArray(void* pointer)
{
    for (void*& slot : trackedBuffers) {
        if (pointer && slot == pointer) {
            slot = nullptr;
            --liveBuffers;
            return;
        }
    }
}

}   // namespace

void* operator new[](std::size_t size)
{
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer)
        throw std::bad_alloc();
    return trackArray(pointer, size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return trackArray(std::malloc(size ? size : 1), size);
}

void operator delete[](void* pointer) noexcept
{
    untrackArray(pointer);
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    untrackArray(pointer);
    std::free(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    untrackArray(pointer);
    std::free(pointer);
}

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The simulator loaded as the program loads the SDK, one gateway per scenario.
class Simulator {
public:
    Simulator()
    {
        handle = dlopen(KVSIM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "cannot load %s: %s\n", KVSIM_LIBRARY_PATH, dlerror());
            std::exit(1);
        }
        getGateway = reinterpret_cast<kv::GetGatewayFunction>(dlsym(handle, "getGateway"));
        deleteGateway = reinterpret_cast<kv::DeleteGatewayFunction>(dlsym(handle, "deleteGateway"));
        if (!getGateway || !deleteGateway) {
            std::fprintf(stderr, "the simulator lacks an export\n");
            std::exit(1);
        }
    }
    ~Simulator() { dlclose(handle); }

    // A gateway with one model 4 camera of the given call latency; a trace file when asked.
    kv::IGateway* open(const QString& dir, int latencyUs, const QString& tracePath = QString())
    {
        const QString path = dir + QStringLiteral("/scenario.json");
        QFile file(path);
        const QByteArray json = QStringLiteral(
                                    R"({"usb": [{"serial": "BENCH-1", "model": 4, "latencyUs": %1}]})")
                                    .arg(latencyUs)
                                    .toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) {
            std::fprintf(stderr, "cannot write the scenario\n");
            std::exit(1);
        }
        file.close();
        qputenv("KVSIM_SCENARIO", QFile::encodeName(path));
        if (tracePath.isEmpty())
            qunsetenv("KVSIM_TRACE");
        else
            qputenv("KVSIM_TRACE", QFile::encodeName(tracePath));
        return getGateway();
    }

    static kv::Factory::IFactoryCamera* camera(kv::IGateway* gateway)
    {
        gateway->queryUsbCameras();
        auto* camera = gateway->getUsbCameraCount() > 0
                         ? kv::interfaceCast<kv::Factory::IFactoryCamera>(gateway->getUsbCamera(0))
                         : nullptr;
        if (!camera) {
            std::fprintf(stderr, "the simulator has no camera\n");
            std::exit(1);
        }
        return camera;
    }

    void* handle = nullptr;
    kv::GetGatewayFunction getGateway = nullptr;
    kv::DeleteGatewayFunction deleteGateway = nullptr;
};

bool ok(kv::IResult* result)
{
    return resultText(result).isEmpty();
}

// The SDK calls of a whole update, in the controller's order, with nothing around them.
// Returns the number of calls.
long bareUpdate(kv::Factory::IFactoryCamera* camera, const QByteArray& file)
{
    long calls = 0;
    const auto status = [&] {
        calls += 2;
        return ok(camera->readFlashStatus()) ? camera->getFlashStatus() : -1;
    };
    const auto waitWhileBusy = [&] {
        while (status() & 1) {
        }
    };
    for (int read = 0; read < 3; ++read)   // the model code, read until it is trusted
        camera->getCameraModel();
    calls += 3;
    std::uint8_t readBack[104] = {};
    ok(camera->readFlash(8, RegionSize));   // the region's head
    camera->getFlashReadData(readBack);
    calls += 2;
    status();
    ok(camera->flashCommand(1, 0xF0));
    ++calls;
    while (status() != 0) {
    }
    const std::uint8_t zeros[4] = {};
    ok(camera->writeFlash(RegionSize + 4, zeros, 4));   // the old image made invalid
    ok(camera->readFlash(4, RegionSize + 4));
    camera->getFlashReadData(readBack);
    calls += 3;
    for (int sector = 64; sector < 128; ++sector) {
        waitWhileBusy();
        ok(camera->flashCommand(2, sector));
        ++calls;
        waitWhileBusy();
        // The erase checked: the sector's first and last piece.
        for (const std::uint32_t piece : {0u, 0x10000u - 104u}) {
            ok(camera->readFlash(104, static_cast<std::uint32_t>(sector) * 0x10000u + piece));
            camera->getFlashReadData(readBack);
            calls += 2;
        }
    }

    const auto* data = reinterpret_cast<const std::uint8_t*>(file.constData());
    const int length = file.size();
    const int offset = file.indexOf(QByteArray("\xAA\x99\x55\x66", 4)) + 4;
    std::uint32_t address = RegionSize + 8;
    int index = offset;
    int count = std::min(56, length - index);
    do {
        ok(camera->writeFlash(address, data + index, static_cast<std::uint8_t>(count)));
        ++calls;
        address += static_cast<std::uint32_t>(count);
        index += count;
        count = std::min(64, length - index);
    } while (index < length);

    address = RegionSize + 8;
    for (index = offset; index < length;) {
        count = std::min(104, length - index);
        ok(camera->readFlash(static_cast<std::uint8_t>(count), address));
        camera->getFlashReadData(readBack);
        calls += 2;
        if (std::memcmp(readBack, data + index, static_cast<std::size_t>(count)) != 0) {
            std::fprintf(stderr, "bare loop: read-back differs\n");
            std::exit(1);
        }
        address += static_cast<std::uint32_t>(count);
        index += count;
    }
    const std::uint8_t sync[] = {0xAA, 0x99, 0x55, 0x66};
    ok(camera->writeFlash(RegionSize + 4, sync, 4));
    ok(camera->readFlash(4, RegionSize + 4));
    camera->getFlashReadData(readBack);
    calls += 3;
    ok(camera->flashCommand(1, 0x0F));
    ++calls;
    while ((status() & ~1) != 0x1C) {
    }
    return calls;
}

// The window's listeners: a status label and a progress bar, shown.
struct Listeners {
    QWidget window;
    QLabel* label = new QLabel(&window);
    QProgressBar* bar = new QProgressBar(&window);

    Listeners()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(label);
        layout->addWidget(bar);
        bar->setRange(0, 100);
        window.show();
    }
};

struct RunResult {
    double seconds = 0;
    bool succeeded = false;
};

RunResult controllerUpdate(kv::Factory::IFactoryCamera* camera, const QString& path,
                           Listeners& listeners, bool realSleeps = false)
{
    FirmwareController controller;
    controller.askConfirmation = [] { return true; };
    if (!realSleeps)
        controller.sleepMilliseconds = [](int) {};
    QObject::connect(&controller, &FirmwareController::message, listeners.label, &QLabel::setText);
    QObject::connect(&controller, &FirmwareController::progress, listeners.bar,
                     &QProgressBar::setValue);
    RunResult result;
    QObject::connect(&controller, &FirmwareController::done, &controller,
                     [&](bool error) { result.succeeded = !error; });
    controller.setCamera(camera);
    const FirmwareImageSource source = FirmwareImageSource::file(path);
    QApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Clock::time_point start = Clock::now();
    controller.run(source);
    result.seconds = secondsSince(start);
    QApplication::restoreOverrideCursor();
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The longest time the window went without being served during a whole update with the real
// sleeps: a timer of interval 0 fires at every serving.
double longestStretchMs(kv::Factory::IFactoryCamera* camera, const QString& path,
                        Listeners& listeners)
{
    QTimer ticker;
    ticker.setInterval(0);
    Clock::time_point last = Clock::now();
    double longest = 0;
    const auto note = [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    };
    QObject::connect(&ticker, &QTimer::timeout, &ticker, note);
    ticker.start();
    last = Clock::now();
    const RunResult run = controllerUpdate(camera, path, listeners, true);
    note();
    ticker.stop();
    if (!run.succeeded) {
        std::fprintf(stderr, "the update failed\n");
        std::exit(1);
    }
    return longest;
}

// A 1 GiB sparse file chosen for an update, as the window runs it: the recorder notes the run,
// the controller refuses the file. The longest time the window went without being served, and
// the time from the start of the run to its refusal.
struct Refusal {
    double longestMs = 0;
    double seconds = 0;
    bool refused = false;
};

Refusal hugeFileRefusal(kv::Factory::IFactoryCamera* camera, const QString& dir)
{
    const QString path = dir + QStringLiteral("/huge.bit");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(1) << 30)) {
            std::fprintf(stderr, "cannot make the 1 GiB file\n");
            std::exit(1);
        }
    }
    FirmwareController controller;
    controller.askConfirmation = [] { return true; };
    UpdateRecorder recorder(controller, UpdateHistory(dir + QStringLiteral("/history.jsonl")));
    QTimer ticker;
    ticker.setInterval(0);
    Clock::time_point last = Clock::now();
    Refusal refusal;
    const auto note = [&] {
        const Clock::time_point now = Clock::now();
        refusal.longestMs =
            std::max(refusal.longestMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    };
    QObject::connect(&ticker, &QTimer::timeout, &ticker, note);
    ticker.start();
    QApplication::processEvents();
    last = Clock::now();
    const Clock::time_point start = last;
    // As the panel does on a click: the run is noted, then started.
    recorder.beginRun(QStringLiteral("BENCH-1"), QStringLiteral("usb"), 0, path);
    controller.setCamera(camera);
    controller.run(FirmwareImageSource::file(path));
    refusal.seconds = secondsSince(start);
    note();
    ticker.stop();
    refusal.refused = controller.lastOutcome() == UpdateOutcome::Refused;
    QFile::remove(path);
    return refusal;
}

long countLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count('\n');
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int fastRepetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int slowRepetitions = argc > 2 ? std::max(0, std::atoi(argv[2])) : 3;
    const bool measureWindow = argc > 3 ? std::atoi(argv[3]) != 0 : true;

    QTemporaryDir dir;
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, 4);
    bitstream.configurationBytes = bitgen::configurationBytesForFileSize(bitstream, RegionSize);
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    const QByteArray file(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    const QString path = dir.filePath(QStringLiteral("firmware.bit"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
            std::fprintf(stderr, "cannot write the firmware file\n");
            return 1;
        }
    }

    Simulator simulator;
    Listeners listeners;

    // The calls the controller makes, counted from the simulator's trace, against the bare loop.
    long controllerCalls = 0;
    long bareCalls = 0;
    {
        const QString trace = dir.filePath(QStringLiteral("trace.txt"));
        kv::IGateway* gateway = simulator.open(dir.path(), 0, trace);
        kv::Factory::IFactoryCamera* camera = Simulator::camera(gateway);
        const long before = countLines(trace);
        if (!controllerUpdate(camera, path, listeners).succeeded) {
            std::fprintf(stderr, "the update failed\n");
            return 1;
        }
        controllerCalls = countLines(trace) - before;
        simulator.deleteGateway(gateway);
        gateway = simulator.open(dir.path(), 0);
        bareCalls = bareUpdate(Simulator::camera(gateway), file);
        simulator.deleteGateway(gateway);
    }

    // The run and the bare loop in turn, each on a new camera; per repetition the run's time,
    // the bare loop's time and their difference per call and ratio.
    struct Figures {
        std::vector<double> run, bare, overheadUs, ratio;
    };
    const auto measure = [&](int latencyUs, int repetitions) {
        Figures figures;
        for (int i = 0; i < repetitions; ++i) {
            kv::IGateway* gateway = simulator.open(dir.path(), latencyUs);
            const RunResult run = controllerUpdate(Simulator::camera(gateway), path, listeners);
            simulator.deleteGateway(gateway);
            if (!run.succeeded) {
                std::fprintf(stderr, "the update failed\n");
                std::exit(1);
            }

            gateway = simulator.open(dir.path(), latencyUs);
            kv::Factory::IFactoryCamera* camera = Simulator::camera(gateway);
            const Clock::time_point start = Clock::now();
            bareUpdate(camera, file);
            const double bare = secondsSince(start);
            simulator.deleteGateway(gateway);

            figures.run.push_back(run.seconds);
            figures.bare.push_back(bare);
            figures.overheadUs.push_back((run.seconds - bare) * 1e6 / static_cast<double>(bareCalls));
            figures.ratio.push_back(run.seconds / bare);
        }
        return figures;
    };

    const Figures fast = measure(0, fastRepetitions);
    const Figures slow = measure(100, slowRepetitions);
    double stretchMs = -1;
    if (measureWindow) {
        kv::IGateway* gateway = simulator.open(dir.path(), 0);
        stretchMs = longestStretchMs(Simulator::camera(gateway), path, listeners);
        simulator.deleteGateway(gateway);
    }

    Refusal huge;
    {
        kv::IGateway* gateway = simulator.open(dir.path(), 0);
        huge = hugeFileRefusal(Simulator::camera(gateway), dir.path());
        simulator.deleteGateway(gateway);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const double overheadUs = median(fast.overheadUs);
    const double ratio = median(slow.ratio);
    std::printf("firmware update of a %d-byte file into a 4 MiB region (model 4, 128 sectors)\n",
                file.size());
    std::printf("SDK calls: controller %ld, bare loop %ld\n", controllerCalls, bareCalls);
    std::printf("latency 0 us (median of %d, run and bare loop in turn): run %.3f s, bare loop "
                "%.3f s\n",
                fastRepetitions, median(fast.run), median(fast.bare));
    std::printf("  overhead per SDK call: %.3f us (goal <= 3 us)\n", overheadUs);
    if (slowRepetitions > 0) {
        std::printf("latency 100 us (median of %d, run and bare loop in turn): run %.3f s, bare "
                    "loop %.3f s\n",
                    slowRepetitions, median(slow.run), median(slow.bare));
        std::printf("  ratio run / bare loop: median %.4f, from %.4f to %.4f (goal <= 1.03)\n",
                    ratio, *std::min_element(slow.ratio.begin(), slow.ratio.end()),
                    *std::max_element(slow.ratio.begin(), slow.ratio.end()));
    }
    if (measureWindow)
        std::printf("longest stretch without serving the window, real sleeps: %.1f ms (goal <= "
                    "50 ms)\n",
                    stretchMs);
    std::printf("1 GiB file chosen: %s after %.1f ms; longest stretch without serving the window: "
                "%.1f ms (goal <= 50 ms)\n",
                huge.refused ? "refused" : "NOT REFUSED", huge.seconds * 1000.0, huge.longestMs);
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("image buffers of the region size alive at once, at most: %d (goal 1)\n",
                peakBuffers.load());
    const bool met = overheadUs <= 3.0 && slowRepetitions > 0 && ratio <= 1.03
                  && peakBuffers.load() == 1 && controllerCalls == bareCalls && measureWindow
                  && stretchMs <= 50.0 && huge.refused && huge.longestMs <= 50.0;
    std::printf("%s\n", met ? "all goals met" : "GOALS MISSED");
    return met ? 0 : 2;
}
