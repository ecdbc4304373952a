#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>

namespace korvanet {

// Wrong logins per client address. After FailuresBeforeBackOff wrong ones in a row an
// address is backed off: its logins are refused without checking for 30 s, twice as
// long at each further back-off, at most an hour. A correct login outside a back-off
// ends the row and the doubling. Only failing addresses are kept, at most MaxAddresses
// of them; an address quiet for ForgetAfter counts as new.
// Main thread only.
class LoginThrottle
{
public:
    static constexpr int FailuresBeforeBackOff = 5;
    static constexpr std::chrono::seconds FirstBackOff{30};
    static constexpr std::chrono::seconds LongestBackOff{3600};
    static constexpr qsizetype MaxAddresses = 1024;
    static constexpr std::chrono::hours ForgetAfter{24};

    explicit LoginThrottle(const Clock &clock) : m_clock(clock) {}

    bool backedOff(const QString &address) const;
    // Wrong logins since the address's last correct one, those before its back-offs too.
    int failures(const QString &address) const;
    // Wrong logins the address may still try before its back-off; 0 during one.
    int triesLeft(const QString &address) const;

    void recordFailure(const QString &address);
    // Ends the row, unless the address is backed off: a correct login then must not
    // hand a guesser sharing the address a fresh series of tries.
    void recordSuccess(const QString &address);

    qsizetype trackedAddresses() const { return m_records.size(); }

private:
    struct Record
    {
        int failuresInRow = 0;
        int backOffs = 0; // since the last correct login; the next one lasts twice as long
        QDateTime backedOffUntil;
        QDateTime lastFailure;
    };

    const Record *current(const QString &address) const;
    bool stale(const Record &record, const QDateTime &now) const;
    bool backedOff(const Record &record, const QDateTime &now) const;
    std::chrono::seconds backOffLength(int previousBackOffs) const;
    void makeRoom();

    const Clock &m_clock;
    QHash<QString, Record> m_records;
};

} // namespace korvanet
