#include "app/ReceiverPanel.h"

#include "app/SettingsPanel.h"
#include "app/StartupDecisions.h"
#include "base/Ui.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncoderComponent.h"
#include "settings/Settings.h"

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

void ReceiverPanel::fillAudioDevices(const QString &osVersion)
{
    m_panel.audioDevices = m_encoder.AudioDeviceList();
    m_panel.audioDevice = chooseAudioDevice(m_panel.audioDevices, m_settings.audioDevice(), osVersion,
                                            DefaultAudioDeviceName);
}

void ReceiverPanel::chooseReceiverModel()
{
    m_panel.model = chooseModel(m_settings.model(), m_panel.audioDevice);
}

void ReceiverPanel::Combo1_Click(const QString &audioDevice)
{
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
    if (audioDevice.contains(QLatin1String("ZL")))
        m_ui.message(Ui::Icon::Information, RadioMateHint, Ui::Help::FirstStart);
    m_panel.notifyChanged();
}

void ReceiverPanel::Combo2_Click(ReceiverModel model)
{
    m_panel.model = model;
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void ReceiverPanel::Combo1_Change(const QString &audioDevice)
{
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
}

void ReceiverPanel::writeSettings()
{
    m_settings.setModel(versionOf(m_panel.model));
    m_settings.setAudioDevice(m_panel.audioDevice);
}

} // namespace korvanet
