/*
 * Builds a web server over a temporary folder with a fixed clock and login, and composes raw
 * HTTP/1.1 requests that tests send to it over loopback sockets. The constructor must finish
 * first, because every request helper reads the listening port back from the running server. The
 * exchange helpers then hand the socket to readToClose to collect the reply.
 */
#include "WebTestSupport.h"

#include <QCoreApplication>

namespace korvanet::test {

// Member order puts home before settings, so the settings are bound to the temporary folder before
// the body runs; the server is created only after the clock is set.
WebFixture::WebFixture()
    : settings(home.path())
{
    clock.setNow(QDateTime(QDate(2026, 12, 3), QTime(14, 5, 9), Qt::UTC));
    server = std::make_unique<WebServer>(settings, clock);
    server->setTimeZone(QTimeZone("Asia/Tokyo"));
    server->setCredentials(QStringLiteral("user"), QStringLiteral("pass"));
    // Port 0 is passed here, so hostHeader and the socket helpers read the actual port back
    // through WebPort.
    server->InitWebServer(0);
}

QString WebFixture::hostHeader() const
{
    return QStringLiteral("127.0.0.1:%1").arg(server->WebPort());
}

QByteArray WebFixture::authLine(const QByteArray &userColonPassword)
{
    return "Authorization: Basic " + userColonPassword.toBase64() + "\r\n";
}

QByteArray WebFixture::get(const QByteArray &path, const QByteArray &extraLines) const
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader().toLatin1() + "\r\n"
        + authLine("user:pass") + extraLines + "\r\n";
}

QByteArray WebFixture::getAs(const QByteArray &userColonPassword) const
{
    return "GET /default.asp HTTP/1.1\r\nHost: " + hostHeader().toLatin1() + "\r\n"
        + authLine(userColonPassword) + "\r\n";
}

std::unique_ptr<QTcpSocket> WebFixture::openFrom(const QHostAddress &local) const
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(local);
    socket->connectToHost(QHostAddress::LocalHost, server->WebPort());
    return socket;
}

QByteArray WebFixture::exchangeFrom(const QHostAddress &local, const QByteArray &request) const
{
    const auto socket = openFrom(local);
    socket->write(request);
    return readToClose(*socket);
}

QByteArray WebFixture::exchange(const QList<QByteArray> &pieces) const
{
    auto socket = connectTo(server->WebPort());
    for (const QByteArray &piece : pieces) {
        socket->write(piece);
        socket->flush();
        // Lets the server see each piece on its own.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return readToClose(*socket);
}

} // namespace korvanet::test
