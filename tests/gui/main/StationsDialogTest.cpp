/*
 * Checks the station-name dialog over a player window. It loads the names from setting.ini, and OK
 * writes a section for each of the 16 stations and updates the player's Option1 tooltips. Cancel
 * leaves both the file bytes and the tooltips as they were.
 */
#include "../player/PlayerFixture.h"

#include "gui/player/PlayerSkinButton.h"
#include "gui/main/StationsDialog.h"
#include "app/StationNames.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace korvanet;

namespace {

using StationsDialogTest = korvanet::test::PlayerFixture;

TEST_F(StationsDialogTest, ShowsTheStoredNamesAndItsTexts)
{
    // Station-1 maps to txtStation[0], so index i holds Station-(i+1). Index 15 has no stored name
    // and shows empty.
    store().WriteSetting("Station-1", "Name", "NHK第1");
    makeWindow();
    StationsDialog dialog(core->stationNames());
    EXPECT_EQ(dialog.windowTitle(), "Korvanet　-　放送局名の入力");
    EXPECT_EQ(dialog.txtStation[0]->text(), "NHK第1");
    EXPECT_EQ(dialog.txtStation[15]->text(), "");
    EXPECT_EQ(dialog.findChild<QLabel *>("Label13_15")->text(), "FM8");
    EXPECT_EQ(dialog.findChild<QPushButton *>("cmdCancel")->text(), "キャンセル");
    EXPECT_EQ(dialog.findChild<QLabel *>("Label1")->text(), "※放送局名の入力はオプションです。");
}

TEST_F(StationsDialogTest, OkWritesAllSixteenAndTheTooltipsFollow)
{
    store().WriteSetting("Station-2", "Name", "old");
    makeWindow();
    StationsDialog dialog(core->stationNames());
    dialog.txtStation[1]->setText("");
    dialog.txtStation[8]->setText("FM Minato");

    dialog.findChild<QPushButton *>("cmdOK")->click();

    // The raw file is read so that all sixteen sections count, including the one cleared to an
    // empty name.
    const QByteArray ini = test::readFile(dir.filePath("setting.ini"));
    for (int i = 1; i <= 16; ++i)
        EXPECT_TRUE(ini.contains(QStringLiteral("[Station-%1]").arg(i).toLatin1())) << i;
    EXPECT_EQ(store().ReadSetting("Station-2", "Name"), "");
    EXPECT_EQ(store().ReadSetting("Station-9", "Name"), "FM Minato");
    // Option1[8] follows Station-9, the same index as txtStation[8].
    EXPECT_EQ(window->Option1[8]->toolTip(), "FM Minato");
    EXPECT_EQ(window->Option1[1]->toolTip(), "");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(StationsDialogTest, CancelWritesNothing)
{
    store().WriteSetting("Station-9", "Name", "kept");
    makeWindow();
    // Comparing the bytes before and after catches any write, even one that rewrites the same
    // values.
    const QByteArray before = test::readFile(dir.filePath("setting.ini"));
    StationsDialog dialog(core->stationNames());
    dialog.txtStation[8]->setText("changed");

    dialog.findChild<QPushButton *>("cmdCancel")->click();

    EXPECT_EQ(test::readFile(dir.filePath("setting.ini")), before);
    EXPECT_EQ(window->Option1[8]->toolTip(), "kept");
}

} // namespace
