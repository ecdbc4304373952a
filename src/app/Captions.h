#pragma once

#include "tuner/ReceiverModel.h"

#include <QString>

#include <optional>

// The program's own texts, shared by the core and its windows.
namespace korvanet::caption {

inline const QString ProgramName = QStringLiteral("Korvanet");

inline const QString ModelWhite = QStringLiteral("radio SHARK （白）");
inline const QString ModelBlack = QStringLiteral("radio SHARK 2 （黒）");
inline const QString ModelRadioMate = QStringLiteral("Radio Mate");
inline const QString FmRangeWhite = QStringLiteral("83.6 ～ 108.0 MHz");
inline const QString FmRangeWide = QStringLiteral("76.0 ～ 108.0 MHz");

// The model list's entry for a model, and back (nothing for any other text).
QString modelCaption(ReceiverModel model);
std::optional<ReceiverModel> modelOfCaption(const QString &text);
// The FM range note beside the model list.
QString fmRangeNote(ReceiverModel model);

inline const QString InitialUser = QStringLiteral("radio");

inline const QString AddressUnavailable = QStringLiteral("取得できませんでした");
inline const QString WanLookingUp = QStringLiteral("グローバルIPアドレス取得中...");

// %1 the file, %2 the system's reason.
inline const QString SettingsUnreadable =
    QStringLiteral("設定ファイル %1 を読み込めません（%2）。\n"
                   "読み込めるようになるまで、設定の変更は保存されません。");
inline const QString AlreadyRunning = QStringLiteral("既に起動しています。");
inline const QString MediaPlayerMissing =
    QStringLiteral("Windows Media Player 9 以降のインストールが見つかりませんでした。\n"
                   "Micsoroftのウェブサイトから最新のWindows Media Playerをダウンロードしてインストールしてください。");
inline const QString EncoderMissing =
    QStringLiteral("Windows Media エンコーダ 9 がインストールされていません。\n"
                   "Windows Media エンコーダ 9 をインストールしてから起動しなおしてください。\n"
                   "Windows Media エンコーダの入手とインストール方法はヘルプを参照してください。");
inline const QString FirstStart = QStringLiteral(
    "Korvanetが初めて起動されました。\n"
    "\n"
    "このメッセージを閉じたら、設定ウインドウ上の次の設定をしてください。\n"
    "----------------------------------------------------------\n"
    "・radio SHARKのバージョンを選択します。\n"
    "・正しいオーディオデバイス名が選択されているか確認します。\n"
    "　Windows Vista または Windows 7 ではradio SHARKのオーディオデバイスが無効になっている可能性があります。\n"
    "　ヘルプを参照し、Windowsの設定を変更してオーディオデバイスを有効にしてください。\n"
    "----------------------------------------------------------\n"
    "その他の設定は必要に応じてヘルプ文書を参照にして行ってください。\n"
    "設定完了後、Korvanetのメインウインドウ上の選局ボタンを押すとラジオが聴取できます。");
// The line added to the first-start note: the password made for this installation.
inline const QString FirstStartPassword =
    QStringLiteral("ブラウザで接続するときのパスワード（ここでしか表示されません。控えておいてください）：%1");

// The player's record button while a reservation records.
inline const QString ScheduledRecordingRuns =
    QStringLiteral("予約録音中です。予約録音が終わってから録音してください。");

} // namespace korvanet::caption
