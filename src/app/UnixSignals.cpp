/*
 * Uses the self-pipe pattern. The SIGINT and SIGTERM handler writes the signal number as one byte
 * into one end of a socket pair. A QSocketNotifier on the other end reads that byte on the main
 * thread and emits terminationRequested. The pair is a file-scope global because the handler can
 * reach nothing else. The destructor restores the default handlers before it closes both ends.
 */
#include "app/UnixSignals.h"

#include "base/Log.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace korvanet {
namespace {

// Written by the signal handler, which may touch nothing else.
int g_signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = char(number);
    // Only write is called here, since a signal handler may use only async-signal-safe calls; its
    // result is discarded.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

} // namespace

UnixSignals::UnixSignals(QObject *parent) : QObject(parent)
{
    // If the pair cannot be made, no handler is installed and the default action of both signals
    // stays.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        qCWarning(lcApp) << "cannot watch SIGINT and SIGTERM; the program can only be closed from its window";
        return;
    }
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

UnixSignals::~UnixSignals()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The handlers already went back to default above, so no signal writes here after the ends are
    // closed. Each end is reset to -1.
    for (int &fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void UnixSignals::readSignal()
{
    char byte = 0;
    // One byte per signal; SIGINT and SIGTERM fit in a char.
    if (::read(g_signalPipe[1], &byte, 1) == 1) {
        qCInfo(lcApp) << "received signal" << int(byte) << "- ending as if the window were closed";
        Q_EMIT terminationRequested(int(byte));
    }
}

} // namespace korvanet
