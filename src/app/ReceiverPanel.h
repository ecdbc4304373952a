#pragma once

#include "tuner/ReceiverModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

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

    // Start-up: the device and the model from the settings at once, and the device
    // list asked on the encoder's worker; with the list in, the device and the model
    // that go with it (unless chosen in the window meanwhile). `settled` runs once:
    // with the list, or after `patience` without it (the log says so; a late list
    // still fills the panel).
    void listAudioDevices(const QString &osVersion, std::chrono::milliseconds patience,
                          std::function<void()> settled);
    void chooseReceiverModel();

    void Combo1_Click(const QString &audioDevice);
    void Combo2_Click(ReceiverModel model);
    // Typed text counts as the choice, without the message a choice shows.
    void Combo1_Change(const QString &audioDevice);

    // The apply: the model and the device to setting.ini.
    void writeSettings();

private:
    void fillAudioDevices(const QStringList &devices);

    Settings &m_settings;
    SettingsPanel &m_panel;
    Ui &m_ui;
    const EncoderComponent &m_encoder;
    QString m_osVersion;
    bool m_listed = false;
    bool m_chosenInWindow = false;
    // Holds the time-out and the list's delivery: neither outlives the panel.
    QObject m_context;
};

} // namespace korvanet
