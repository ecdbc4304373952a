/*
 * Turns a typed web password into a stored salted hash without blocking the main thread. store()
 * starts an asynchronous hash tagged with a generation number. Only the hash of the latest
 * generation is written to the settings. While a hash is pending, applyCredentials gives the web
 * server the clear password and marks it to be replaced once the hash arrives. afterStored and
 * finishNow let callers wait for, or force, the pending result.
 */
#include "app/PasswordKeeper.h"

#include "base/Log.h"
#include "settings/Settings.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"

namespace korvanet {

PasswordKeeper::PasswordKeeper(Settings &settings, WebServer &web, QObject *parent)
    : QObject(parent), m_settings(settings), m_web(web)
{
}

void PasswordKeeper::store(const QString &clear, bool upgrade)
{
    // Each call gets a new generation. Storing "a" then "b" makes the hash of "a" arrive tagged 1
    // while 2 is pending, so it is dropped.
    const quint64 generation = ++m_generations;
    m_beingHashed = BeingHashed{generation, clear};
    m_web.hashPasswordAsync(clear, this, [this, generation, upgrade](const QString &hash) {
        onHashed(generation, upgrade, hash);
    });
}

void PasswordKeeper::onHashed(quint64 generation, bool upgrade, const QString &hash)
{
    // A newer password is on its way: this hash would undo it.
    if (!m_beingHashed || m_beingHashed->generation != generation)
        return;
    m_beingHashed.reset();
    m_settings.setStoredPassword(hash);
    if (upgrade)
        qCInfo(lcWeb) << "the web password in setting.ini was stored in clear; it is now stored as a"
                         " salted hash and the clear value is gone";
    if (m_serverHasClear) {
        m_serverHasClear = false;
        m_web.keepPasswordAs(hash);
    }
    // The list is emptied before the callbacks run, so a callback that calls afterStored again is
    // not lost or run twice.
    for (const std::function<void()> &then : std::exchange(m_afterStored, {}))
        then();
}

void PasswordKeeper::applyCredentials(const QString &user, bool useStored, const QString &typed)
{
    // Recorded so onHashed knows the server holds the clear password and must get the hash in its
    // place.
    m_serverHasClear = m_beingHashed.has_value();
    const QString password = m_beingHashed ? m_beingHashed->clear
        : useStored                        ? m_settings.storedPassword()
                                           : typed;
    m_web.setCredentials(user, password);
}

void PasswordKeeper::afterStored(std::function<void()> then)
{
    if (m_beingHashed)
        m_afterStored.push_back(std::move(then));
    else
        then();
}

void PasswordKeeper::finishNow()
{
    // Hashes on this thread synchronously, then completes through the same path as an arriving
    // hash, running any waiting callbacks.
    if (m_beingHashed)
        onHashed(m_beingHashed->generation, false, PasswordHash::hash(m_beingHashed->clear));
}

} // namespace korvanet
