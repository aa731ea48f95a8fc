#pragma once
// FirmwareController: validates a firmware file against the camera and programs it into the
// update region (upper half) of the camera's flash. Owned by value by the camera information
// panel; talks to the camera only through kv::Factory::IFactoryCamera. The procedure runs
// synchronously inside run() on the GUI thread and reports through message, progress and done.

#include "kv.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A loaded firmware file: a buffer of the update region's size holding the file at its start.
// Copies share the buffer. An image without a buffer (length 0) means that loading failed.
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

    FirmwareImage loadFirmwareFile();

    // Seams, with the real behaviour as default, so that tests replace them.
    // The confirmation question; true means the user answered Yes.
    std::function<bool()> askConfirmation;
    // A blocking sleep of the GUI thread.
    std::function<void(int milliseconds)> sleepMilliseconds;
    // A monotonic clock in units of 100 nanoseconds, for the protection polls.
    std::function<std::int64_t()> clock100ns;

signals:
    void message(QString msg);
    void done(bool error);
    void progress(int val);

private:
    bool busy = false;
    std::string firmwareFilePath;
    kv::Factory::IFactoryCamera* camera = nullptr;
};
