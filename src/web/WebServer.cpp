/*
 * Runs the HTTP side of the program: a web-port listener and an optional HTTPS listener feed
 * accepted sockets into a fixed table of connection slots, numbered from 1. Each connection is
 * first filtered (home network, LAN filter, trusted proxies), then its request head is checked for
 * Basic credentials, and only a match has its body read before route picks a stream, page,
 * redirect or file answer. Slot tables are indexed by slot number and shared by accept, eviction,
 * the incomplete-request budget and SlotHost. A redirect opens a timed window in which bare
 * addresses are served as pages.
 */
#include "web/WebServer.h"

#include "base/AddressText.h"
#include "base/Log.h"
#include "base/StateFiles.h"
#include "base/OffThread.h"
#include "settings/SettingsStore.h"
#include "base/ShiftJis.h"
#include "web/BasicAuth.h"
#include "web/FilePath.h"
#include "web/HttpConnection.h"
#include "web/HttpDate.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/LanFilter.h"
#include "web/Routing.h"
#include "web/TlsListener.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QDir>
#include <QSslSocket>
#include <QTcpSocket>

#include <optional>

namespace korvanet {
namespace {

// The send buffer size asked of each accepted socket.
constexpr int SendBufferBytes = 65535;

} // namespace

// Only a whole unsigned number from 1 to 65535 is a port: "8080" gives 8080, while "0", "70000"
// and "80a" give no value.
std::optional<quint16> portNumber(const QString &text)
{
    bool isNumber = false;
    const uint value = text.toUInt(&isNumber);
    if (!isNumber || value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

// The single-shot timer closes the redirect window RedirectWindowMs after the last redirect
// started it.
WebServer::WebServer(const SettingsStore &settings, Clock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_auth(new Authenticator(clock, this))
{
    m_timObjMove.setObjectName(QStringLiteral("timObjMove"));
    m_timObjMove.setInterval(RedirectWindowMs);
    m_timObjMove.setSingleShot(true);
    connect(&m_timObjMove, &QTimer::timeout, this, &WebServer::onTimObjMove);
}

WebServer::~WebServer()
{
    closeAll();
}

QString WebServer::portInUseMessage()
{
    return QStringLiteral("指定したポート番号はほかのアプリケーションが使用中で開けません。\n"
                          "空きポート番号から新しいポート番号を選択してください。");
}

// Aborts every live connection and empties its slot, then deletes the web listener together with
// its AcceptRetry child; the HTTPS listener is left to stopTls.
void WebServer::closeAll()
{
    for (QPointer<HttpConnection> &slot : m_slots) {
        if (slot)
            slot->abort();
        slot = nullptr;
    }
    delete m_listener;
    m_listener = nullptr;
}

// An empty setting starts again on the port used last; text that is no port stops the server
// without falling back to the old port.
bool WebServer::InitWebServer()
{
    const QString text =
        m_settings.webPort().trimmed();
    if (text.isEmpty())
        return InitWebServer(m_webPort);
    if (const std::optional<quint16> port = portNumber(text))
        return InitWebServer(*port);
    // Like a port that cannot be opened: nothing listens until another one is chosen.
    closeAll();
    m_started = false;
    qCWarning(lcWeb).noquote()
        << QStringLiteral("the web port \"%1\" in setting.ini is no port number (1 to 65535); the "
                          "web server is stopped until another port is chosen in the settings")
               .arg(text);
    return false;
}

bool WebServer::InitWebServer(quint16 port)
{
    // Closing first frees the old port and ends the old connections before the new listener binds.
    closeAll();
    m_webPort = port;
    QStringList badProxies;
    // Trusted proxies are parsed again at each start, so a changed setting takes effect here;
    // entries naming no address are left out and logged.
    m_trustedProxies = TrustedProxies::parse(m_settings.tls().trustedProxy, &badProxies);
    if (!badProxies.isEmpty())
        qCWarning(lcWeb).noquote() << QStringLiteral("[TLS] TrustedProxy in setting.ini names no address in \"%1\"; "
                                                     "those entries are left out")
                                          .arg(badProxies.join(QStringLiteral("\", \"")));
    m_listener = new QTcpServer(this);
    // The backlog is kept to the slot count, so the system queues no more than the table can take.
    m_listener->setListenBacklogSize(SlotCount);
    // The listener is captured so onNewConnection knows which one announced, even after m_listener
    // has been replaced.
    connect(m_listener, &QTcpServer::newConnection, this, [this, listener = m_listener] { onNewConnection(listener); });
    new AcceptRetry(*m_listener, QStringLiteral("the web port"), lcWeb(), m_listener);
    if (!m_listener->listen(QHostAddress::AnyIPv4, port)) {
        qCWarning(lcWeb).noquote()
            << QStringLiteral("cannot listen on web port %1 (%2); the web server is stopped until "
                              "another port is chosen in the settings")
                   .arg(port).arg(m_listener->errorString());
        delete m_listener;
        m_listener = nullptr;
        m_started = false;
        return false;
    }
    // The port actually bound is kept, which is the one the log line and later restarts use.
    m_webPort = m_listener->serverPort();
    m_started = true;
    qCInfo(lcWeb).noquote() << QStringLiteral("web server listening on port %1").arg(m_webPort);
    return true;
}

bool WebServer::startTls(quint16 port, const QSslConfiguration &configuration)
{
    // Any previous HTTPS listener goes first; on failure the unique_ptr deletes the new one and no
    // HTTPS port stays open.
    stopTls();
    auto listener = std::make_unique<TlsListener>(configuration, this);
    listener->setListenBacklogSize(SlotCount);
    if (!listener->listen(QHostAddress::AnyIPv4, port)) {
        // A port that keeps failing is logged once: failing twice on the same port writes one
        // warning, a different port or a success resets it.
        if (std::exchange(m_tlsPortLogged, port) != port)
            qCWarning(lcWeb).noquote()
                << QStringLiteral("cannot listen on the HTTPS port %1 (%2); pages are served on the web port "
                                  "only until another HTTPS port is chosen")
                       .arg(port).arg(listener->errorString());
        return false;
    }
    m_tlsPortLogged = 0;
    m_tlsListener = listener.release();
    m_tlsPort = m_tlsListener->serverPort();
    connect(m_tlsListener, &QTcpServer::newConnection, this,
            [this, listener = m_tlsListener] { onNewConnection(listener); });
    new AcceptRetry(*m_tlsListener, QStringLiteral("the HTTPS port"), lcWeb(), m_tlsListener);
    qCInfo(lcWeb).noquote() << QStringLiteral("HTTPS listening on port %1").arg(m_tlsPort);
    return true;
}

void WebServer::stopTls()
{
    delete std::exchange(m_tlsListener, nullptr);
    m_tlsPort = 0;
}

// Only connections accepted from now on get the new configuration; without a listener the call
// does nothing.
void WebServer::setTlsConfiguration(const QSslConfiguration &configuration)
{
    if (m_tlsListener)
        m_tlsListener->setConfiguration(configuration);
}

void WebServer::setCredentials(const QString &user, const QString &passwordOrHash)
{
    m_auth->setCredentials(user, passwordOrHash);
}

void WebServer::keepPasswordAs(const QString &hash)
{
    m_auth->keepPasswordAs(hash);
}

void WebServer::hashPasswordAsync(const QString &password, QObject *context,
                                  std::function<void(const QString &hash)> done)
{
    m_auth->hashPasswordAsync(password, context, std::move(done));
}

QString WebServer::runSecret() const
{
    return m_auth->runSecret();
}

void WebServer::setRequestTimeout(std::chrono::milliseconds timeout)
{
    // Kept for new connections and pushed to every open one.
    m_requestTimeout = timeout;
    for (const QPointer<HttpConnection> &connection : m_slots)
        if (connection)
            connection->setRequestTimeout(timeout);
}

quint64 WebServer::passwordDerivationsStarted() const
{
    return m_auth->derivationsStarted();
}

void WebServer::setPageDispatcher(PageDispatcher dispatcher)
{
    m_dispatcher = std::move(dispatcher);
}

void WebServer::setStreamHandler(const QString &fileName, StreamHandler handler)
{
    m_streamName = fileName;
    m_streamHandler = std::move(handler);
}

QString WebServer::SlotHost(int slot) const
{
    // Slot numbers run from 1 to SlotCount and index the arrays directly; anything outside gives
    // an empty host.
    return slot >= 1 && slot <= SlotCount ? m_slotHost[size_t(slot)] : QString();
}

int WebServer::openConnections() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const auto &s) { return !s.isNull(); }));
}

void WebServer::onTimObjMove()
{
    // Ends the redirect window: bare addresses are redirected again from here on.
    m_timObjMove.stop();
    m_redirectWindowOpen = false;
}

void WebServer::onNewConnection(QTcpServer *listener)
{
    // Tells the listener's retry helper that accepting works again.
    if (auto *retry = listener->findChild<AcceptRetry *>(QString(), Qt::FindDirectChildrenOnly))
        retry->accepted();
    // A listener replaced while its connections were announced is gone from here on.
    const QPointer<QTcpServer> alive(listener);
    // The QPointer stops the loop when the listener is deleted while its connections are being
    // accepted.
    while (alive && alive->hasPendingConnections())
        accept(alive->nextPendingConnection());
}

void WebServer::refuse(QTcpSocket *socket, const QString &why)
{
    // next() gives a count only when the line is due, so a flood of refusals writes at most one
    // line a minute with the number refused in between.
    if (const std::optional<int> refused = m_refusalLine.next())
        qCWarning(lcWeb).noquote() << QStringLiteral(
            "closed a new connection: %1 (%2 refused since this was last logged; this line repeats "
            "at most once a minute)").arg(why).arg(*refused);
    socket->abort();
    socket->deleteLater();
}

void WebServer::accept(QTcpSocket *socket)
{
    const QString address = addressText(socket->peerAddress());
    // The first free slot wins; with none, the oldest connection still waiting for its request is
    // closed to make room, and 0 means nothing could be closed.
    int slot = 1;
    while (slot <= SlotCount && m_slots[size_t(slot)])
        ++slot;
    if (slot > SlotCount)
        slot = evictLongestWaiting(address);
    if (slot == 0) {
        refuse(socket, QStringLiteral("all %1 connection slots are answering (the latest refused from %2)")
                           .arg(SlotCount).arg(address));
        return;
    }
    // A rising accept number per slot lets eviction and the budget find the connection accepted
    // longest ago.
    m_slotAccepted[size_t(slot)] = ++m_accepted;
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferBytes);
    // A client that vanished (a phone that left the Wi-Fi) is noticed during a transfer too.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // A trusted proxy's clients are judged once their request names them.
    const bool trustedPeer = m_trustedProxies.contains(socket->peerAddress());
    // The home-only rule covers the plain web port; HTTPS sockets pass, and a trusted proxy's
    // clients are judged in admitForwarded once their request names them.
    if (m_webPortHomeOnly && !trustedPeer && !qobject_cast<QSslSocket *>(socket)
        && !isHomeAddress(socket->peerAddress())) {
        if (const std::optional<int> closed = m_outsideLine.next())
            qCInfo(lcWeb).noquote() << QStringLiteral(
                "closed a connection to the web port from %1, outside the home network: from outside, pages are "
                "served on the HTTPS port %2 only (%3 closed so since this was last logged; this line repeats at "
                "most once a minute)").arg(address).arg(m_tlsPort).arg(*closed);
        socket->abort();
        socket->deleteLater();
        return;
    }
    const QString internet = m_settings.internetOption();
    if (!trustedPeer && !isServedByLanFilter(internet, address)) {
        qCInfo(lcWeb).noquote()
            << QStringLiteral("closed a connection from %1: only LAN clients are served "
                              "(\"Options\"/\"Internet\" is 0 in setting.ini)").arg(address);
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto *connection = new HttpConnection(socket, slot, address, m_requestTimeout, this);
    m_slots[size_t(slot)] = connection;
    // A TLS connection whose handshake has not finished within m_handshakeTimeout is aborted; the
    // guarded socket pointer keeps this from touching a socket already gone.
    if (auto *tls = qobject_cast<QSslSocket *>(socket); tls && !tls->isEncrypted())
        QTimer::singleShot(m_handshakeTimeout, connection, [connection, tls = QPointer(tls)] {
            if (tls && !tls->isEncrypted())
                connection->abort();
        });
    connect(connection, &HttpConnection::headReady, this, &WebServer::onHead);
    connect(connection, &HttpConnection::requestReady, this, &WebServer::route);
    connect(connection, &HttpConnection::requestGrew, this, &WebServer::keepIncompleteRequestsInBudget);
    connect(connection, &HttpConnection::chunkSent, this, &WebServer::fileChunkSent);
    connect(connection, &HttpConnection::transferStalled, this, [this, address](int slot) {
        qCInfo(lcWeb).noquote()
            << QStringLiteral("cut the file transfer to %1 (slot %2): nothing was taken for %3 s")
                   .arg(address).arg(slot).arg(m_stallTimeout.count() / 1000.0);
        Q_EMIT fileTransferStalled(slot);
    });
    // The slot is cleared only if it still holds this connection, since an evicted slot may
    // already hold the newcomer.
    connect(connection, &HttpConnection::closed, this, [this, connection](int slot) {
        if (m_slots[size_t(slot)] == connection)
            m_slots[size_t(slot)] = nullptr;
    });
}

// Only connections still waiting for a request are candidates: with slots 2 and 5 waiting and
// accept numbers 40 and 12, slot 5 is closed and handed to the newcomer.
int WebServer::evictLongestWaiting(const QString &newcomer)
{
    // Idle and slow connections cannot lock everyone out: a client that has not sent
    // its request yet gives way to the next one.
    int oldest = 0;
    for (int slot = 1; slot <= SlotCount; ++slot) {
        const QPointer<HttpConnection> &connection = m_slots[size_t(slot)];
        if (connection && connection->waitingForRequest()
            && (oldest == 0 || m_slotAccepted[size_t(slot)] < m_slotAccepted[size_t(oldest)]))
            oldest = slot;
    }
    if (oldest == 0)
        return 0;
    // The slot is emptied before the abort, so the caller can fill it at once.
    const QPointer<HttpConnection> connection = std::exchange(m_slots[size_t(oldest)], nullptr);
    if (const std::optional<int> evicted = m_evictionLine.next())
        qCWarning(lcWeb).noquote() << QStringLiteral(
            "all %1 connection slots were busy: closed the one from %2 that waited longest without a "
            "whole request, for a new one from %3 (%4 closed so since this was last logged; this line "
            "repeats at most once a minute)").arg(SlotCount).arg(connection->remoteAddress(), newcomer).arg(*evicted);
    connection->abort();
    return oldest;
}

qint64 WebServer::incompleteRequestBytes() const
{
    qint64 held = 0;
    for (const QPointer<HttpConnection> &connection : m_slots)
        if (connection)
            held += connection->incompleteBytes();
    return held;
}

void WebServer::keepIncompleteRequestsInBudget()
{
    // Closes the connection accepted longest ago that holds part of a request, again and again
    // until the total fits: a budget of 8 MiB with 10 MiB held, the oldest holding 3 MiB, stops
    // after one. With no holder left, it returns even if still over.
    qint64 held = incompleteRequestBytes();
    while (held > m_incompleteBudget) {
        int oldest = 0;
        for (int slot = 1; slot <= SlotCount; ++slot) {
            const QPointer<HttpConnection> &connection = m_slots[size_t(slot)];
            if (connection && connection->incompleteBytes() > 0
                && (oldest == 0 || m_slotAccepted[size_t(slot)] < m_slotAccepted[size_t(oldest)]))
                oldest = slot;
        }
        if (oldest == 0)
            return;
        const QPointer<HttpConnection> connection = std::exchange(m_slots[size_t(oldest)], nullptr);
        // Subtracted before the abort, while the connection still reports what it held.
        held -= connection->incompleteBytes();
        if (const std::optional<int> closed = m_budgetLine.next())
            qCWarning(lcWeb).noquote() << QStringLiteral(
                "the requests still arriving held more than %1 MiB: closed the connection from %2 "
                "that waited longest, with %3 bytes of its request (%4 closed so since this was "
                "last logged; this line repeats at most once a minute)")
                .arg(m_incompleteBudget / (1024 * 1024)).arg(connection->remoteAddress())
                .arg(connection->incompleteBytes()).arg(*closed);
        connection->abort();
    }
}

QString WebServer::date()
{
    return m_dates.text();
}

WebServer::Asker WebServer::askerOf(const HttpConnection &connection, const HttpRequest &request)
{
    // Without trusted proxies the peer is the asker as it stands; with them forwardedClient
    // decides whether the request speaks for another client.
    const Asker peer{connection.remoteAddress(), request.host, request.otherSite, connection.overTls(), false};
    if (m_trustedProxies.isEmpty())
        return peer;
    const ForwardedClient client =
        forwardedClient(m_trustedProxies, QHostAddress(connection.remoteAddress()), connection.overTls(), request);
    if (!client.ignored.isEmpty())
        if (const std::optional<int> times = m_ignoredForwardLine.next())
            qCInfo(lcWeb).noquote() << QStringLiteral("the proxy %1 sent forwarded headers that name nothing usable: "
                                                      "%2 (%3 such requests since this was last logged; this line "
                                                      "repeats at most once a minute)")
                                           .arg(connection.remoteAddress(), client.ignored.join(QStringLiteral("; ")))
                                           .arg(*times);
    if (!client.forwarded)
        return peer;
    const bool https = client.scheme == QLatin1String("https");
    // A forwarded request without a forwarded host keeps its own Host line; the other-site test is
    // made again against the forwarded host and scheme.
    const QString host = client.host.isEmpty() ? request.host : client.host;
    return {addressText(client.address), host,
            otherSite(request.origin, host, https ? QLatin1StringView("https") : QLatin1StringView("http")), https,
            true};
}

bool WebServer::admitForwarded(HttpConnection *connection, const Asker &asker)
{
    // Direct peers were judged in accept; a forwarded client gets the same LAN filter and
    // home-only checks here, and passes the latter if either the proxy or this connection used
    // TLS.
    if (!asker.forwarded)
        return true;
    QString refusal;
    if (!isServedByLanFilter(m_settings.internetOption(), asker.address))
        refusal = QStringLiteral("only LAN clients are served (\"Options\"/\"Internet\" is 0 in setting.ini)");
    else if (m_webPortHomeOnly && !asker.https && !connection->overTls() && !isHomeAddress(QHostAddress(asker.address)))
        refusal = QStringLiteral("from outside the home network, pages are served over HTTPS only");
    if (refusal.isEmpty())
        return true;
    if (const std::optional<int> closed = m_outsideLine.next())
        qCInfo(lcWeb).noquote() << QStringLiteral("closed a request from %1 through the proxy %2: %3 (%4 closed so "
                                                  "since this was last logged; this line repeats at most once a "
                                                  "minute)")
                                       .arg(asker.address, connection->remoteAddress(), refusal)
                                       .arg(*closed);
    connection->abort();
    return false;
}

void WebServer::onHead(HttpConnection *connection, const HttpRequest &head)
{
    const Asker asker = askerOf(*connection, head);
    if (!admitForwarded(connection, asker))
        return;
    // The host is kept per slot for SlotHost before authentication, so a refused request also
    // leaves its host there.
    m_slotHost[size_t(connection->slot())] = asker.host;
    // A refused request's body is never read: the connection closes after the answer.
    if (!head.hasAuthorization) {
        connection->respondAndClose(unauthorizedResponse(asker.host, date()));
        return;
    }
    const Credentials credentials = splitCredentials(DecBase64(head.basicCredentials));
    // The back-off counts the client a trusted proxy names, not the proxy.
    m_auth->checkUserAsync(asker.address, credentials, connection,
                           [this, connection, path = head.path, host = asker.host, address = asker.address,
                            user = credentials.user](CheckAnswer answer) {
        if (answer == CheckAnswer::Match) {
            connection->readBody();
            return;
        }
        // Refusals without a check are logged by the authenticator: a back-off once when
        // it begins, a full queue at most once a minute.
        if (answer == CheckAnswer::NoMatch)
            qCInfo(lcWeb).noquote()
                << QStringLiteral("refused %1 for %2: wrong user name or password (user \"%3\")")
                       .arg(path, address, user);
        connection->respondAndClose(unauthorizedResponse(host, date()));
    });
}

void WebServer::route(HttpConnection *connection, const HttpRequest &request)
{
    // The query is cut off for matching; the page and the router still get the whole path.
    const QString path = request.path.left(request.path.indexOf(QLatin1Char('?')));
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const Asker asker = askerOf(*connection, request);
    const bool fromOtherSite = !asker.otherSite.isEmpty();
    const PageRequest page{request.path, asker.address, connection->slot(), asker.host, request.postData,
                           fromOtherSite};
    // The stream name is matched case-insensitively before any page; the socket is handed to the
    // stream handler and leaves this connection.
    if (m_streamHandler && !m_streamName.isEmpty() && name.compare(m_streamName, Qt::CaseInsensitive) == 0) {
        // The stream starts the broadcast; no page of this site plays it from elsewhere.
        if (fromOtherSite) {
            m_otherSites.refused(asker.otherSite, request.path, asker.address);
            connection->respondAndClose(
                forbiddenResponse(QStringLiteral("ほかのサイトのページからは放送を聴けません。"), date()));
            return;
        }
        m_streamHandler(page, connection->takeSocket());
        return;
    }
    // A known page name is always a page; every other path is left to routeFor and the redirect
    // window.
    const Route routed = m_pageNames.contains(name, Qt::CaseInsensitive) ? Route::Page
                                                                         : routeFor(request.path, m_redirectWindowOpen);
    switch (routed) {
    case Route::Page: {
        // A page asked from another site is logged but still answered.
        if (fromOtherSite)
            m_otherSites.refused(asker.otherSite, request.path, asker.address);
        if (!m_dispatcher) {
            connection->respondAndClose(pageNotFoundResponse(date()));
            return;
        }
        // The dispatcher may answer later; the guarded pointers drop the answer if the server or
        // the connection is gone, and no body gives a 404.
        m_dispatcher(page, [server = QPointer(this), connection = QPointer(connection)](std::optional<QString> body) {
            if (server && connection)
                connection->respondAndClose(body ? encodedPageResponse(server->shiftJis(*body), server->date())
                                                 : pageNotFoundResponse(server->date()));
        });
        return;
    }
    case Route::Redirect:
        // Each redirect restarts the window, so bare addresses are served as pages until
        // RedirectWindowMs after the latest one.
        m_redirectWindowOpen = true;
        m_timObjMove.start();
        connection->respondAndClose(redirectResponse(asker.host, asker.https));
        return;
    case Route::File:
        serveFile(connection, request);
        return;
    }
}

// Only the last page is cached; the reference stays valid until a different page is encoded.
const QByteArray &WebServer::shiftJis(const QString &page)
{
    // The same page again (a control page reloaded) is not encoded again.
    if (page != m_lastPage.text)
        m_lastPage = {page, toShiftJis(page)};
    return m_lastPage.bytes;
}

QString WebServer::recordingsFolder() const
{
    return m_settings.recordingFolder();
}

void WebServer::serveFile(HttpConnection *connection, const HttpRequest &request)
{
    const QString programFolder = m_settings.store().programFolder();
    // The TLS state folder and the configured key file go to mapRequestPath as the secrets list.
    QStringList secrets{QDir(programFolder).filePath(StateFolder::Tls)};
    if (const QString ownKey = m_settings.tls().key; !ownKey.isEmpty())
        secrets << ownKey;
    const MappedFile mapped = mapRequestPath(request.path, {programFolder, recordingsFolder(), secrets});
    // Opening reads the disk, seconds on a spun-down one: done on a worker thread.
    runOffThread(
        this,
        [mapped] {
            OpenedFile opened = openServedFile(mapped);
            // The opened file moves to the main thread, where the connection reads it.
            if (opened.file)
                opened.file->moveToThread(QCoreApplication::instance()->thread());
            return opened;
        },
        [this, connection = QPointer(connection), path = request.path, range = request.range,
         refusal = mapped.refusal](OpenedFile opened) {
            // A refusal from mapping the path wins over one from opening the file.
            answerFile(connection, path, range, refusal.isEmpty() ? opened.refusal : refusal, std::move(opened));
        });
}

void WebServer::answerFile(HttpConnection *connection, const QString &path, const std::optional<RangeStart> &range,
                           const QString &refusal, OpenedFile opened)
{
    // A refusal is logged even when the client has left in the meantime.
    const QString to = connection ? connection->remoteAddress() : QStringLiteral("a client that has left");
    if (!refusal.isEmpty())
        qCInfo(lcWeb).noquote() << QStringLiteral("refused the file %1 to %2: %3").arg(path, to, refusal);
    if (!connection)
        return;
    if (!opened.file) {
        connection->respondAndClose(fileNotFoundResponse(date()));
        return;
    }
    const qint64 size = opened.size;
    const qint64 offset = startOffset(range, size);
    // A range starting at or past the end is refused: a file of 1000 bytes asked from byte 1000
    // gets 416.
    if (offset >= size) {
        connection->respondAndClose(rangeNotSatisfiableResponse(size, date()));
        return;
    }
    // Announced before sending starts, with the slot and the whole size.
    Q_EMIT fileAnswerStarting(connection->slot(), size);
    connection->sendFile(fileHead(path, size, offset, date()), std::move(opened.file), offset, size,
                         m_stallTimeout);
}

} // namespace korvanet
