#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QTcpServer;

namespace korvanet {

// Keeps a listening port accepting after the process ran out of descriptors. Qt stops
// accepting at the first error, and its socket engine keeps that error for good, so
// a second later a fresh engine takes over a copy of the same socket; connections
// queued in the kernel meanwhile are kept. One warning per streak of failures.
class AcceptRetry : public QObject
{
    Q_OBJECT
public:
    // `port` names the port in the log ("the streaming port").
    AcceptRetry(QTcpServer &server, QString port, const QLoggingCategory &category, QObject *parent = nullptr);

    // A connection was accepted: the streak, if any, is over.
    void accepted() { m_failing = false; }
    void stop() { m_timer.stop(); }

    static constexpr std::chrono::seconds Interval{1};

private:
    void onAcceptError();
    void renew();

    QTcpServer &m_server;
    const QString m_port;
    const QLoggingCategory &m_category;
    QTimer m_timer;
    bool m_failing = false;
};

} // namespace korvanet
