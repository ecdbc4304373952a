#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvanet {

class Settings;
class WebServer;

// The web password: its salted hash is derived on the web server's pool (a quarter
// second and more, so never on this thread) and stored, and the web server is told
// whom to let in meanwhile. Main thread.
class PasswordKeeper : public QObject
{
    Q_OBJECT
public:
    PasswordKeeper(Settings &settings, WebServer &web, QObject *parent = nullptr);

    // Derives the hash of `clear` and stores it when it comes, unless a newer password
    // came meanwhile; `upgrade`: `clear` was found in setting.ini.
    void store(const QString &clear, bool upgrade);
    // Gives the web server `user` and its password: the one being hashed (checked in
    // clear until its hash comes), else the stored hash when `useStored`, else `typed`.
    void applyCredentials(const QString &user, bool useStored, const QString &typed);
    // Runs `then` once no hash is on its way (at once when none is).
    void afterStored(std::function<void()> then);
    // At program end: a password applied a moment ago is not lost, its hash is
    // derived here, where nothing waits for this thread any more.
    void finishNow();

private:
    void onHashed(quint64 generation, bool upgrade, const QString &hash);

    Settings &m_settings;
    WebServer &m_web;
    struct BeingHashed
    {
        quint64 generation = 0;
        QString clear;
    };
    std::optional<BeingHashed> m_beingHashed;
    quint64 m_generations = 0;
    std::vector<std::function<void()>> m_afterStored;
    bool m_serverHasClear = false; // it holds the clear password of m_beingHashed
};

} // namespace korvanet
