// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FlashProgress: shows a firmware update on standard error. On a terminal, the step messages and
// any error go above one line that is rewritten in place with the phase, its percentage, the time
// since the flash was unlocked and the time the update will still take (the window's estimate);
// into a file or a pipe, every message of the update is one line, as a log reads it. It shows
// what the FirmwareSession reports and reads no text.

#include <QObject>
#include <QString>

#include <cstdio>

class FirmwareSession;
struct UpdateProgress;

class FlashProgress : public QObject {
    Q_OBJECT
public:
    FlashProgress(FirmwareSession& session, std::FILE* stream, bool terminal,
                  QObject* parent = nullptr);
    ~FlashProgress() override;

    // Ends the line being rewritten, so that what follows starts on a line of its own.
    void finish();

private:
    void onMessage(const QString& text, bool percentage);
    void onProgress(const UpdateProgress& progress);
    void showLine();

    FirmwareSession& session;
    std::FILE* stream = nullptr;
    bool terminal = false;
    bool lineShown = false;
    int percent = 0;
};
