#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace korvanet {

// What the scheduler records with: the receiver and the encoding run. The
// scheduler decides what is recorded when; the deck does it. Main thread; nothing
// here waits: the tuning pause and the capture device's open are continuations.
class RecordingDeck : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A run, broadcast or recording, encodes.
    virtual bool isEncoding() const = 0;
    // The stop button: ends the run that encodes.
    virtual void stopRun() = 0;
    // Tunes the receiver to the preset, then once more after a short pause, then `then`.
    virtual void tuneTwice(const QString &station, std::function<void()> then) = 0;
    // Prepares the encoder objects and starts a recording run; a title replaces the
    // one the player window set. The outcome comes as startFinished.
    virtual void startRecordingRun(std::optional<QString> title) = 0;

    // The flags the rest of the program reads: a recording runs; it is the player's.
    virtual bool isRecording() const = 0;
    virtual bool isManualRecording() const = 0;
    virtual void setRecording(bool on) = 0;
    virtual void setManualRecording(bool on) = 0;

Q_SIGNALS:
    // The outcome of startRecordingRun (and of any other start of the run).
    void startFinished(bool ok);
};

} // namespace korvanet
