/*
 * Builds the power-account dialog: a choice between hibernation and suspend, a user-name box and a
 * disabled password box. The constructor fills the user name and the sleep choice from
 * PowerController. Command1_Click refuses an empty user name with a warning; otherwise it saves
 * the name and the choice through the same controller and accepts the dialog.
 */
#include "gui/main/AccountDialog.h"

#include "base/Ui.h"
#include "power/PowerController.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korvanet {
namespace {

// A word-wrapping label for the explanatory paragraphs, so long text breaks into lines instead of
// widening the dialog.
QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

AccountDialog::AccountDialog(PowerController &power, Ui &ui, QWidget *parent)
    : QDialog(parent), m_power(power), m_ui(ui)
{
    setObjectName(QStringLiteral("frmPowerPass"));
    setWindowTitle(QStringLiteral("電源管理用の権限設定"));
    auto *layout = new QVBoxLayout(this);

    auto *kind = new QGroupBox(QStringLiteral("休止中の状態"), this);
    kind->setObjectName(QStringLiteral("Frame1"));
    auto *kindBox = new QVBoxLayout(kind);
    // Hibernation is listed first even though it is Option2; Command1_Click reads only Option1,
    // which means suspend.
    Option2 = new QRadioButton(QStringLiteral("ハイバネーション（休止状態）"), kind);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option1 = new QRadioButton(QStringLiteral("サスペンド（スリープ）"), kind);
    Option1->setObjectName(QStringLiteral("Option1"));
    kindBox->addWidget(Option2);
    kindBox->addWidget(Option1);
    kindBox->addWidget(wrapped(QStringLiteral("ハイバネーションはサスペンドよりも消費電力が少なくなりますが、"
                                              "ハードウエアによっては休止から復帰できないことがあります。"),
                               kind));
    layout->addWidget(kind);

    auto *account = new QGroupBox(QStringLiteral("ユーザー情報"), this);
    account->setObjectName(QStringLiteral("Frame2"));
    auto *grid = new QGridLayout(account);
    grid->addWidget(wrapped(QStringLiteral("コンピュータを休止状態から復帰させるには、"
                                           "ユーザー名とパスワードの登録が必要です。"),
                            account),
                    0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("ユーザー名"), account), 1, 0);
    txtUser = new QLineEdit(account);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    grid->addWidget(txtUser, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("パスワード"), account), 2, 0);
    txtPassword = new QLineEdit(account);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    // The password box is disabled, and Command1_Click never reads it.
    txtPassword->setEnabled(false);
    grid->addWidget(txtPassword, 2, 1);
    auto *note = wrapped(QStringLiteral("このシステムでは、休止からの復帰にパスワードは要りません"
                                        "（パソコンの時計のアラームで復帰します）。"),
                         account);
    note->setObjectName(QStringLiteral("lblNoPassword"));
    grid->addWidget(note, 3, 0, 1, 2);
    layout->addWidget(account);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &AccountDialog::Command1_Click);

    txtUser->setText(m_power.accountUserName());
    (m_power.suspendChosen() ? Option1 : Option2)->setChecked(true);
}

void AccountDialog::Command1_Click()
{
    // An empty user name keeps the dialog open; a name made only of spaces passes this test.
    if (txtUser->text().isEmpty()) {
        m_ui.message(Ui::Icon::Exclamation, QStringLiteral("ユーザー名が入力されていません。"));
        return;
    }
    // The second argument is true for suspend and false for hibernation; reading Option1 alone is
    // enough because radio buttons sharing the group box are mutually exclusive.
    m_power.saveAccount(txtUser->text(), Option1->isChecked());
    accept();
}

} // namespace korvanet
