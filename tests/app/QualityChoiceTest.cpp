// The quality list's choice: the MP3 codec test on registry.ini, its questions and
// messages, and whether the choice is kept or the stored quality shows again.
#include "CoreFixture.h"

#include "app/SettingsApply.h"
#include "encoder/Mp3Capability.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Asked, as the cases show, when the MP3 entry is missing from the SDK key.
const QString AddQuestion = QStringLiteral(
    "このコンピュータにはMP3のコーデックを利用するための設定がなされていません。\n設定を変更し、利用可能にしますか？");
// Asked when the entry exists but the driver does not name the full codec.
const QString ExpandQuestion = QStringLiteral(
    "このコンピュータには56Kbpsより高いビットレートのMP3コーデックを利用するための設定がなされていません。\n"
    "設定を変更し、利用可能にしますか？");
// Shown, without a question, when a rate above 56Kbps is chosen but no full codec is found.
const QString NoCodec = QStringLiteral(
    "このコンピュータには56Kbpsより高いビットレートでMP3のエンコードをするためのコーデックがありません。\n"
    "高ビットレートのMP3エンコードを行うには、Windows Media Player 10以降をインストールしてください。");
// The rates at or below 56Kbps need only the SDK entry; High needs the full codec.
const QString Low = QStringLiteral("MP3 56Kbps (22,050Hz Stereo)");
const QString LowAlso = QStringLiteral("MP3 32Kbps (22,050Hz Stereo)");
const QString High = QStringLiteral("MP3 64Kbps (22,050Hz Stereo)");
const QString Wma = QStringLiteral("Windows Media Audio 9 (64kbps)");
const QString Stored = QStringLiteral("Windows Media Audio 8 for ISDN (Better than CD quality, 96 Kbps)");
const QString Default = QStringLiteral("Windows Media Audio 8 for Dial-up Modem (CD quality, 64 Kbps)");

// NotCapable has no MP3 entry. Capable has the entry and a driver naming the full codec. Limited
// has the entry and the limited driver, and LimitedDriverMissing has the entry but no driver
// value. LimitedNoFile writes the same as Limited; its rows differ only in reporting no full
// codec.
enum class State { NotCapable, Capable, Limited, LimitedDriverMissing, LimitedNoFile };

// Writes registry.ini so that the codec test finds `state`.
void prepare(SettingsStore &store, State state)
{
    store.waitUntilWritten(); // a hand deletion comes after the saves asked for
    // Each row starts from nothing but what this function writes.
    QFile::remove(store.pathOf(QStringLiteral("registry.ini")));
    // The SDK's key exists with another format's entry; only the MP3 value is in question.
    store.RegWriteString(SettingsStore::ClassesRoot, Mp3SdkKey, QStringLiteral("353"), QString());
    store.RegWriteString(SettingsStore::LocalMachine, Mp3DriverKey, QStringLiteral("msacm.imaadpcm"),
                         QStringLiteral("imaadp32.acm"));
    if (state != State::NotCapable)
        store.RegWriteString(SettingsStore::ClassesRoot, Mp3SdkKey, Mp3SdkValue, QString());
    if (state == State::Capable)
        store.RegWriteString(SettingsStore::LocalMachine, Mp3DriverKey, Mp3DriverValue,
                             QStringLiteral("/usr/lib/l3codecp.acm"));
    if (state == State::Limited || state == State::LimitedNoFile)
        store.RegWriteString(SettingsStore::LocalMachine, Mp3DriverKey, Mp3DriverValue, QStringLiteral("l3codeca.acm"));
}

TEST(QualityChoice, Mp3CodecStatesQuestionsAndAnswers)
{
    CoreFixture fixture;
    bool fullCodec = true;
    // The lambda reads fullCodec by reference, so each row can change it after start.
    fixture.fullMp3Codec = [&fullCodec] { return fullCodec; };
    ASSERT_EQ(fixture.start(), std::nullopt);
    SettingsStore store = fixture.store();
    SettingsPanel &panel = fixture.core->panel();

    const struct Case {
        State state;
        bool fullCodec;
        QString stored;
        QString chosen;
        bool answer;
        QStringList questions;
        QStringList messages;
        bool kept;
        bool sdkAfter;        // the MP3 entry exists afterwards
        bool expandedAfter;   // the driver names the full codec afterwards
    } cases[] = {
        {State::NotCapable, true, Stored, Wma, true, {}, {}, true, false, false},
        {State::Capable, true, Stored, High, true, {}, {}, true, true, true},
        {State::NotCapable, true, Stored, Low, true, {AddQuestion}, {}, true, true, false},
        {State::NotCapable, true, Stored, LowAlso, false, {AddQuestion}, {}, false, false, false},
        {State::NotCapable, true, QString(), Low, false, {AddQuestion}, {}, false, false, false},
        {State::NotCapable, true, Stored, High, true, {AddQuestion}, {}, true, true, true},
        {State::NotCapable, false, QString(), High, true, {AddQuestion}, {NoCodec}, false, true, false},
        {State::NotCapable, true, Stored, High, false, {AddQuestion}, {}, false, false, false},
        {State::LimitedNoFile, false, Stored, Low, true, {}, {}, true, true, false},
        {State::LimitedNoFile, false, Stored, High, true, {}, {NoCodec}, false, true, false},
        {State::LimitedNoFile, false, QString(), High, true, {}, {NoCodec}, false, true, false},
        {State::Limited, true, Stored, Low, true, {}, {}, true, true, false},
        {State::Limited, true, Stored, High, false, {ExpandQuestion}, {}, false, true, false},
        {State::Limited, true, QString(), High, false, {ExpandQuestion}, {}, false, true, false},
        {State::Limited, true, Stored, High, true, {ExpandQuestion}, {}, true, true, true},
        {State::LimitedDriverMissing, true, QString(), High, true, {ExpandQuestion}, {}, true, true, true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << row++ << ": " << c.chosen.toStdString());
        prepare(store, c.state);
        fullCodec = c.fullCodec;
        store.WriteSetting("Audio", "Quality", c.stored);
        // With nothing stored, the list shows the default quality.
        panel.quality = c.stored.isEmpty() ? Default : c.stored;
        // Apply is switched off, so enabled afterwards means the choice was kept.
        panel.setApplyEnabled(false);
        fixture.ui.questions.clear();
        fixture.ui.messages.clear();
        // One scripted answer for the single question a row may ask.
        fixture.ui.answers = {c.answer};

        fixture.core->settingsApply().quality().Combo3_Click(c.chosen);

        EXPECT_EQ(fixture.ui.questions, c.questions);
        EXPECT_EQ(fixture.ui.texts(), c.messages);
        for (const ScriptedUi::Shown &shown : fixture.ui.messages)
            EXPECT_EQ(shown.icon, Ui::Icon::Information);
        const QString shownWhenRefused = c.stored.isEmpty() ? Default : c.stored;
        // A refused choice puts the stored quality back, or the default when none is stored.
        EXPECT_EQ(panel.quality, c.kept ? c.chosen : shownWhenRefused);
        EXPECT_EQ(panel.applyEnabled(), c.kept);
        // "NoEntry" is returned when the value does not exist.
        EXPECT_EQ(store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, Mp3SdkKey, Mp3SdkValue) != "NoEntry",
                  c.sdkAfter);
        EXPECT_EQ(store.RegReadString(SettingsStore::LocalMachine, Mp3DriverKey, Mp3DriverValue).endsWith("/l3codecp.acm"),
                  c.expandedAfter);
        EXPECT_EQ(store.ReadSetting("Audio", "Quality"), c.stored) << "a choice is stored only by an apply";
    }
}

} // namespace
