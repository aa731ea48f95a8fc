#pragma once
// DlgAbout: the modal about box with the version, the licence texts and the table of installed
// driver and runtime files. Created by the main window's About action and destroyed when closed.

#include <QDialog>

namespace Ui {
class DlgAbout;
}

class DlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit DlgAbout(QWidget* parent = nullptr);
    ~DlgAbout() override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::DlgAbout* ui = nullptr;
};
