#pragma once

#include "tuner/ReceiverModel.h"

#include <QString>

namespace korvanet {

class EncoderComponent;
class Settings;
class SettingsPanel;
class Ui;

// The panel's frames "ラジオ名の選択" and "オーディオデバイスの選択": the receiver
// model and the capture device. Main thread.
class ReceiverPanel
{
public:
    ReceiverPanel(Settings &settings, SettingsPanel &panel, Ui &ui, const EncoderComponent &encoder);

    // Start-up: the device list, then the model that goes with the device shown.
    void fillAudioDevices(const QString &osVersion);
    void chooseReceiverModel();

    void Combo1_Click(const QString &audioDevice);
    void Combo2_Click(ReceiverModel model);
    // Typed text counts as the choice, without the message a choice shows.
    void Combo1_Change(const QString &audioDevice);

    // The apply: the model and the device to setting.ini.
    void writeSettings();

private:
    Settings &m_settings;
    SettingsPanel &m_panel;
    Ui &m_ui;
    const EncoderComponent &m_encoder;
};

} // namespace korvanet
