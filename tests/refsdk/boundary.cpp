// SPDX-License-Identifier: GPL-3.0-or-later
// The binary boundary, seen from a program built by GCC (MinGW) against the reference library
// built with a Microsoft-ABI compiler: every kind of call the program makes, every interface it
// looks for, and the objects whose records a lookup must turn down. Prints one line per check
// that fails and exits 1 when any did; a crash fails as well.
//
//   boundary.exe <path of the reference kvapi.dll>

#include "sdk/kv.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Count of failed checks over the whole run; main turns any nonzero count into exit status 1 and
// prints it in the closing line.
int failures = 0;

// Records a failure and carries on, so one run lists every check that fails rather than stopping
// at the first.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

// Calls a text getter through a member pointer with a 64-byte buffer whose capacity goes in
// through length; the getter writes the text and puts the text's full size back in length. A
// length outside 0 to 63 gives an empty string, so a bad length can never read past the buffer.
// For "REF-USB-1" length comes back as 9 and the result is those nine characters.
std::string text(void (kv::ICamera::*get)(char*, int*), kv::ICamera* camera)
{
    char buffer[64] = {};
    int length = sizeof buffer;
    (camera->*get)(buffer, &length);
    return std::string(buffer, length >= 0 && length < 64 ? length : 0);
}

// The by-value operation as the program makes it: the record's address after the object's.
kv::SensorSettings* readSettings(kv::ISensor* sensor, kv::SensorSettings* settings)
{
    return sensor->getSettings(settings);
}

// Reads the status and then releases the result, which hands its slot back to the library's pool
// of results; a null result counts as a failure.
bool succeeded(kv::IResult* result)
{
    if (!result)
        return false;
    const bool ok = result->getStatus() == kv::ResultSuccess;
    result->release();
    return ok;
}

void checkSensor(kv::ISensor* sensor, unsigned index)
{
    check(sensor != nullptr, "the camera hands out its sensor");
    if (!sensor)
        return;
    kv::SensorInfo info;
    // Filled with 0xCC first, so a field the library leaves unwritten cannot match an expected
    // value by chance.
    std::memset(&info, 0xCC, sizeof info);
    sensor->getInfo(&info);
    // Index 0 must give id 7000 and 4096 by 3072 pixels, index 1 id 7001 and 3072 by 2560, the
    // values the reference library derives from the sensor's index.
    check(info.id == 7000 + index && info.pixelsX == 4096 - 1024 * index
              && info.pixelsY == 3072 - 512 * index && info.pixelSizeX == 3.75f
              && info.coolerMin == -40 && info.maxBinY == 4 && info.hasRbi == 1,
          "sensor info");
    kv::SensorCalibration calibration;
    sensor->getCalibration(&calibration);
    check(calibration.substrateMv == 12500 && calibration.channels == 2
              && calibration.gains[1] == 1031 && calibration.offsets[0] == -12
              && calibration.eGain == 0.625f,
          "sensor calibration");
    // The gain crosses the boundary as a float's bit pattern in a 32-bit integer return; memcpy
    // turns the bits back into a float, which must be exactly 0.625.
    const std::uint32_t bits = sensor->getEGain(0, 0);
    float gain;
    std::memcpy(&gain, &bits, sizeof gain);
    check(gain == 0.625f, "electrons per ADU as single bits");

    kv::SensorSettings settings;
    std::memset(&settings, 0xCC, sizeof settings);
    // The returned pointer must be the caller's own record, the address passed after the object's.
    kv::SensorSettings* returned = readSettings(sensor, &settings);
    check(returned == &settings, "the settings record's address comes back");
    // Duration is 2750 plus 100 per index and flushes 5 plus the index: 2750 and 5 for the USB
    // sensor, 2850 and 6 for the network camera's second sensor.
    check(settings.rbiPreflashDuration == 2750 + 100 * static_cast<int>(index)
              && settings.rbiPreflashFlushes == 5 + static_cast<int>(index)
              && settings.overscan == 1 && settings.defog == 0,
          "the settings record");
    check(succeeded(sensor->setSetting(kv::Defog, 1)), "a setting is set");
    // Rereads the whole record after setting Defog, so the new value must show both in the record
    // and through the single-setting getter.
    readSettings(sensor, &settings);
    check(settings.defog == 1 && sensor->getSetting(kv::Defog) == 1, "the setting reads back");
    // Setting 99 lies outside the library's table of settings, so the query must come back with a
    // failing status.
    check(!succeeded(sensor->querySetting(99)), "a failed query says so");
}

// Takes the USB camera's flash through a full cycle: it must start protected, refuse an erase,
// accept unprotect, erase, report busy, take a write, read it back, clear bits on a second write
// and take protection again. Protection is restored last so it ends as it began.
void checkFlash(kv::Factory::IFactoryCamera* factory)
{
    using namespace kv::Factory;
    // Protected to start with: an erase is refused.
    check(succeeded(factory->readFlashStatus())
              && factory->getFlashStatus() == FlashStatusProtected,
          "the flash starts protected");
    // Sector 64 starts 64 times 64 KiB, that is 4 MiB, into the USB camera's 8 MiB flash.
    check(!succeeded(factory->flashCommand(FlashCommandEraseSector, 64)),
          "a protected flash refuses an erase");
    check(succeeded(factory->flashCommand(FlashCommandWriteStatus, FlashUnprotect)),
          "the protection is lifted");
    check(succeeded(factory->flashCommand(FlashCommandEraseSector, 64)), "a sector is erased");
    // Counts status reads that still show the busy bit, capped at 10 so a part that never clears
    // cannot hang the test; the reference flash stays busy for exactly two reads after an erase.
    int busyReads = 0;
    while (succeeded(factory->readFlashStatus()) && (factory->getFlashStatus() & FlashStatusBusy)
           && busyReads < 10)
        ++busyReads;
    check(busyReads == 2, "the erase keeps the part busy for two status reads");

    // 4,194,404: 100 bytes into sector 64, the sector just erased, so every byte there starts as
    // 0xFF and the write's bits land unchanged.
    const std::uint32_t address = 64 * 65536 + 100;
    std::uint8_t data[FlashMaxWrite];
    // A distinct value per position (1, 8, 15, ...) so a shifted or truncated copy cannot pass the
    // comparison.
    for (int i = 0; i < FlashMaxWrite; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    check(succeeded(factory->writeFlash(address, data, FlashMaxWrite)), "a write");
    std::uint8_t back[FlashMaxRead];
    std::memset(back, 0, sizeof back);
    check(succeeded(factory->readFlash(FlashMaxWrite, address)), "a read");
    factory->getFlashReadData(back);
    check(std::memcmp(back, data, FlashMaxWrite) == 0, "the write reads back");
    // Four zero bytes over the start of the data already written: programming can only clear bits,
    // so bytes 0 to 3 become 0 while byte 4 keeps data[4], and reading 8 bytes shows both.
    const std::uint8_t zeros[4] = {};
    factory->writeFlash(address, zeros, 4);
    factory->readFlash(8, address);
    factory->getFlashReadData(back);
    check(back[0] == 0 && back[3] == 0 && back[4] == data[4], "programming clears bits");
    check(succeeded(factory->flashCommand(FlashCommandWriteStatus, FlashProtect)),
          "the protection is restored");
}

}   // namespace

// A crash in a call across the boundary is a failed check, reported as one.
LONG WINAPI crashed(EXCEPTION_POINTERS* exception)
{
    // Runs for any exception nobody handles, such as an access violation inside the library, and
    // ends the process with status 3 so a crash never passes silently.
    std::printf("FAIL: the program ended with exception 0x%08lx\n",
                exception->ExceptionRecord->ExceptionCode);
    // Flushed before ExitProcess so the line is written even when output goes to a pipe or file.
    std::fflush(stdout);
    ExitProcess(3);
}

int main(int argc, char** argv)
{
    // Installed before the library is loaded, so a crash in any later call across the boundary is
    // reported.
    SetUnhandledExceptionFilter(crashed);
    if (argc != 2) {
        std::printf("usage: boundary <kvapi.dll>\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) {
        std::printf("FAIL: cannot load %s\n", argv[1]);
        return 1;
    }
    auto getGateway = reinterpret_cast<kv::GetGatewayFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "getGateway")));
    auto deleteGateway = reinterpret_cast<kv::DeleteGatewayFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "deleteGateway")));
    using OddityFunction = void* (*)(int);
    // The library's third export: its integer picks an odd object, and 6 gives back the gateway's
    // debug level as a pointer-sized integer.
    auto oddity = reinterpret_cast<OddityFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "referenceOddity")));
    if (!getGateway || !deleteGateway || !oddity) {
        std::printf("FAIL: the library lacks its exports\n");
        return 1;
    }

    kv::IGateway* gateway = getGateway();
    check(gateway != nullptr, "a gateway");
    if (!gateway)
        return 1;
    auto* debug = kv::interfaceCast<kv::IDebugControl>(gateway);
    check(debug != nullptr, "the gateway's debug control");
    if (debug) {
        debug->setLogLevel(0, 5);
        // Level 5 read back through the oddity export proves setLogLevel reached the gateway's own
        // object through the debug-control interface.
        check(reinterpret_cast<std::intptr_t>(oddity(6)) == 5, "the debug level reaches the gateway");
    }
    // The way back must land on the exact gateway pointer the library handed out, not merely on
    // some non-null pointer.
    check(kv::interfaceCast<kv::IGateway>(debug) == gateway, "back from debug control to the gateway");
    check(kv::interfaceCast<kv::ICamera>(gateway) == nullptr, "a gateway is no camera");

    // The library lists cameras only after these queries; before them both counts are zero.
    gateway->queryUsbCameras();
    gateway->queryNetworkCameras();
    check(gateway->getUsbCameraCount() == 1 && gateway->getNetworkCameraCount() == 1,
          "one camera on each list");
    kv::ICamera* usb = gateway->getUsbCamera(0);
    kv::ICamera* network = gateway->getNetworkCamera(0);
    // Index 1 is past the single USB camera, so it must give null rather than a stray object.
    check(usb && network && gateway->getUsbCamera(1) == nullptr, "the cameras");
    if (!usb || !network)
        return 1;
    check(text(&kv::ICamera::getSerialNumber, usb) == "REF-USB-1", "the USB camera's serial");
    check(text(&kv::ICamera::getSerialNumber, network) == "REF-NET-2",
          "the network camera's serial");
    check(text(&kv::ICamera::getConnectionDetails, network) == "192.0.2.42",
          "the network camera's address");
    check(usb->isAvailable() && succeeded(usb->queryInfo()), "the camera answers");
    kv::CameraInfo info;
    usb->getCameraInfo(&info);
    // 0x0207 is the library's 0x0203 plus the USB camera's model 4.
    check(info.firmwareRevision == 0x0207 && info.sensorCount == 1, "camera info");
    check(network->hasCapability(kv::Networking) && !usb->hasCapability(kv::Networking),
          "capabilities");

    checkSensor(usb->getSensor(0), 0);
    // Sensor index 1 of the network camera checks the values that depend on the index.
    checkSensor(network->getSensor(1), 1);
    check(usb->getSensor(1) == nullptr, "no second sensor on the USB camera");
    check(usb->getAdaptiveOptics() == nullptr, "no adaptive optics");

    // Interfaces at displacements of their own, and the way back.
    auto* manager = kv::interfaceCast<kv::V2::IConnectionManager>(usb);
    // The connection manager is the USB camera's last base, at a displacement of its own, so
    // reaching it from the camera and from the factory interface checks lookups that must move the
    // pointer.
    check(manager != nullptr, "the USB camera's connection manager");
    if (manager)
        manager->setActive(true);
    check(kv::interfaceCast<kv::V2::IConnectionManager>(network) == nullptr,
          "the network camera has no connection manager");
    auto* usbFactory = kv::interfaceCast<kv::Factory::IFactoryCamera>(usb);
    auto* networkFactory = kv::interfaceCast<kv::Factory::IFactoryCamera>(network);
    check(usbFactory && networkFactory, "both cameras' factory interfaces");
    if (usbFactory) {
        check(usbFactory->getCameraModel() == 4, "the USB camera's model");
        check(kv::interfaceCast<kv::ICamera>(usbFactory) == usb, "back from factory to camera");
        check(kv::interfaceCast<kv::V2::IConnectionManager>(usbFactory) == manager,
              "from factory to connection manager");
        // Only the USB camera's flash is exercised; the network camera's flash is left as created.
        checkFlash(usbFactory);
    }
    if (networkFactory)
        check(networkFactory->getCameraModel() == 1, "the network camera's model");

    kv::IFW* wheel = usb->getFilterWheel();
    // Model 5 tells the extended wheel from the plain one, whose model is 2.
    check(wheel && wheel->getModel() == 5, "the extended wheel");
    auto* extended = kv::interfaceCast<kv::IFWExtended>(wheel);
    check(extended != nullptr, "the extended wheel's names");
    if (extended) {
        // Index 2 is past the two wheels, so its name must be null.
        check(extended->getWheelCount() == 2 && std::strcmp(extended->getWheelName(1), "LRGB") == 0
                  && extended->getWheelName(2) == nullptr,
              "the wheel names");
        check(kv::interfaceCast<kv::IFW>(extended) == wheel, "back from names to wheel");
    }
    kv::IFW* plain = network->getFilterWheel();
    check(plain && plain->getModel() == 2, "the plain wheel");
    check(kv::interfaceCast<kv::IFWExtended>(plain) == nullptr, "a plain wheel has no names");

    // Records a lookup must turn down.
    const char* const oddities[] = {"an interface twice over", "a private interface",
                                    "a virtual interface"};
    // Objects 0 to 2 reach kv::IFW twice, privately or virtually; each must still answer a call
    // through the pointer handed out, yet refuse a lookup of kv::IFW.
    for (int i = 0; i < 3; ++i) {
        auto* object = static_cast<kv::IFWExtended*>(oddity(i));
        check(object && object->getWheelCount() >= 1, "the odd object answers");
        check(kv::interfaceCast<kv::IFW>(object) == nullptr, oddities[i]);
    }
    const char* const forgeries[] = {"a locator with another signature",
                                     "a locator whose image base is not its module's",
                                     "a hierarchy outside the module"};
    // Objects 3 to 5 carry the USB camera's factory table behind a type locator altered in one
    // field; each lookup of kv::ICamera must fail.
    for (int i = 0; i < 3; ++i) {
        auto* object = static_cast<kv::Factory::IFactoryCamera*>(oddity(3 + i));
        check(kv::interfaceCast<kv::ICamera>(object) == nullptr, forgeries[i]);
    }
    // A stack integer passed off as an object: its first word is no table address, and the lookup
    // must give null.
    int local = 0;
    check(kv::interfaceCast<kv::ICamera>(reinterpret_cast<kv::IFW*>(&local)) == nullptr,
          "an object with no table");

    // Deleting the gateway lets the library write each flash back when KVREF_FLASH_DIR is set.
    deleteGateway(gateway);
    std::printf("%s: %d failed\n", failures ? "FAIL" : "PASS", failures);
    return failures ? 1 : 0;
}
