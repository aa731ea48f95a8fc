// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DlgActivityLog: the non-modal window of View > Activity Log. Lists the activity log of this run
// of the program, newest at the bottom and kept in view as entries arrive, and copies or saves it
// as plain text. Created by the main window on first use and kept (hidden when closed); it shows
// the log it is given and follows it through ActivityLog::entryAdded.

#include <QDialog>
#include <QString>

#include <functional>

class ActivityLog;
struct ActivityEntry;

namespace Ui {
class DlgActivityLog;
}

class DlgActivityLog : public QDialog {
    Q_OBJECT
public:
    explicit DlgActivityLog(ActivityLog& log, QWidget* parent = nullptr);
    ~DlgActivityLog() override;

    // The save dialog: parent, caption, proposed path, filter; empty when cancelled. Tests
    // replace it so that no modal dialog blocks.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> chooseSaveFile;

signals:
    // Whether saving worked, for the status bar.
    void statusNotification(QString msg);

private slots:
    void on_btnCopy_clicked();
    void on_btnSaveAs_clicked();
    void on_btnClose_clicked();

private:
    void appendEntry(const ActivityEntry& entry);
    void replaceNewestEntry(const ActivityEntry& entry);
    void clearEntries();

    Ui::DlgActivityLog* ui = nullptr;
    ActivityLog& log;
};
