// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UpdateRecorder: writes the update history's line for each firmware run. It listens to one
// FirmwareController (its step, message and done signals) and, when a run ends, appends one
// record with the camera and file named at the run's start, every message of the run in order
// (a percentage the controller repeats, known from its steps, kept once) and the controller's
// outcome. The FirmwareSession of a run holds one beside its controller.
//
// The session calls beginRun() just before FirmwareController::run(): the controller knows the
// camera only as a flash interface, not its serial number, connection or firmware revision. A
// run that ends without an outcome (a start refused because another run is going on) writes
// nothing and leaves the open run open. A history that cannot be written is noted in the
// activity log and said through historyProblem(); the update itself goes on as it would.
//
// The record says the furthest phase of the procedure the run entered, from the controller's
// steps (the relock only after an unlock: it is tried on every way out), so that readers know
// whether the run reached the flash without reading its messages. The started line says at least
// "unlocking": it is written just before the first flash command.

#include "firmware/updatehistory.h"
#include "firmware/updateprogress.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class FirmwareController;

class UpdateRecorder : public QObject {
    Q_OBJECT
public:
    explicit UpdateRecorder(FirmwareController& controller,
                            const UpdateHistory& history = UpdateHistory(),
                            QObject* parent = nullptr);

    // What the controller does not know about the run about to start. `connection` is "usb" or
    // "network". Takes the file's size from the file system without reading the file; the
    // record's size and SHA-256 become those of the image the controller accepted, when it did.
    void beginRun(const QString& serial, const QString& connection, std::uint32_t firmwareBefore,
                  const QString& filePath);

    // Writes the run's "started" line now, synced to the disk, so that a run whose program dies
    // leaves a line that the next start closes as interrupted. The session calls it once the
    // owner has said yes, before the first flash command; the outcome line at done closes it.
    // Without it the run is recorded in one line at its end. False, with a reason in *error,
    // when it could not be written (also noted in the activity log).
    bool recordStart(QString* error = nullptr);
    // Whether the history can take this run's lines, asked before the question; says
    // historyProblem() when not.
    bool checkHistory();
    // Facts of the run that the shell finds out (after beginRun), recorded in its lines.
    void setSleepInhibited(bool held) { record_.sleepInhibited = held; }
    void setProtectionOffAtStart(bool off) { record_.protectionOffAtStart = off; }

    const UpdateHistory& history() const { return history_; }

    // The clock of the start and end times, in UTC; tests replace it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

signals:
    // The run's record has been appended to the history.
    void recorded(const UpdateRecord& record);
    // A line of the run could not be written: the owner is to be told that the history misses
    // (part of) this run.
    void historyProblem(const QString& text);

private:
    void onMessage(const QString& message);
    void onDone(bool error);

    FirmwareController& controller_;
    UpdateHistory history_;
    bool open_ = false;
    UpdateRecord record_;
    ProgressRepeats repeats_;
    bool problemSaid_ = false;   // historyProblem() was emitted for this run
};
