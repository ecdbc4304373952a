/*
 * Builds the list of audio capture inputs from libavdevice's "pulse" and "alsa" formats and maps a
 * chosen name back to one of them. ListCaptureInputs registers the devices once, asks each backend
 * through listBackend, and puts a default entry first whose format depends on whether PulseAudio
 * answered. AudioDeviceList and CaptureInputNames reduce that list to display names, and
 * ResolveCaptureInput searches it by name.
 */
#include "encoder/AudioDeviceList.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <mutex>

namespace korvanet {
namespace {

void registerDevices()
{
    static std::once_flag once;
    // call_once makes concurrent first callers wait until registration has finished, so no listing
    // runs against unregistered formats.
    std::call_once(once, [] { avdevice_register_all(); });
}

struct DeviceInfoListDeleter
{
    void operator()(AVDeviceInfoList *list) const noexcept { avdevice_free_list_devices(&list); }
};

// Returns false when the backend cannot list at all (no sound server).
bool listBackend(const char *formatName, QList<CaptureInput> &out)
{
    const AVInputFormat *format = av_find_input_format(formatName);
    if (!format)
        return false;
    AVDeviceInfoList *raw = nullptr;
    const int count = avdevice_list_input_sources(format, nullptr, nullptr, &raw);
    // Taken into ownership before the check, so a list handed back alongside a negative count is
    // still freed.
    std::unique_ptr<AVDeviceInfoList, DeviceInfoListDeleter> list(raw);
    if (count < 0 || !list)
        return false;
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo *info = list->devices[i];
        const QByteArray id = info->device_name;
        QString name;
        if (qstrcmp(formatName, "alsa") == 0) {
            // Only the converting hardware entries; the plugins duplicate them.
            if (!id.startsWith("plughw:"))
                continue;
            name = QString::fromUtf8(id);
        } else {
            name = QString::fromUtf8(info->device_description);
            if (name.isEmpty())
                name = QString::fromUtf8(id);
        }
        out.append({name, formatName, id});
    }
    return true;
}

} // namespace

QList<CaptureInput> ListCaptureInputs()
{
    registerDevices();
    QList<CaptureInput> pulse;
    QList<CaptureInput> alsa;
    const bool havePulse = listBackend("pulse", pulse);
    listBackend("alsa", alsa);
    QList<CaptureInput> all;
    // Without a PulseAudio server the default entry opens ALSA's "default" device; the ALSA list
    // is asked for either way.
    all.append(havePulse ? CaptureInput{DefaultAudioDeviceName, "pulse", "default"}
                         : CaptureInput{DefaultAudioDeviceName, "alsa", "default"});
    all.append(pulse);
    all.append(alsa);
    return all;
}

QStringList AudioDeviceList()
{
    return CaptureInputNames(ListCaptureInputs());
}

QStringList CaptureInputNames(const QList<CaptureInput> &inputs)
{
    QStringList names;
    for (const CaptureInput &input : inputs)
        names << input.name;
    return names;
}

std::optional<CaptureInput> ResolveCaptureInput(const QString &name,
                                                const QList<CaptureInput> &inputs)
{
    if (name.isEmpty())
        return std::nullopt;
    // Exact matches on name or URL win over substrings, so "plughw:1,0" finds its ALSA entry by
    // URL even when a PulseAudio description contains the same text.
    for (const CaptureInput &input : inputs)
        if (input.name == name || QString::fromUtf8(input.url) == name)
            return input;
    for (const CaptureInput &input : inputs)
        if (input.name.contains(name))
            return input;
    return std::nullopt;
}

} // namespace korvanet
