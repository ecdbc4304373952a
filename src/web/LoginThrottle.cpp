#include "web/LoginThrottle.h"

#include "base/Log.h"

#include <algorithm>

namespace korvanet {

const LoginThrottle::Record *LoginThrottle::current(const QString &address) const
{
    const auto it = m_records.constFind(address);
    return it == m_records.cend() || stale(*it, m_clock.now()) ? nullptr : &*it;
}

bool LoginThrottle::stale(const Record &record, const QDateTime &now) const
{
    return !backedOff(record, now)
        && record.lastFailure.addSecs(std::chrono::seconds(ForgetAfter).count()) <= now;
}

bool LoginThrottle::backedOff(const Record &record, const QDateTime &now) const
{
    return record.backedOffUntil.isValid() && now < record.backedOffUntil;
}

bool LoginThrottle::backedOff(const QString &address) const
{
    const Record *record = current(address);
    return record && backedOff(*record, m_clock.now());
}

int LoginThrottle::failures(const QString &address) const
{
    const Record *record = current(address);
    return record ? record->backOffs * FailuresBeforeBackOff + record->failuresInRow : 0;
}

int LoginThrottle::triesLeft(const QString &address) const
{
    const Record *record = current(address);
    if (!record)
        return FailuresBeforeBackOff;
    return backedOff(*record, m_clock.now()) ? 0 : FailuresBeforeBackOff - record->failuresInRow;
}

std::chrono::seconds LoginThrottle::backOffLength(int previousBackOffs) const
{
    std::chrono::seconds length = FirstBackOff;
    for (int i = 0; i < previousBackOffs && length < LongestBackOff; ++i)
        length *= 2;
    return std::min(length, LongestBackOff);
}

void LoginThrottle::recordFailure(const QString &address)
{
    const QDateTime now = m_clock.now();
    auto it = m_records.find(address);
    if (it != m_records.end() && stale(*it, now)) {
        m_records.erase(it);
        it = m_records.end();
    }
    if (it == m_records.end()) {
        makeRoom();
        it = m_records.insert(address, Record{});
    }
    Record &record = *it;
    // A check that was already under way when the back-off began.
    if (backedOff(record, now))
        return;
    record.lastFailure = now;
    if (++record.failuresInRow < FailuresBeforeBackOff)
        return;
    const std::chrono::seconds length = backOffLength(record.backOffs);
    record.failuresInRow = 0;
    ++record.backOffs;
    record.backedOffUntil = now.addSecs(length.count());
    qCWarning(lcWeb).noquote()
        << QStringLiteral("%1 sent %2 wrong logins in a row: logins from it are refused without "
                          "a check for %3 s (back-off %4; each further one lasts twice as long, "
                          "at most %5 s, until a correct login)")
               .arg(address).arg(FailuresBeforeBackOff).arg(length.count()).arg(record.backOffs)
               .arg(LongestBackOff.count());
}

void LoginThrottle::recordSuccess(const QString &address)
{
    const auto it = m_records.find(address);
    if (it != m_records.end() && !backedOff(*it, m_clock.now()))
        m_records.erase(it);
}

void LoginThrottle::makeRoom()
{
    if (m_records.size() < MaxAddresses)
        return;
    const QDateTime now = m_clock.now();
    m_records.removeIf([&](const auto &entry) { return stale(entry.value(), now); });
    if (m_records.size() < MaxAddresses)
        return;
    // Still full (many addresses failing at once): the address that failed longest ago
    // goes, one in a back-off only when every address is in one.
    const auto forgetFirst = [&](const Record &a, const Record &b) {
        const bool aBackedOff = backedOff(a, now);
        if (aBackedOff != backedOff(b, now))
            return !aBackedOff;
        return aBackedOff ? a.backedOffUntil < b.backedOffUntil : a.lastFailure < b.lastFailure;
    };
    auto oldest = m_records.begin();
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (forgetFirst(*it, *oldest))
            oldest = it;
    m_records.erase(oldest);
}

} // namespace korvanet
