// SPDX-License-Identifier: GPL-3.0-or-later
#include "dlgwebaddress.h"
#include "ui_dlgwebaddress.h"

#include <QClipboard>
#include <QGuiApplication>

// Fills the address field with the address as text.
DlgWebAddress::DlgWebAddress(const QUrl& address, QWidget* parent)
    : QDialog(parent), ui(new Ui::DlgWebAddress)
{
    ui->setupUi(this);
    ui->txtAddress->setText(address.toString());
    ui->txtAddress->setCursorPosition(0);
    // Puts the cursor at the start, then selects the whole address, so that it is ready to copy.
    ui->txtAddress->selectAll();
}

DlgWebAddress::~DlgWebAddress()
{
    delete ui;
}

void DlgWebAddress::run(QWidget* parent, const QUrl& address)
{
    // The dialog lives on the stack: exec() blocks until it closes, and it is destroyed on return.
    DlgWebAddress dialog(address, parent);
    dialog.exec();
}

void DlgWebAddress::on_btnCopy_clicked()
{
    QGuiApplication::clipboard()->setText(ui->txtAddress->text());
}

void DlgWebAddress::on_btnClose_clicked()
{
    // run() ignores the result.
    accept();
}
