// The player window's preset buttons, page buttons, record buttons and sound button.
#include "gui/player/PlayerWindow.h"

#include "app/Captions.h"
#include "app/RecordingScheduler.h"
#include "app/StatusBoard.h"
#include "app/WindowRequests.h"
#include "base/Ui.h"
#include "app/EncodingRun.h"
#include "gui/player/PlayerSkinButton.h"
#include "gui/player/PlayerWindowMedia.h"
#include "gui/player/TitleDialog.h"
#include "gui/player/TuningRequest.h"
#include "app/SettingsApply.h"
#include "app/StationNames.h"
#include "app/WindowSettings.h"
#include "tuner/Tuner.h"
#include "web/WebServer.h"

#include <QLabel>

#include <algorithm>

namespace korvanet {

// Raised when a button becomes lit, by a click or by a tune selecting it.
void PlayerWindow::Option1_Click(int index)
{
    lblStation->setText(m_parts.stationNames.name(index));
    // A tune selected the button: no request of its own, and no apply, which would
    // restart the web server while it serves that tune.
    if (PresetSelecting) {
        PresetSelecting = false;
        return;
    }
    selectPreset(index);
    PresetClickHandled = true;
    WindowsMediaPlayer1->close();
    if (m_parts.settingsPanel.panel().applyEnabled())
        m_parts.settingsPanel.Command1_Click([this, index] { sendTuningRequest(index); });
    else
        sendTuningRequest(index);
}

// Every click ends here after Option1_Click; a click that lit its button was handled.
void PlayerWindow::Option1_MouseUp(int index)
{
    if (PresetClickHandled) {
        PresetClickHandled = false;
        return;
    }
    // The click left the lit button lit: on the tuned preset it switches the radio off.
    PresetSelecting = true;
    if (index == CurrentPresetIndex()) {
        Option1[size_t(index)]->setChecked(false);
        Inet1->cancel();
        WindowsMediaPlayer1->close();
        m_parts.run.Command3_Click();
        m_parts.tuner.clearCurrentPreset();
    }
    PresetSelecting = false;
}

void PlayerWindow::selectPreset(int index)
{
    for (int i = 0; i < 16; ++i)
        if (i != index)
            Option1[size_t(i)]->setChecked(false);
    Option1[size_t(index)]->setChecked(true);
}

void PlayerWindow::sendTuningRequest(int index)
{
    const SettingsReader &settings = m_parts.settings;
    const QUrl url(QStringLiteral("http://127.0.0.1:") + settings.webPortOrDefault() + PresetPath(index));
    QString user = settings.user();
    if (user.isEmpty())
        user = caption::InitialUser;
    Inet1->send(url, user, m_parts.web.runSecret(), [this](bool ok) {
        if (ok)
            WindowsMediaPlayer1->play(PlayerStreamUrl(m_parts.settings));
    });
}

void PlayerWindow::Command1_Click()
{
    m_parts.program.openSettings();
}

// Command3, Command4, Command6: a page of the program's own site in the browser.
void PlayerWindow::openPage(const QString &path)
{
    const auto open = [this, path] {
        if (m_parts.status.status().lanAddress.isEmpty()) {
            m_parts.ui.message(Ui::Icon::Exclamation, QStringLiteral("IPアドレスの取得に失敗しました。"));
            return;
        }
        const QString port = m_parts.settings.webPort();
        m_parts.ui.openUrl(QStringLiteral("http://127.0.0.1:") + port + path);
    };
    if (m_parts.web.WebServerStarted())
        open();
    else
        m_parts.settingsPanel.Command1_Click(open);
}

void PlayerWindow::Command10_Click()
{
    WindowsMediaPlayer1->close();
    const bool selected = std::any_of(Option1.begin(), Option1.end(), [](const SkinButton *b) { return b->isChecked(); });
    if (!selected) {
        m_parts.ui.message(Ui::Icon::Information, QStringLiteral("放送局を選択してください。"));
        return;
    }
    if (frmTitle) {
        frmTitle->raise();
        return;
    }
    // A scheduled recording is never turned into a manual one that would not stop.
    if (m_parts.scheduler.IsScheduledRecording()) {
        m_parts.ui.message(Ui::Icon::Information, caption::ScheduledRecordingRuns);
        return;
    }
    // A dialog closed without OK records without title, not with the last one.
    m_parts.run.setRecordingTitle({});
    frmTitle = new TitleDialog(this);
    frmTitle->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmTitle, &TitleDialog::titleChosen, this,
            [this](const QString &title) { m_parts.run.setRecordingTitle(title); });
    connect(frmTitle, &QDialog::finished, this, [this] {
        if (m_parts.scheduler.IsScheduledRecording()) { // began while the dialog was open
            m_parts.ui.message(Ui::Icon::Information, caption::ScheduledRecordingRuns);
            return;
        }
        if (m_parts.run.IsEncoding())
            m_parts.run.Command3_Click();
        m_parts.scheduler.ManualRecording();
        WindowsMediaPlayer1->play(PlayerStreamUrl(m_parts.settings));
    });
    frmTitle->open();
}

void PlayerWindow::Command2_Click()
{
    m_parts.scheduler.ManualRecordingStop();
}

void PlayerWindow::Command9_Click(int index)
{
    const bool mute = index == 1;
    Command9[1]->setVisible(!mute);
    Command9[0]->setVisible(mute);
    WindowsMediaPlayer1->setMuted(mute);
    m_parts.windowSettings.setMuted(mute);
}

} // namespace korvanet
