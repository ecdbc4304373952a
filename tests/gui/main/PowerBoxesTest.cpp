// The power check boxes, the sleep menu command, the account dialog and the
// countdown dialog, offscreen.
#include "CoreFixture.h"

#include "app/SettingsPanel.h"
#include "gui/main/AccountDialog.h"
#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowPanel.h"
#include "gui/main/SuspendDialog.h"
#include "power/PowerController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// A null parent gives nullptr instead of a lookup, so a dialog that is missing reaches the test's
// own checks.
template <typename W>
W *find(const QObject *parent, const char *name)
{
    return parent ? parent->findChild<W *>(QLatin1String(name)) : nullptr;
}

// Finds a visible account dialog either as a top-level widget or as a child of one; returns
// nullptr when none is visible.
AccountDialog *openAccountDialog()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<AccountDialog *>(top); dialog && dialog->isVisible())
            return dialog;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = top->findChild<AccountDialog *>(); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

TEST(PowerBoxes, WakeUpShowsTheSleepCommandAndAsksForTheAccount)
{
    CoreFixture fixture;
    ASSERT_EQ(fixture.start(), std::nullopt);
    MainWindow window(fixture.core->mainWindowParts());
    window.show();
    auto *deny = find<QCheckBox>(&window, "chkDenySleep");
    auto *wakeUp = find<QCheckBox>(&window, "chkWakeUp");
    auto *sleep = find<QCheckBox>(&window, "chkSleep");
    auto *command = find<QAction>(&window, "MSleep");
    ASSERT_TRUE(deny && wakeUp && sleep && command);
    for (QCheckBox *box : {deny, wakeUp, sleep})
        EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString();
    EXPECT_FALSE(command->isVisible());

    // Refusing sleep is stored at once.
    deny->click();
    // Every click toggles the box and is written at once: the first click stores "0", the second
    // "1".
    EXPECT_EQ(fixture.store().ReadSetting("Power", "DenySleep"), QStringLiteral("0"));
    deny->click();
    EXPECT_EQ(fixture.store().ReadSetting("Power", "DenySleep"), QStringLiteral("1"));

    // Checking wake-up shows the sleep command and opens a modal account dialog. The password is
    // disabled, a user name is filled in, and Option2 is selected.
    wakeUp->click();
    EXPECT_TRUE(command->isVisible());
    AccountDialog *account = openAccountDialog();
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(account->isModal());
    EXPECT_FALSE(account->txtPassword->isEnabled());
    EXPECT_FALSE(account->txtUser->text().isEmpty()); // the account the program runs under
    EXPECT_TRUE(account->Option2->isChecked());

    // No user name: a message, and the dialog stays.
    account->txtUser->clear();
    // With the user name cleared, Command1 gives exactly this one message and leaves the dialog
    // open.
    find<QPushButton>(account, "Command1")->click();
    EXPECT_EQ(fixture.ui.texts(), QStringList{QStringLiteral("ユーザー名が入力されていません。")});
    EXPECT_TRUE(account->isVisible());

    account->txtUser->setText(QStringLiteral("radio"));
    account->Option1->setChecked(true);
    // With a name entered and Option1 chosen, Command1 closes the dialog and stores the name,
    // Suspend and an empty password.
    find<QPushButton>(account, "Command1")->click();
    EXPECT_FALSE(account->isVisible());
    EXPECT_EQ(fixture.store().ReadSetting("Power", "UserName"), QStringLiteral("radio"));
    EXPECT_EQ(fixture.store().ReadSetting("Power", "HibernOrSuspend"), QStringLiteral("Suspend"));
    EXPECT_EQ(fixture.store().ReadSetting("Power", "Password"), QString());

    // Wake-up and sleep are stored with the panel; unchecking hides the command again.
    sleep->click();
    // The sleep box is not written at once; it only enables the panel's apply.
    EXPECT_TRUE(fixture.core->panel().applyEnabled());
    wakeUp->click();
    EXPECT_FALSE(command->isVisible());
    // Unchecking wake-up opens no account dialog.
    EXPECT_EQ(openAccountDialog(), nullptr);
}

TEST(PowerBoxes, TheCountdownDialogCancels)
{
    CoreFixture fixture;
    ASSERT_EQ(fixture.start(), std::nullopt);
    MainWindow window(fixture.core->mainWindowParts());
    PowerController &power = fixture.core->power();
    // A 20 ms step keeps the countdown short. Cancelling waits until the bar reaches 3, so some
    // steps have run by then.
    power.setCountdownStepMs(20);
    power.SuspendComputer();
    auto *countdown = window.findChild<SuspendDialog *>(QStringLiteral("frmSuspend"));
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->isVisible());
    EXPECT_FALSE(countdown->isModal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return countdown->ProgressBar1->value() >= 3; }, 5000));
    // The QPointer becomes null if the dialog is deleted after cancelling, so the last wait
    // accepts a dialog that is either deleted or hidden.
    QPointer<SuspendDialog> alive(countdown);
    find<QPushButton>(countdown, "Command1")->click();
    // Command1 must stop the countdown and leave the sleep marked as cancelled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !power.countdownRunning(); }, 5000));
    EXPECT_TRUE(power.SleepCancelled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull() || !alive->isVisible(); }, 5000));
}
