#pragma once
// FirmwareController: validates a firmware file against the camera and programs it into the
// update region (upper half) of the camera's flash. Owned by value by the camera information
// panel; talks to the camera only through kv::Factory::IFactoryCamera. The procedure runs
// synchronously inside run() on the GUI thread and reports through message, progress and done.
//
// A run: choose the flash geometry from the camera model, load and check the file, ask the user,
// lift the write protection, erase the update region, write the configuration data, read it all
// back, write the synchronisation word, restore the protection. The synchronisation word goes
// last, so that a run that stops early leaves a region the camera will not boot from; the
// protection is restored on every way out once it was lifted; every run ends with exactly one
// done(error).

#include "firmwarefile.h"
#include "kv.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A loaded firmware file: a buffer of the update region's size holding the file at its start and
// zeros after it. Copies share the buffer. An image without a buffer (length 0) means that
// loading failed.
struct FirmwareImage {
    std::shared_ptr<std::uint8_t[]> data;
    std::int32_t length = 0;
    std::int32_t offset = 0;   // first byte to program; set by the upload step
};

class FirmwareController : public QObject {
    Q_OBJECT
public:
    explicit FirmwareController(QObject* parent = nullptr);

    void setCamera(kv::Factory::IFactoryCamera* camera);
    void setFileName(const std::string& path);
    void run();
    bool isBusy() const { return busy; }

    // Reads the file into a buffer of flashImageSize() bytes and checks it against the camera.
    // On failure emits one message and returns an empty image.
    FirmwareImage loadFirmwareFile();

    // The flash geometry, one pair for the whole program. run() chooses it from the camera model
    // code before it loads the file; the loader reads flashImageSize() as its size limit.
    static std::int32_t flashImageSize();
    static std::int32_t flashSectorCount();
    static void useFlashGeometryOf(std::int32_t cameraModelCode);

    // Limits of the waits, in units of 100 ns on clock100ns.
    static constexpr std::int64_t UnlockTimeout = 10'000'000;      // 1 s
    static constexpr std::int64_t RelockTimeout = 1'000'000;       // 0.1 s
    // A sector erase takes well under a few seconds on the cameras' flash parts; a flash that is
    // still busy after this long will not finish.
    static constexpr std::int64_t EraseBusyTimeout = 100'000'000;  // 10 s

    // The window is served (repaints, input) at most this often during the upload and the
    // read-back: once per chunk would cost more than the chunks themselves on a fast link.
    static constexpr std::int64_t EventInterval = 100'000;         // 10 ms

    // Seams, with the real behaviour as default, so that tests replace them.
    // The confirmation question; true means the user answered Yes.
    std::function<bool()> askConfirmation;
    // A blocking sleep of the GUI thread.
    std::function<void(int milliseconds)> sleepMilliseconds;
    // A monotonic clock in units of 100 nanoseconds, for the bounded waits on the flash status
    // and the pace of serving the window.
    std::function<std::int64_t()> clock100ns;

signals:
    void message(QString msg);
    void done(bool error);
    void progress(int val);

private:
    enum class Outcome { Programmed, Failed, Aborted };

    Outcome program(FirmwareImage& image, QString& failure);
    bool readStatus(int& status);
    bool writeStatus(int value);
    bool setProtection(int value, int expectedStatus, std::int64_t timeout);
    bool waitWhileBusy();
    bool eraseFlashSectors();
    bool uploadFlashSectors(FirmwareImage& image);
    bool validateUpload(const FirmwareImage& image);
    bool finalizeUpload();
    bool confirm();
    void serveWindow();

    bool busy = false;
    std::string firmwareFilePath;
    kv::Factory::IFactoryCamera* camera = nullptr;
    std::int64_t windowDue = 0;   // clock time from which the window is served again
};
