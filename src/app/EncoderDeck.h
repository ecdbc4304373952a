#pragma once

#include "app/RecordingDeck.h"

namespace korvanet {

class EncodingRun;
class Tuner;

// The deck of the running program: the receiver through the tuner, the recording
// through the encoding run. Main thread.
class EncoderDeck : public RecordingDeck
{
    Q_OBJECT
public:
    EncoderDeck(EncodingRun &run, Tuner &tuner, QObject *parent = nullptr);

    // The pause between the two tuning commands of a start (about 100 ms).
    static constexpr int TuningPauseMs = 100;

    bool isEncoding() const override;
    void stopRun() override;
    void tuneTwice(const QString &station, std::function<void()> then) override;
    void startRecordingRun(std::optional<QString> title) override;
    bool isRecording() const override;
    bool isManualRecording() const override;
    void setRecording(bool on) override;
    void setManualRecording(bool on) override;

private:
    EncodingRun &m_run;
    Tuner &m_tuner;
};

} // namespace korvanet
