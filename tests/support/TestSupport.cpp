#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QThread>

namespace korvanet::test {

void ScriptedUi::message(Icon icon, const QString &text, Help help)
{
    messages.push_back({icon, text, help});
}

void ScriptedUi::messageThen(Icon icon, const QString &text, std::function<void()> closed, Help help)
{
    messages.push_back({icon, text, help});
    const auto close = [closed = std::move(closed)](bool) {
        if (closed)
            closed();
    };
    if (deferred)
        m_open.push_back(close);
    else
        close(false);
}

void ScriptedUi::ask(const QString &text, std::function<void(bool)> answered)
{
    questions << text;
    const auto answer = [answered = std::move(answered)](bool yes) {
        if (answered)
            answered(yes);
    };
    if (deferred) {
        m_open.push_back(answer);
        return;
    }
    bool yes = false;
    if (!answers.empty()) {
        yes = answers.front();
        answers.pop_front();
    }
    answer(yes);
}

bool ScriptedUi::answerNext(bool yes)
{
    if (m_open.empty())
        return false;
    const auto answer = std::move(m_open.front());
    m_open.pop_front();
    answer(yes);
    return true;
}

void ScriptedUi::openUrl(const QString &url)
{
    openedUrls << url;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // A connection the server closes at once may never be seen connected.
    waitUntil([&] {
        return socket->state() == QAbstractSocket::ConnectedState
            || socket->state() == QAbstractSocket::UnconnectedState;
    });
    return socket;
}

QByteArray readToClose(QTcpSocket &socket)
{
    QByteArray received;
    waitUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return received + socket.readAll();
}

QByteArray httpExchange(quint16 port, const QByteArray &request)
{
    auto socket = connectTo(port);
    socket->write(request);
    return readToClose(*socket);
}

QByteArray basicAuthorization(const QString &user, const QString &password)
{
    return "Authorization: Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QString buildDir()
{
    return qEnvironmentVariable("KORVANET_BUILD_DIR", QStringLiteral(KORVANET_BUILD_DIR));
}

} // namespace korvanet::test
