#include "dlgabout.h"
#include "ui_dlgabout.h"

// Placeholder until the about dialog lands.

DlgAbout::DlgAbout(QWidget* parent) : QDialog(parent), ui(new Ui::DlgAbout)
{
    ui->setupUi(this);
}

DlgAbout::~DlgAbout()
{
    delete ui;
}

void DlgAbout::on_pushButton_clicked()
{
    close();
}
