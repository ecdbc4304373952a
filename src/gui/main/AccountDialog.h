#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace korvanet {

class PowerController;
class Ui;

// `frmPowerPass`: the account and the kind of sleep for timer recordings. The
// RTC wake alarm needs no password, so the password box stays disabled and
// nothing is stored from it.
class AccountDialog : public QDialog
{
    Q_OBJECT
public:
    AccountDialog(PowerController &power, Ui &ui, QWidget *parent = nullptr);

    QLineEdit *txtUser = nullptr;
    QLineEdit *txtPassword = nullptr;
    QRadioButton *Option1 = nullptr; // suspend
    QRadioButton *Option2 = nullptr; // hibernation

private:
    void Command1_Click();

    PowerController &m_power;
    Ui &m_ui;
};

} // namespace korvanet
