// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmwarerig.h"

#include "bitgen.h"
#include "firmwarequestion.h"
#include "sdk/sdk.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace firmwarerig {

namespace {

// The serial is always "FW-1"; serial, model, flash, busyReads and faults from the setup replace
// the same keys in extraKeys, while all other extra keys pass through.
QJsonObject cameraJson(const CameraSetup& setup, const QString& imagePath)
{
    QJsonObject camera = setup.extraKeys;
    camera.insert("serial", "FW-1");
    camera.insert("model", setup.model);
    // The flash keys a setup gives (how reads past the end behave, the factory image's shape)
    // with the rig's image file.
    QJsonObject flash = setup.extraKeys.value("flash").toObject();
    flash.insert("image", imagePath);
    camera.insert("flash", flash);
    camera.insert("busyReads", setup.busyReads);
    camera.insert("faults", setup.faults);
    return camera;
}

// The image path in the rig's folder, with the flash contents the camera starts with written
// there first.
QString preparedImage(const QTemporaryDir& dir, const QByteArray& contents)
{
    const QString path = dir.filePath(QStringLiteral("camera.flash"));
    // Empty contents leave the file unwritten, so the rig passes the path without making a file
    // there.
    if (!contents.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write the flash image");
    }
    return path;
}

}   // namespace

QString temporaryFolderTemplate()
{
    // Chosen once per process, on the first call: a writable /dev/shm (kept in memory) when there
    // is one, the system temporary folder otherwise; the trailing X's are the part QTemporaryDir
    // replaces.
    static const QString folder = [] {
        const QFileInfo memory(QStringLiteral("/dev/shm"));
        return memory.isDir() && memory.isWritable()
                 ? memory.filePath() + QStringLiteral("/firmwarerig-XXXXXX")
                 : QDir::tempPath() + QStringLiteral("/firmwarerig-XXXXXX");
    }();
    return folder;
}

QByteArray bitFile(int model, int configurationBytes, bool sync)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, model);
    bitstream.configurationBytes = static_cast<std::size_t>(configurationBytes);
    bitstream.syncWord = sync;
    // The seed comes from the arguments, so the same model and size always give the same seed, and
    // two sizes for one model give different seeds: model 2 with 1000 bytes gets seed 1002.
    bitstream.seed = static_cast<std::uint32_t>(configurationBytes + model);
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QByteArray paddedBitFile(int model, int configurationBytes)
{
    QByteArray file = bitFile(model, configurationBytes);
    // The patterns start just past the first occurrence of this four-byte marker.
    const int data = file.indexOf(QByteArray("\xAA\x99\x55\x66", 4)) + 4;
    const auto fill = [&](int from, int count, char byte) {
        // The end is clamped to the file size, so a run near the end is shortened rather than
        // writing past it.
        for (int i = from; i < std::min(from + count, file.size()); ++i)
            file[i] = byte;
    };
    fill(data, 400, '\0');
    bool zeros = false;
    // Every 16 KiB after the marker a 600-byte run is filled, first 0xFF, then zeros, then 0xFF
    // again: with the marker ending at 100, runs start at 16484 (0xFF) and 32868 (zeros).
    for (int at = data + 16 * 1024; at < file.size(); at += 16 * 1024) {
        fill(at, 600, zeros ? '\0' : '\xFF');
        zeros = !zeros;
    }
    return file;
}

QJsonObject fault(const char* op, int nth, const char* effect, int arg)
{
    QJsonObject object{{"op", op}, {"effect", effect}};
    // nth and arg are optional: nth only when positive, arg only when zero or more, so the
    // defaults leave both keys out.
    if (nth > 0)
        object.insert("nth", nth);
    if (arg >= 0)
        object.insert("arg", arg);
    return object;
}

Rig::Rig(int model, const QJsonArray& faults, int busyReads)
    : Rig(CameraSetup{model, faults, busyReads, QJsonObject(), QByteArray()})
{
}

// Each initializer uses the member before it (dir, imagePath, sim, simCamera, timedCamera), which
// holds only because members are initialized in their declaration order; camera stays null when
// the simulator's camera has no factory interface.
Rig::Rig(const CameraSetup& setup)
    : imagePath(preparedImage(dir, setup.flashImage)), sim(QJsonObject{{"usb", QJsonArray{cameraJson(setup, imagePath)}}}), simCamera(kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera())), timedCamera(simCamera, sim.usbCamera(), [this] { now += callCost; }), camera(simCamera ? timedCamera.factory() : nullptr)
{
    // The flash as it was before any run, for comparing with the flash after a run.
    flashBefore = flash();
    // The controller as the window sets it up: its question and the cursor around it.
    useWindowQuestion(controller);
    defaultQuestion = controller.askConfirmation;
    controller.askConfirmation = [this] {
        ++questions;
        // Records whether the wait cursor shows at the moment of the question, not at the end of
        // the run.
        waitCursorDuringQuestion = showsWaitCursor();
        return answer;
    };
    controller.sleepMilliseconds = [this](int milliseconds) {
        sleeps.append(milliseconds);
        // Milliseconds become 100-nanosecond steps of the rig's clock: a 5 ms sleep moves it on by
        // 50,000 with no real waiting.
        now += std::int64_t{milliseconds} * 10'000;
    };
    // Each clock reading moves the clock on by clockStep and returns the new value, so two
    // readings are never equal while clockStep is positive.
    controller.clock100ns = [this] { return now += clockStep; };
    QObject::connect(&controller, &FirmwareController::message, &controller,
                     [this](const QString& text) {
                         if (onMessage)
                             onMessage(text);
                         events.append({'m', text, 0});
                     });
    QObject::connect(&controller, &FirmwareController::progress, &controller, [this](int value) {
        if (onProgress)
            onProgress(value);
        events.append({'p', QString(), value});
    });
    QObject::connect(&controller, &FirmwareController::step, &controller,
                     [this](const UpdateStep& step) { steps.append(step); });
    QObject::connect(&controller, &FirmwareController::done, &controller, [this](bool error) {
        events.append({'d', QString(), error ? 1 : 0});
        // Pops one override cursor, the wait cursor that run() pushed on top of the outer one.
        QApplication::restoreOverrideCursor();
    });
}

QString Rig::writeFirmware(const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("firmware.bit"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the firmware file");
    return path;
}

bool Rig::showsWaitCursor()
{
    return QGuiApplication::overrideCursor()
        && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

void Rig::run(const QString& path)
{
    // Only the trace and the steps are cleared; events, sleeps and question counts keep adding up
    // over several runs.
    sim.clearTrace();
    steps.clear();
    // An outer cursor under the panel's wait cursor shows whether the run pops more than it
    // pushes.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    // Two cursors are pushed: done pops the wait cursor, leaving the cross cursor for
    // cursorsBalanced() to find.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    controller.setCamera(camera);
    controller.run(FirmwareImageSource::file(path));
}

bool Rig::cursorsBalanced()
{
    const QCursor* top = QGuiApplication::overrideCursor();
    const bool outerOnTop = top && top->shape() == Qt::CrossCursor;
    // The top cursor is popped whatever it is, so a run that popped nothing still leaves one
    // pushed cursor behind.
    if (top)
        QApplication::restoreOverrideCursor();
    // Balanced only when the cross cursor was on top and nothing is left after it: with no cursor
    // at all, or the wait cursor still on top, this is false.
    return outerOnTop && QGuiApplication::overrideCursor() == nullptr;
}

QByteArray Rig::flash() const
{
    QFile file(imagePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Rig::flipFlashByte(qint64 address)
{
    QFile file(imagePath);
    char byte = 0;
    // Unbuffered so the byte goes straight to the file; the second seek is needed because the read
    // moved the position on by one; every bit is inverted, so 0x0F becomes 0xF0.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.seek(address)
        || file.read(&byte, 1) != 1 || !file.seek(address) || !file.putChar(static_cast<char>(~byte)))
        qFatal("cannot change the flash image");
}

int Rig::status()
{
    // A failed status read, shown by a non-empty result text, gives -1; only otherwise is the
    // status read back from the camera.
    if (!resultText(simCamera->readFlashStatus()).isEmpty())
        return -1;
    return simCamera->getFlashStatus();
}

QStringList Rig::messages() const
{
    QStringList texts;
    for (const Event& event : events) {
        if (event.kind == 'm')
            texts.append(event.text);
    }
    return texts;
}

QStringList Rig::linesStartingWith(const QString& prefix) const
{
    // The prefix is escaped and anchored, so it matches literally and only at the start of a
    // message.
    return messages().filter(QRegularExpression('^' + QRegularExpression::escape(prefix)));
}

QVector<int> Rig::doneValues() const
{
    QVector<int> values;
    for (const Event& event : events) {
        if (event.kind == 'd')
            values.append(event.value);
    }
    return values;
}

QVector<int> Rig::progressValues() const
{
    QVector<int> values;
    for (const Event& event : events) {
        if (event.kind == 'p')
            values.append(event.value);
    }
    return values;
}

}   // namespace firmwarerig
