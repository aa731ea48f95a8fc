// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DlgAbout: the modal about box with the version, the licence texts and the System Status table
// of the driver and runtime files the cameras depend on, with their installed versions. Created
// by the main window's About action with the main window as parent, run with exec() and
// destroyed when it closes. The versions are read once, when the dialog is built.
//
// The driver files are Windows files: elsewhere the table names the camera SDK library the
// program loaded, the simulated one, and where it was found (see StatusTable).

#include <QDialog>
#include <QList>

#include <string>
#include <vector>

class QTableWidgetItem;

namespace Ui {
class DlgAbout;
}

// What the System Status table lists: the Windows driver and runtime files with their installed
// versions, or the camera SDK library the program loaded and where it lies.
enum class StatusTable { WindowsFiles,
                         LoadedSdk };

// The Windows files on Windows, the loaded SDK everywhere else, where none of them exists.
constexpr StatusTable platformStatusTable()
{
#ifdef Q_OS_WIN
    return StatusTable::WindowsFiles;
#else
    return StatusTable::LoadedSdk;
#endif
}

class DlgAbout : public QDialog {
    Q_OBJECT
public:
    // sdkLibraryPath: the camera SDK library the program loaded, which the LoadedSdk table names.
    explicit DlgAbout(QWidget* parent = nullptr, const QString& sdkLibraryPath = QString(),
                      StatusTable table = platformStatusTable());
    ~DlgAbout() override;

protected:
    // The logo follows night vision and the screen's density.
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_copy_clicked();

private:
    void showLogo();

    Ui::DlgAbout* ui = nullptr;
    // Kept in table order while the table is built; the table owns the items.
    QList<QTableWidgetItem*> nameItems_;
    std::vector<std::string> paths_;
    QList<QTableWidgetItem*> versionItems_;
};
