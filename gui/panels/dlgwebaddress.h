// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DlgWebAddress: shown when a web page ("Get Support ...", "Get From Web") cannot be opened
// because the computer has no web browser the desktop can start. It shows the address as
// selectable text with a Copy button, so that the owner can open it elsewhere. Run modally by
// whoever tried to open the page, through a seam that tests replace.

#include <QDialog>
#include <QUrl>

namespace Ui {
class DlgWebAddress;
}

class DlgWebAddress : public QDialog {
    Q_OBJECT
public:
    explicit DlgWebAddress(const QUrl& address, QWidget* parent = nullptr);
    ~DlgWebAddress() override;

    // Runs the dialog modally for the address.
    static void run(QWidget* parent, const QUrl& address);

private slots:
    void on_btnCopy_clicked();
    void on_btnClose_clicked();

private:
    Ui::DlgWebAddress* ui = nullptr;
};
