#include "app/EncoderDeck.h"

#include "app/EncodingRun.h"
#include "tuner/Tuner.h"

#include <QTimer>

namespace korvanet {

EncoderDeck::EncoderDeck(EncodingRun &run, Tuner &tuner, QObject *parent)
    : RecordingDeck(parent), m_run(run), m_tuner(tuner)
{
    connect(&m_run, &EncodingRun::startFinished, this, &RecordingDeck::startFinished);
}

bool EncoderDeck::isEncoding() const
{
    return m_run.IsEncoding();
}

void EncoderDeck::stopRun()
{
    m_run.Command3_Click();
}

void EncoderDeck::tuneTwice(const QString &station, std::function<void()> then)
{
    m_tuner.TunePreset(station);
    // The pause is a timer, so pages and listeners are served meanwhile.
    QTimer::singleShot(TuningPauseMs, this, [this, station, then = std::move(then)] {
        m_tuner.TunePreset(station);
        then();
    });
}

void EncoderDeck::startRecordingRun(std::optional<QString> title)
{
    m_run.SetCommand2Enabled(false);
    m_run.CreateEncoderObjects();
    if (title)
        m_run.setRecordingTitle(*title);
    // The lamp and the stop button wait for the device: a failed start offers neither.
    m_run.StartEncoding(true, [this] {
        m_tuner.IndicatorOn();
        m_run.SetCommand3Enabled(true);
    });
}

bool EncoderDeck::isRecording() const
{
    return m_run.isRecording();
}

bool EncoderDeck::isManualRecording() const
{
    return m_run.isManualRecording();
}

void EncoderDeck::setRecording(bool on)
{
    m_run.setRecording(on);
}

void EncoderDeck::setManualRecording(bool on)
{
    m_run.setManualRecording(on);
}

} // namespace korvanet
