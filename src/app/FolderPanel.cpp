/*
 * Keeps the settings panel's location field in step with the saved recording folder and checks a
 * typed folder before saving it. Loading copies the saved folder into the panel, a change marks
 * the panel as needing Apply, and the check accepts a folder only when a file can be created in
 * it, saving the trimmed path or warning the user and keeping the old one.
 */
#include "app/FolderPanel.h"

#include "app/SettingsPanel.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "recording/DigDir.h"
#include "settings/Settings.h"

#include <QDir>
#include <QTemporaryFile>

namespace korvanet {
namespace {

const QString UnwritableFolderMessage = QStringLiteral(
    "録音ファイルの保存場所として指定したフォルダには書き込みができません。変更してください");

} // namespace

FolderPanel::FolderPanel(Settings &settings, SettingsPanel &panel, Ui &ui)
    : m_settings(settings), m_panel(panel), m_ui(ui)
{
}

void FolderPanel::loadRecordingFolder()
{
    m_panel.location = m_settings.recordingFolder();
}

void FolderPanel::txtLoc_Change(const QString &location)
{
    m_panel.location = location;
    m_panel.setApplyEnabled(true);
}

bool FolderPanel::CheckRecordingFolder()
{
    const QString folder = m_panel.location;
    // DigDir gets the folder exactly as typed, before its trailing slashes are trimmed.
    DigDir(folder);
    QString value = folder;
    // Trailing slashes go but a lone root stays: "D:/rec//" becomes "D:/rec", while "/" stays "/".
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    // A probe of our own name: a user's file called "test" must never be touched.
    QTemporaryFile probe(QDir(value).filePath(QStringLiteral(".korvanet-write-test-XXXXXX")));
    // The existence test comes first, so open() is tried only on a folder that is there; the probe
    // file is removed when `probe` goes out of scope.
    const bool writable = QDir(value).exists() && probe.open();
    if (!writable) {
        qCWarning(lcApp).noquote() << "recording folder" << folder << "is not writable; keeping"
                                   << m_settings.recordingLocation();
        m_ui.message(Ui::Icon::Exclamation, UnwritableFolderMessage);
        return false;
    }
    // The trimmed path is what gets saved, not the text as typed.
    m_settings.setRecordingLocation(value);
    return true;
}

} // namespace korvanet
