#pragma once

#include "encoder/EncoderComponent.h"
#include "settings/Settings.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace korvanet {

// lblEncState: while the encoder runs, and otherwise.
inline const QString EncoderOnAirText = QStringLiteral("放送中");
inline const QString EncoderIdleText = QStringLiteral("待機中");

class Clock;
class Ui;

// The encoding run: the encoder's creation, start and stop, the state label, the
// recording file and its record, and the automatic stop when nobody listens.
// Main thread only; held by the owner object for the program's whole life. A start
// never waits for the capture device: the encoder's worker opens it, and what
// needs the outcome runs when it comes. What the run asks of the receiver's lamp,
// of power and of the converter it says by the signals below; the owner object
// connects each to the one object that does it.
class EncodingRun : public QObject
{
    Q_OBJECT
public:
    EncodingRun(SettingsStore &settings, const EncoderComponent &component, Ui &ui,
                const Clock &clock, QObject *parent = nullptr);
    ~EncodingRun() override;

    // Creates the encoder objects in their fixed order (encoder, source group "SG_1",
    // audio source, profile collection, display information, output file).
    void CreateEncoderObjects();
    // Configures and starts the run; archive makes it a recording. The label shows
    // "放送中" at once; the outcome comes later as startFinished. On success `then`
    // runs first; a failed start shows "デバイスがありません。" and frees
    // everything. A stop before the outcome abandons the start: neither comes then.
    void StartEncoding(bool archive, std::function<void()> then = {});
    // "スタート": broadcast without recording.
    void Command2_Click();
    // "ストップ": also the automatic stop and the scheduler's stop.
    void Command3_Click();
    // Arms the automatic stop (whoever starts the encoder for a web listener).
    void EnableClientCount();

    // Listeners now connected; 0 when no encoder runs. Emits clientsCounted.
    int ClientsCount();

    bool IsEncoding() const { return m_isEncoding; }
    // lblEncState: "放送中" while the encoder runs, "待機中" otherwise.
    QString EncStateText() const;
    bool Command2Enabled() const { return m_command2Enabled; }
    bool Command3Enabled() const { return m_command3Enabled; }
    void SetCommand2Enabled(bool on);
    void SetCommand3Enabled(bool on);

    // A recording, scheduled or the player's, holds the run: nobody listening does
    // not stop it. The scheduler says so from before the tune to the stop.
    void setRecording(bool on) { m_recording = on; }
    bool isRecording() const { return m_recording; }
    // The recording that holds the run is the player window's; stays set after its
    // stop until a scheduled recording takes the receiver.
    void setManualRecording(bool on) { m_manualRecording = on; }
    bool isManualRecording() const { return m_manualRecording; }
    // The relay keeps the run on air: nobody listening does not stop it.
    void keepRunningWithoutListeners(bool on) { m_keepRunning = on; }
    bool runsWithoutListeners() const { return m_keepRunning; }
    // The title the next recording's file and record get; empty: the file name alone.
    void setRecordingTitle(const QString &title) { m_recordingTitle = title; }
    const QString &recordingTitle() const { return m_recordingTitle; }
    // Every encoder from now on feeds the relay: MP3 frames, or with `ogg` Opus ones,
    // at `bitRate`.
    void SetRelay(std::shared_ptr<RelayInlet> inlet, int bitRate, bool ogg = false);
    const QString &RecordingPath() const { return m_recordingPath; }
    // The file a recording run writes now; empty while no recording runs.
    QString FileBeingRecorded() const { return m_isEncoding && m_archiving ? m_recordingPath : QString(); }
    const QString &CurrentQuality() const { return m_currentQuality; }

    const QTimer &timClientCount() const { return m_timClientCount; }
    const QTimer &timCloseEncode() const { return m_timCloseEncode; }
    // Test seam: the automatic stop's two intervals (5000 and 30000 ms).
    void SetTimerIntervals(int clientCountMs, int closeEncodeMs);

    Encoder *encoder() const { return m_encoder.get(); }

Q_SIGNALS:
    // lblEncState changed: true for "放送中".
    void encodingStateChanged(bool onAir);
    void buttonsChanged();
    void clientsCounted(int count);
    // The outcome of StartEncoding, after its continuation or its failure handling.
    void startFinished(bool ok);
    // The receiver's "Encode" lamp: on once the start button's run has the device,
    // off at every stop of a running run.
    void lampOn();
    void lampOff();
    // A recording run starts: sleep is refused while it runs (when the panel says so).
    void refuseSleep();
    // The run stopped, or a recording run did not start: a refusal taken is given back.
    void allowSleep();
    // The run stopped after an MP3 recording: `recordingPath` is to be converted.
    void mp3RecordingEnded(const QString &recordingPath);

private:
    void setOnAir(bool onAir);
    void releaseEncoderObjects();
    void prepareArchive(EncoderDisplayInfo &info);
    void onTimClientCount();
    void onTimCloseEncode();
    void onEncoderFailed(const QString &reason);
    void onStarted(quint64 attempt);
    void onStartFailed(quint64 attempt, const QString &error);

    // What a start still waiting for its outcome needs then.
    struct PendingStart
    {
        quint64 attempt = 0;
        bool archive = false;
        QString recordedSection;
        QString previousPath;
        std::function<void()> onStarted;
    };

    Settings m_settings;
    const EncoderComponent &m_component;
    Ui &m_ui;
    const Clock &m_clock;

    // Encoder objects; all belong to m_encoder and live as long as it does.
    std::unique_ptr<Encoder> m_encoder;
    SourceGroup *m_sourceGroup = nullptr;
    AudioSource *m_audioSource = nullptr;

    bool m_isEncoding = false;
    bool m_archiving = false; // the run in progress records
    bool m_onAir = false;
    bool m_recording = false;
    bool m_manualRecording = false;
    bool m_keepRunning = false;
    QString m_recordingTitle;
    std::shared_ptr<RelayInlet> m_relay;
    int m_relayBitRate = 128000;
    bool m_relayOgg = false;
    bool m_command2Enabled = true;
    bool m_command3Enabled = false;
    QString m_currentQuality;
    QString m_recordingPath;
    QTimer m_timClientCount;
    QTimer m_timCloseEncode;
    quint64 m_startAttempts = 0;
    std::optional<PendingStart> m_pendingStart;
};

} // namespace korvanet
