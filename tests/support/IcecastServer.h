#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace korvanet::test {

// An icecast2 of the caller's own on 127.0.0.1: its configuration, its port, its log
// folder. It listens from its construction on, so that ports picked later are not
// its own. Stopped by its PID when it goes.
class IcecastServer
{
public:
    explicit IcecastServer(const QString &sourcePassword);
    ~IcecastServer();
    IcecastServer(const IcecastServer &) = delete;
    IcecastServer &operator=(const IcecastServer &) = delete;

    static bool installed();
    // Starts the server on its port; on a port that is briefly not free again (a
    // restart) it tries again for a while.
    bool start();
    bool started() const { return m_started; }
    // As a crash would: no goodbye to the source.
    void kill();
    void stop();

    quint16 port() const { return m_port; }
    // The source's URL for the relay, with `password`.
    QString sourceUrl(const QString &password) const;
    // Where listeners of the mount connect.
    QString mountUrl() const;
    // The mount's stream title as the server announces it.
    QString title() const;
    // What the server said last on stderr and in its error log: why it did not start.
    QString lastWords() const;

private:
    bool writeConfig() const;
    bool startOnce();

    QString m_password;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
    bool m_started = false;
};

} // namespace korvanet::test
