#pragma once

#include "TestSupport.h"
#include "base/Clock.h"
#include "settings/SettingsStore.h"
#include "web/WebServer.h"

#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

namespace korvanet::test {

// A web server on a free loopback port over a temporary program folder, with a
// fixed clock (Thu, 03 Dec 2026 14:05:09 GMT) and the credentials user/pass.
class WebFixture
{
public:
    WebFixture();

    QString folder() const { return home.path(); }
    QString hostHeader() const;
    // "Authorization: Basic ..." for user:password.
    static QByteArray authLine(const QByteArray &userColonPassword);
    // A GET with Host and the default credentials.
    QByteArray get(const QByteArray &path, const QByteArray &extraLines = {}) const;
    // A GET of the control page with Host and these credentials.
    QByteArray getAs(const QByteArray &userColonPassword) const;

    // A connection from `local` (any 127.x.y.z on loopback), still connecting.
    std::unique_ptr<QTcpSocket> openFrom(const QHostAddress &local) const;
    // `request` sent from `local`; everything received until the server closed.
    QByteArray exchangeFrom(const QHostAddress &local, const QByteArray &request) const;

    // Connects, sends the pieces (running the event loop between them), and returns
    // everything received until the server closed the connection.
    QByteArray exchange(const QList<QByteArray> &pieces) const;
    QByteArray exchange(const QByteArray &request) const { return exchange(QList{request}); }

    QTemporaryDir home;
    SettingsStore settings;
    Clock clock;
    std::unique_ptr<WebServer> server;
    static constexpr const char *Date = "Thu, 03 Dec 2026 14:05:09 GMT";
};


} // namespace korvanet::test
