/*
 * Keeps a QTcpServer accepting after accept errors by giving it a new socket engine on a duplicate
 * of the same listening descriptor. onAcceptError warns only on the first error of a streak and
 * arms the one-second single-shot timer. renew then does the swap, and it rearms the timer for as
 * long as no descriptor can be duplicated.
 */
#include "base/AcceptRetry.h"

#include <QTcpServer>

#include <fcntl.h>
#include <unistd.h>

namespace korvanet {

AcceptRetry::AcceptRetry(QTcpServer &server, QString port, const QLoggingCategory &category, QObject *parent)
    : QObject(parent), m_server(server), m_port(std::move(port)), m_category(category)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(Interval);
    connect(&m_timer, &QTimer::timeout, this, &AcceptRetry::renew);
    connect(&m_server, &QTcpServer::acceptError, this, &AcceptRetry::onAcceptError);
}

void AcceptRetry::onAcceptError()
{
    if (!m_failing)
        qCWarning(m_category).noquote() << QStringLiteral("%1 cannot accept a connection (%2); it tries again in %3 s")
                                               .arg(m_port, m_server.errorString())
                                               .arg(Interval.count());
    m_failing = true;
    m_timer.start();
}

void AcceptRetry::renew()
{
    // A server closed in the meantime has no descriptor to copy, so nothing is rearmed.
    if (!m_server.isListening())
        return;
    // The copy keeps the kernel socket open across close() below, so queued connections survive;
    // the copy is also kept out of child processes.
    const int copy = ::fcntl(int(m_server.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        m_timer.start(); // still no descriptor free
        return;
    }
    m_server.close();
    // If adoption fails, the copy is closed and no timer is started, so the server stays closed.
    if (!m_server.setSocketDescriptor(copy)) {
        ::close(copy);
        qCCritical(m_category).noquote()
            << QStringLiteral("%1 stopped listening: %2; it listens again once it is restarted")
                   .arg(m_port, m_server.errorString());
    }
}

} // namespace korvanet
