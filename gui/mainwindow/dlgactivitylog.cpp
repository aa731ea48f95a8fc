// SPDX-License-Identifier: GPL-3.0-or-later
#include "dlgactivitylog.h"
#include "ui_dlgactivitylog.h"

#include "sdk/activitylog.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

// The log is kept by reference and must outlive the dialog.
DlgActivityLog::DlgActivityLog(ActivityLog& activityLog, QWidget* parent)
    : QDialog(parent),
      chooseSaveFile([](QWidget* dialogParent, const QString& caption, const QString& path,
                        const QString& filter) {
          return QFileDialog::getSaveFileName(dialogParent, caption, path, filter);
      }),
      ui(new Ui::DlgActivityLog),
      log(activityLog)
{
    ui->setupUi(this);
    // Entries already in the log are listed once; later ones arrive through the connections below.
    const QVector<ActivityEntry> entries = log.entries();
    for (const ActivityEntry& entry : entries)
        ui->listActivity->addItem(ActivityLog::lineOf(entry));
    ui->listActivity->scrollToBottom();
    connect(&log, &ActivityLog::entryAdded, this, &DlgActivityLog::appendEntry);
    connect(&log, &ActivityLog::newestEntryReplaced, this, &DlgActivityLog::replaceNewestEntry);
    connect(&log, &ActivityLog::cleared, this, &DlgActivityLog::clearEntries);
}

DlgActivityLog::~DlgActivityLog()
{
    delete ui;
}

void DlgActivityLog::appendEntry(const ActivityEntry& entry)
{
    ui->listActivity->addItem(ActivityLog::lineOf(entry));
    // The log has dropped its oldest entries by now; the list follows it.
    while (ui->listActivity->count() > log.capacity())
        delete ui->listActivity->takeItem(0);
    ui->listActivity->scrollToBottom();
}

void DlgActivityLog::replaceNewestEntry(const ActivityEntry& entry)
{
    // On an empty list item(-1) is null, so the entry is appended instead of replaced.
    if (QListWidgetItem* newest = ui->listActivity->item(ui->listActivity->count() - 1))
        newest->setText(ActivityLog::lineOf(entry));
    else
        appendEntry(entry);
}

void DlgActivityLog::clearEntries()
{
    ui->listActivity->clear();
}

void DlgActivityLog::on_btnCopy_clicked()
{
    QGuiApplication::clipboard()->setText(log.text());
}

void DlgActivityLog::on_btnSaveAs_clicked()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(folder).filePath(
        QStringLiteral("VAVozavi-activity-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))));
    const QString path = chooseSaveFile(this, tr("Save Activity Log"), proposed,
                                        tr("Text Files (*.txt);;All Files (*)"));
    // An empty path means the dialog was cancelled; nothing is written or reported.
    if (path.isEmpty())
        return;
    // QSaveFile replaces the target only on commit, so a failed save leaves an existing file as it
    // was.
    QSaveFile file(path);
    const QByteArray bytes = log.text().toUtf8();
    // A short write counts as a failure just like a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        emit statusNotification(
            tr("Could not save the activity log to %1: %2").arg(path, file.errorString()));
        return;
    }
    emit statusNotification(tr("Activity log saved to %1.").arg(path));
}

void DlgActivityLog::on_btnClose_clicked()
{
    // Only hides the dialog; the main window keeps it for its next use.
    close();
}
