#pragma once

#include "settings/Settings.h"

#include "tuner/PlayerState.h"
#include "tuner/RadioDevice.h"

#include <QObject>
#include <QString>

namespace korvanet {


// The only way the receiver is driven: tuning to a preset and the on-air
// indicator. Reads the model and the preset's frequency afresh at every call and
// keeps, as core state, what the player window shows of the last tune.
// Main thread only: the checks run here, the writes on the receiver's own thread
// (RadioDevice), whose answers come back as device().commandDone.
//
// The player state follows the tune the checks accepted, not what the receiver
// made of it (it changes with no receiver attached, too): it changes, and
// playerStateChanged is emitted, inside TunePreset, after the commands were
// handed to the receiver's thread and before they are written. So the reports
// come in the order of the TunePreset calls, and whoever reads the state after
// TunePreset returns sees that tune.
class Tuner : public QObject
{
    Q_OBJECT
public:
    Tuner(const SettingsStore &settings, QString hidRoot, QObject *parent = nullptr);
    ~Tuner() override;

    // Tunes to "AM1" … "FM8". A key that is none of them, a frequency that is
    // empty, not a number or outside its band, or an unknown model: nothing is
    // sent, nothing changes, one log line says why.
    void TunePreset(const QString &key);
    void IndicatorOn();
    void IndicatorOff();
    // At program exit; later commands are dropped.
    void CloseRadioDevice();

    const PlayerState &playerState() const { return m_player; }
    qint16 CurrentPresetIndex() const { return m_player.CurrentPresetIndex; }
    bool PresetSelecting() const { return m_player.PresetSelecting; }
    // The player window was loaded, or switched the radio off: no preset is current
    // and none is selected. Nothing is sent to the receiver.
    void clearCurrentPreset();

    // The carrier of the command bytes (CommandBuffer, DeviceFound, commandDone);
    // tests send raw commands through it.
    RadioDevice &device() { return m_device; }
    const RadioDevice &device() const { return m_device; }

Q_SIGNALS:
    // The player state changed after a tune the checks accepted. Emitted while
    // PresetSelecting is true, so a view that selects its preset button in
    // response can tell that selection from a click.
    void playerStateChanged();

private:
    void sendIndicator(bool on);

    const SettingsReader m_settings;
    RadioDevice m_device;
    PlayerState m_player;
};

} // namespace korvanet
