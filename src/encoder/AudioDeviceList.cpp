#include "encoder/AudioDeviceList.h"

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <memory>

namespace korvanet {
namespace {

// The sound server answers at once when it is there; a server that hangs must not
// hold the start for longer than this.
constexpr std::chrono::milliseconds PulseAnswerTime{3000};

struct PulseQuery
{
    QList<CaptureInput> *out = nullptr;
    bool done = false;
};

void addPulseSource(pa_context *, const pa_source_info *info, int eol, void *data)
{
    auto *query = static_cast<PulseQuery *>(data);
    if (eol != 0 || !info) {
        query->done = true;
        return;
    }
    const QByteArray id = info->name;
    QString name = QString::fromUtf8(info->description);
    if (name.isEmpty())
        name = QString::fromUtf8(id);
    query->out->append({name, "pulse", id});
}

// The sound server's sources, as the "pulse" capture input names them. False when no
// server answers.
bool listPulseSources(QList<CaptureInput> &out)
{
    const auto loopFree = [](pa_mainloop *loop) { pa_mainloop_free(loop); };
    const std::unique_ptr<pa_mainloop, decltype(loopFree)> loop(pa_mainloop_new(), loopFree);
    if (!loop)
        return false;
    const auto contextFree = [](pa_context *context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    };
    const std::unique_ptr<pa_context, decltype(contextFree)> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Korvanet device list"), contextFree);
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + PulseAnswerTime;
    const auto turn = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        return pa_mainloop_prepare(loop.get(), int(left.count())) >= 0 && pa_mainloop_poll(loop.get()) >= 0
            && pa_mainloop_dispatch(loop.get()) >= 0;
    };
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || !turn())
            return false;
    }
    PulseQuery query{&out};
    pa_operation *operation = pa_context_get_source_info_list(context.get(), addPulseSource, &query);
    if (!operation)
        return false;
    bool answered = true;
    while (!query.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        if (!turn()) {
            answered = false;
            break;
        }
    if (!answered)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return answered;
}

// ALSA's capture devices, only the converting hardware entries ("plughw:…"); the
// plugins duplicate them.
void listAlsaCaptureDevices(QList<CaptureInput> &out)
{
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return;
    for (void **hint = hints; *hint; ++hint) {
        const std::unique_ptr<char, decltype(&::free)> name(snd_device_name_get_hint(*hint, "NAME"), &::free);
        const std::unique_ptr<char, decltype(&::free)> io(snd_device_name_get_hint(*hint, "IOID"), &::free);
        if (!name || (io && qstrcmp(io.get(), "Input") != 0))
            continue;
        const QByteArray id = name.get();
        if (id.startsWith("plughw:"))
            out.append({QString::fromUtf8(id), "alsa", id});
    }
    snd_device_name_free_hint(hints);
}

} // namespace

QList<CaptureInput> ListCaptureInputs()
{
    QList<CaptureInput> pulse;
    QList<CaptureInput> alsa;
    const bool havePulse = listPulseSources(pulse);
    listAlsaCaptureDevices(alsa);
    QList<CaptureInput> all;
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
    for (const CaptureInput &input : inputs)
        if (input.name == name || QString::fromUtf8(input.url) == name)
            return input;
    for (const CaptureInput &input : inputs)
        if (input.name.contains(name))
            return input;
    return std::nullopt;
}

} // namespace korvanet
