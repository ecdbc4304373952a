#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

namespace korvanet {

class Clock;

// A wait measured on the program's clock: a QTimer while the clock follows the
// system time; while a test holds the clock, it ends when the test moves the clock
// past it (Clock::advance), so a test of a 10 s wait takes no 10 s. Thread of its
// owner, which is also the thread that moves the clock.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    explicit ClockTimer(Clock &clock, QObject *parent = nullptr);
    ~ClockTimer() override;
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isActive() const { return m_deadline.has_value() || m_timer.isActive(); }
    void start();
    void start(int ms);
    void stop();

    // A single-shot wait that calls `slot` in `context`'s thread unless `context` is gone.
    template <typename Slot>
    static void singleShot(Clock &clock, int ms, QObject *context, Slot slot)
    {
        auto *once = new ClockTimer(clock, context);
        once->setSingleShot(true);
        QObject::connect(once, &ClockTimer::timeout, context, [once, slot = std::move(slot)]() mutable {
            once->deleteLater();
            slot();
        });
        once->start(ms);
    }

Q_SIGNALS:
    void timeout();

private:
    friend class Clock;
    // The held clock now reads `nowMs`: a wait that is over ends.
    void clockMoved(qint64 nowMs);
    void fire();

    Clock &m_clock;
    QTimer m_timer;
    int m_interval = 0;
    bool m_singleShot = false;
    std::optional<qint64> m_deadline; // on the held clock, in its msecsSinceEpoch()
};

} // namespace korvanet
