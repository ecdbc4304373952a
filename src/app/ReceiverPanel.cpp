/*
 * Chooses the capture device and the receiver model for the settings panel. listAudioDevices picks
 * both from the settings at once, asks the encoder for the device list and picks again when the
 * list arrives, unless the user chose in the window meanwhile. The Combo handlers record a window
 * choice and enable apply; writeSettings stores the model through versionOf and the device by
 * name.
 */
#include "app/ReceiverPanel.h"

#include "app/SettingsPanel.h"
#include "app/StartupDecisions.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncoderComponent.h"
#include "settings/Settings.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace korvanet {
namespace {

const QString RadioMateHint = QStringLiteral(
    "Radio Mateをお使いの場合に、このデバイスを選択した状態で選局ボタンを押しても'Encode'のランプが点灯しない場合は、"
    "Default_Audio_Device を選択してみてください。\n"
    "Default_Audio_Device を選択したときに、'Encode'のランプが点灯しても音が出ない場合は、"
    "Windowsの既定の録音デバイスをZL AM/FM Radio Device に変更してください。\n"
    "詳しくはヘルプを参照してください。");

} // namespace

ReceiverPanel::ReceiverPanel(Settings &settings, SettingsPanel &panel, Ui &ui, const EncoderComponent &encoder)
    : m_settings(settings), m_panel(panel), m_ui(ui), m_encoder(encoder)
{
}

void ReceiverPanel::listAudioDevices(const QString &osVersion, std::chrono::milliseconds patience,
                                     std::function<void()> settled)
{
    m_osVersion = osVersion;
    // The device list is still empty here, so the choice rests on the stored name and the OS
    // version until the real list comes.
    m_panel.audioDevice = chooseAudioDevice({}, m_settings.audioDevice(), m_osVersion, DefaultAudioDeviceName);
    chooseReceiverModel();
    // The shared callback is emptied on first use, so the timer and the delivery can both hold
    // settle while `settled` runs at most once, whichever comes first.
    auto pending = std::make_shared<std::function<void()>>(std::move(settled));
    auto settle = [pending] {
        if (*pending)
            std::exchange(*pending, {})();
    };
    QTimer::singleShot(patience, &m_context, [this, patience, settle] {
        // A list that came first has already settled, so the time-out does nothing.
        if (m_listed)
            return;
        qCWarning(lcApp).noquote()
            << QStringLiteral("the sound server did not answer within %1 ms; the capture device list stays "
                              "empty until it does, and the encoder opens \"%2\" by name")
                   .arg(patience.count())
                   .arg(m_panel.audioDevice);
        settle();
    });
    // This runs even after the time-out, so a late list still fills the panel; settle is then a
    // no-op.
    m_encoder.listAudioDevicesLater(&m_context, [this, settle](const QStringList &devices) {
        m_listed = true;
        qCInfo(lcApp).noquote() << "capture devices:" << devices.join(QStringLiteral(", "));
        fillAudioDevices(devices);
        settle();
    });
}

void ReceiverPanel::fillAudioDevices(const QStringList &devices)
{
    m_panel.audioDevices = devices;
    // A device or model already picked in the window is not overwritten by the list; only the list
    // itself is replaced.
    if (!m_chosenInWindow) {
        m_panel.audioDevice = chooseAudioDevice(devices, m_settings.audioDevice(), m_osVersion,
                                                DefaultAudioDeviceName);
        // The model follows the device just chosen.
        chooseReceiverModel();
    }
    m_panel.notifyChanged();
}

void ReceiverPanel::chooseReceiverModel()
{
    m_panel.model = chooseModel(m_settings.model(), m_panel.audioDevice);
}

void ReceiverPanel::Combo1_Click(const QString &audioDevice)
{
    m_chosenInWindow = true;
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
    // A device name containing "ZL" also shows the hint, linked to the first-start help.
    if (audioDevice.contains(QLatin1String("ZL")))
        m_ui.message(Ui::Icon::Information, RadioMateHint, Ui::Help::FirstStart);
    m_panel.notifyChanged();
}

void ReceiverPanel::Combo2_Click(ReceiverModel model)
{
    m_chosenInWindow = true;
    m_panel.model = model;
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

// Unlike Combo1_Click, this neither shows the hint nor notifies the panel.
void ReceiverPanel::Combo1_Change(const QString &audioDevice)
{
    m_chosenInWindow = true;
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
}

void ReceiverPanel::writeSettings()
{
    // The model is stored through versionOf, not as the enum value itself.
    m_settings.setModel(versionOf(m_panel.model));
    m_settings.setAudioDevice(m_panel.audioDevice);
}

} // namespace korvanet
