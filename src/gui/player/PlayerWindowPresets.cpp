// The player window's preset buttons, page buttons, record buttons and sound button.
#include "gui/player/PlayerWindow.h"

#include "app/Captions.h"
#include "app/RecordingScheduler.h"
#include "app/Core.h"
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
    lblStation->setText(m_core.stationNames().name(index));
    // A tune selected the button: no request of its own, and no apply, which would
    // restart the web server while it serves that tune.
    if (PresetSelecting) {
        PresetSelecting = false;
        return;
    }
    selectPreset(index);
    PresetClickHandled = true;
    WindowsMediaPlayer1->close();
    if (m_core.panel().applyEnabled())
        m_core.settingsApply().Command1_Click([this, index] { sendTuningRequest(index); });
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
        m_core.encodingRun().Command3_Click();
        m_core.tuner().clearCurrentPreset();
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
    const SettingsReader &settings = m_core.settings();
    const QUrl url(QStringLiteral("http://127.0.0.1:") + settings.webPortOrDefault() + PresetPath(index));
    QString user = settings.user();
    if (user.isEmpty())
        user = caption::InitialUser;
    Inet1->send(url, user, m_core.webServer().runSecret(), [this](bool ok) {
        if (ok)
            WindowsMediaPlayer1->play(PlayerStreamUrl(m_core.settings()));
    });
}

void PlayerWindow::Command1_Click()
{
    m_core.openSettings();
}

// Command3, Command4, Command6: a page of the program's own site in the browser.
void PlayerWindow::openPage(const QString &path)
{
    const auto open = [this, path] {
        if (m_core.status().lanAddress.isEmpty()) {
            m_core.ui().message(Ui::Icon::Exclamation, QStringLiteral("IPアドレスの取得に失敗しました。"));
            return;
        }
        const QString port = m_core.settings().webPort();
        m_core.ui().openUrl(QStringLiteral("http://127.0.0.1:") + port + path);
    };
    if (m_core.webServer().WebServerStarted())
        open();
    else
        m_core.settingsApply().Command1_Click(open);
}

void PlayerWindow::Command10_Click()
{
    WindowsMediaPlayer1->close();
    const bool selected = std::any_of(Option1.begin(), Option1.end(), [](const SkinButton *b) { return b->isChecked(); });
    if (!selected) {
        m_core.ui().message(Ui::Icon::Information, QStringLiteral("放送局を選択してください。"));
        return;
    }
    if (frmTitle) {
        frmTitle->raise();
        return;
    }
    // A scheduled recording is never turned into a manual one that would not stop.
    if (m_core.scheduler().IsScheduledRecording()) {
        m_core.ui().message(Ui::Icon::Information, caption::ScheduledRecordingRuns);
        return;
    }
    // A dialog closed without OK records without title, not with the last one.
    m_core.encodingRun().setRecordingTitle({});
    frmTitle = new TitleDialog(this);
    frmTitle->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmTitle, &TitleDialog::titleChosen, this,
            [this](const QString &title) { m_core.encodingRun().setRecordingTitle(title); });
    connect(frmTitle, &QDialog::finished, this, [this] {
        if (m_core.scheduler().IsScheduledRecording()) { // began while the dialog was open
            m_core.ui().message(Ui::Icon::Information, caption::ScheduledRecordingRuns);
            return;
        }
        if (m_core.encodingRun().IsEncoding())
            m_core.encodingRun().Command3_Click();
        m_core.scheduler().ManualRecording();
        WindowsMediaPlayer1->play(PlayerStreamUrl(m_core.settings()));
    });
    frmTitle->open();
}

void PlayerWindow::Command2_Click()
{
    m_core.scheduler().ManualRecordingStop();
}

void PlayerWindow::Command9_Click(int index)
{
    const bool mute = index == 1;
    Command9[1]->setVisible(!mute);
    Command9[0]->setVisible(mute);
    WindowsMediaPlayer1->setMuted(mute);
    m_core.windowSettings().setMuted(mute);
}

} // namespace korvanet
