// SPDX-License-Identifier: GPL-3.0-or-later
#include "dlgabout.h"
#include "ui_dlgabout.h"

#include "abouttext.h"
#include "sdk/fileversion.h"
#include "sdk/libraryloader.h"
#include "nightvision.h"
#include "diagnostics/statusfiles.h"
#include "diagnostics/statustext.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTableWidgetItem>

namespace {

// The rows of the two-column status table, top to bottom.
std::vector<StatusRow> statusRows(const QTableWidget& table)
{
    std::vector<StatusRow> rows;
    rows.reserve(static_cast<std::size_t>(table.rowCount()));
    for (int row = 0; row < table.rowCount(); ++row) {
        StatusRow status;
        if (const QTableWidgetItem* name = table.item(row, 0))
            status.name = name->text();
        if (const QTableWidgetItem* version = table.item(row, 1))
            status.version = version->text();
        rows.push_back(std::move(status));
    }
    return rows;
}

}   // namespace

DlgAbout::DlgAbout(QWidget* parent, const QString& sdkLibraryPath, StatusTable table)
    : QDialog(parent), ui(new Ui::DlgAbout)
{
    // The logo and the licence texts live in the program library's resources.
    Q_INIT_RESOURCE(resources);
    ui->setupUi(this);
    showLogo();

    // The form leaves the text empty: it is far too long for it, and it is assembled from the
    // licence resources here. The version is put in over the whole text.
    ui->plainTextEdit->setPlainText(aboutText());
    QString text = ui->plainTextEdit->toPlainText();
    text.replace(QStringLiteral("{{version}}"), QCoreApplication::applicationVersion());
    ui->plainTextEdit->setPlainText(text);

    if (table == StatusTable::WindowsFiles) {
        // The camera SDK, its wrapper and the drivers and runtime libraries it depends on, each
        // with the version installed on this computer.
        ui->tableStatus->setHorizontalHeaderLabels({tr("Filename"), tr("Version")});
        for (const StatusFile& file : statusFiles()) {
            nameItems_.append(new QTableWidgetItem(file.name));
            paths_.push_back(file.path);
        }
        for (const std::string& path : paths_) {
            const std::string version = fileVersionString(path);
            versionItems_.append(new QTableWidgetItem(
                version.empty() ? tr("Not Installed") : QString::fromStdString(version)));
        }
    } else {
        // None of the Windows drivers exists here: the program uses the simulated camera SDK,
        // and the table says which file that is.
        ui->tableStatus->setHorizontalHeaderLabels({tr("Library"), tr("Location")});
        ui->tableStatus->setAccessibleDescription(
            tr("The camera SDK library the program uses, and where it lies"));
        nameItems_.append(new QTableWidgetItem(
            tr("Simulated camera SDK (%1)").arg(QLatin1String(sdkLibraryName()))));
        paths_.push_back(sdkLibraryPath.toStdString());
        versionItems_.append(new QTableWidgetItem(sdkLibraryPath.isEmpty()
                                                      ? tr("Not loaded")
                                                      : QDir::toNativeSeparators(sdkLibraryPath)));
    }
    ui->tableStatus->resizeColumnsToContents();
    ui->tableStatus->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->tableStatus->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui->tableStatus->verticalHeader()->hide();

    if (table == StatusTable::LoadedSdk) {
        // The name whole; a long path gives way in its middle, and its tool tip holds it whole.
        ui->tableStatus->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        ui->tableStatus->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        ui->tableStatus->setTextElideMode(Qt::ElideMiddle);
        versionItems_.first()->setToolTip(versionItems_.first()->text());
    }

    ui->tableStatus->setColumnCount(2);
    ui->tableStatus->setRowCount(versionItems_.size());
    for (int row = 0; row < versionItems_.size(); ++row) {
        ui->tableStatus->setItem(row, 0, nameItems_.at(row));
        ui->tableStatus->setItem(row, 1, versionItems_.at(row));
    }
}

DlgAbout::~DlgAbout()
{
    delete ui;
}

void DlgAbout::showLogo()
{
    // Drawn large from the vector original and shrunk to the label's size when painted: sharp at
    // any screen density up to five times the usual.
    ui->label->setPixmap(logoPixmap(QSize(500, 500), 1.0, nightvision::isOn()));
}

void DlgAbout::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        showLogo();
    QDialog::changeEvent(event);
}

void DlgAbout::on_pushButton_clicked()
{
    close();
}

void DlgAbout::on_pushButton_copy_clicked()
{
    QGuiApplication::clipboard()->setText(statusClipboardText(statusRows(*ui->tableStatus)),
                                          QClipboard::Clipboard);
}
