#pragma once

#include <QObject>

class QSocketNotifier;

namespace korvanet {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread (self-pipe), so the
// program ends by the same path as closing its window.
class UnixSignals : public QObject
{
    Q_OBJECT
public:
    explicit UnixSignals(QObject *parent = nullptr);
    ~UnixSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace korvanet
