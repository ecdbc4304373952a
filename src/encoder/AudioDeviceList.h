#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvanet {

inline const QString DefaultAudioDeviceName = QStringLiteral("Default_Audio_Device");

// A capture input as libavdevice opens it.
struct CaptureInput
{
    QString name;      // as the device list shows it and SetInput accepts it
    QByteArray format; // "pulse" or "alsa"
    QByteArray url;    // the device name the input format takes
};

// "Default_Audio_Device" (the system's default source: PulseAudio when a server
// answers, ALSA otherwise), then the PulseAudio sources by description, then the
// ALSA capture devices ("plughw:…", which converts rates and channels).
// Listing waits for the sound server: any thread, but on the main thread only in
// tools that serve nobody (--list-devices); the program asks on a worker.
QList<CaptureInput> ListCaptureInputs();
QStringList AudioDeviceList();
QStringList CaptureInputNames(const QList<CaptureInput> &inputs);

// The input for a name: an exact name, else the first listed name that contains
// it (case-sensitive), so the start-up's selection text "RadioSHARK" finds the
// receiver; PulseAudio, listed first, wins over ALSA for the same device.
std::optional<CaptureInput> ResolveCaptureInput(const QString &name,
                                                const QList<CaptureInput> &inputs);

} // namespace korvanet
