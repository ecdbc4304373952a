#pragma once

#include "settings/Settings.h"

#include "base/Clock.h"
#include "base/AcceptRetry.h"
#include "base/QuietLine.h"
#include "web/FilePath.h"
#include "web/ForwardedClient.h"
#include "web/HttpDate.h"
#include "web/HttpRequest.h"
#include "web/OtherSiteLog.h"
#include "web/PageDispatcher.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTimeZone>

#include <array>
#include <chrono>

class QTcpServer;
class QTcpSocket;

namespace korvanet {

class Authenticator;
class HttpConnection;
class TlsListener;
class SettingsStore;

// The web server: one listening socket and up to 255 connection slots, each
// request authenticated with Basic credentials as soon as its head has arrived (a
// body is read only then), then routed to the pages (`DispatchPage`), to the 302
// redirect of a bare address, or to file delivery. The requests still arriving hold
// at most IncompleteRequestBudget bytes together. A request another site's page made
// reaches the pages marked as such (they show themselves and act on nothing) and is
// refused the stream, which would start the broadcast; each such site is logged once.
// Lives on the main thread; nothing in it blocks the event loop.
// A port as setting.ini holds it; 0 would pick any free port, and a larger number
// must not be cut down to 16 bits.
std::optional<quint16> portNumber(const QString &text);

class WebServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int SlotCount = 255;
    static constexpr int RedirectWindowMs = 5000;
    static constexpr std::chrono::milliseconds DefaultStallTimeout{30000};
    static constexpr std::chrono::milliseconds DefaultRequestTimeout{60000};
    static constexpr qint64 IncompleteRequestBudget = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds DefaultHandshakeTimeout{10000};

    WebServer(const SettingsStore &settings, Clock &clock, QObject *parent = nullptr);
    ~WebServer() override;

    // (Re)starts the server on `port`, closing every connection first. False when
    // the port cannot be opened: show portInUseMessage() then.
    bool InitWebServer(quint16 port);
    // The same with "WebServer"/"Port" of setting.ini, or the previous port when empty.
    // A value that is no port number (1 to 65535) fails as well, with every connection closed.
    bool InitWebServer();
    bool WebServerStarted() const { return m_started; }
    quint16 WebPort() const { return m_webPort; }
    static QString portInUseMessage();

    // The HTTPS port beside the web port: the same slots, authentication and answers,
    // over TLS. False, logged once for that port, when it cannot listen; the web port
    // goes on either way. Restarting the web port leaves it listening.
    bool startTls(quint16 port, const QSslConfiguration &configuration);
    void stopTls();
    // A renewed certificate: for the connections accepted from now on.
    void setTlsConfiguration(const QSslConfiguration &configuration);
    bool tlsStarted() const { return m_tlsListener != nullptr; }
    // While HTTPS serves, the web port answers the home network only (isHomeAddress):
    // a password then crosses the internet only encrypted.
    void setWebPortHomeOnly(bool homeOnly) { m_webPortHomeOnly = homeOnly; }
    quint16 tlsPort() const { return m_tlsPort; }

    // The configured user name and password (clear, or a hash of PasswordHash).
    void setCredentials(const QString &user, const QString &passwordOrHash);
    // The password set last, now in its stored form (Authenticator::keepPasswordAs).
    void keepPasswordAs(const QString &hash);
    // Hashes a password for setting.ini on the password checks' worker threads; `done`
    // gets the hash on the main thread, never after `context` is gone.
    void hashPasswordAsync(const QString &password, QObject *context,
                           std::function<void(const QString &hash)> done);
    // This run's secret: the password the program's own player window sends with
    // the configured user name.
    QString runSecret() const;

    void setPageDispatcher(PageDispatcher dispatcher);
    // A page whose name would otherwise name a file (any folder, any query).
    void addPageName(const QString &fileName) { m_pageNames << fileName; }
    // Requests for `fileName` (any folder, any query) go to `handler` once allowed.
    void setStreamHandler(const QString &fileName, StreamHandler handler);

    // The Host value of the latest request on a slot (1..255).
    QString SlotHost(int slot) const;
    int openConnections() const;
    bool redirectWindowOpen() const { return m_redirectWindowOpen; }

    // Seams for tests.
    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }
    // How long a connection may take to complete its request. Connections still
    // waiting for theirs get the new time-out from now.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    void setTimeZone(const QTimeZone &zone) { m_dates.setZone(zone); }
    void setIncompleteRequestBudget(qint64 bytes) { m_incompleteBudget = bytes; }
    // How long a TLS handshake may take before its connection is closed.
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { m_handshakeTimeout = timeout; }
    // The bytes held for requests still arriving, on all connections.
    qint64 incompleteRequestBytes() const;
    // Password derivations handed to a worker thread so far.
    quint64 passwordDerivationsStarted() const;
    const QTimer &timObjMove() const { return m_timObjMove; }
    // The tick of `timObjMove`: closes the redirect window.
    void onTimObjMove();

Q_SIGNALS:
    // A file answer announces `size` bytes, the size its open file had; sending starts right after this.
    void fileAnswerStarting(int slot, qint64 size);
    // A file chunk was handed to the socket.
    void fileChunkSent(int slot, qint64 offset, qint64 bytes);
    // A file transfer was cut because a chunk did not go out in time.
    void fileTransferStalled(int slot);

private:
    void closeAll();
    void onNewConnection(QTcpServer *listener);
    void accept(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, const QString &why);
    // With every slot busy: closes the connection that has waited longest without a
    // whole request and returns its slot, or 0 when every slot is answering.
    int evictLongestWaiting(const QString &newcomer);
    // Over the budget: the requests that have waited longest give way.
    void keepIncompleteRequestsInBudget();
    // Who asked, as the program must see it: behind a trusted proxy ([TLS] TrustedProxy)
    // the client it names, with the scheme and host that client used; otherwise the peer.
    struct Asker
    {
        QString address;
        QString host;
        QString otherSite;
        bool https = false;
        bool forwarded = false;
    };
    Asker askerOf(const HttpConnection &connection, const HttpRequest &request);
    // The rules of accept() for a client a trusted proxy named; false when it was closed.
    bool admitForwarded(HttpConnection *connection, const Asker &asker);
    void onHead(HttpConnection *connection, const HttpRequest &head);
    void route(HttpConnection *connection, const HttpRequest &request);
    // Opens the file on a worker thread, then answers on the main thread.
    void serveFile(HttpConnection *connection, const HttpRequest &request);
    // `connection` is null when the client left while the file was opened.
    void answerFile(HttpConnection *connection, const QString &path, const std::optional<RangeStart> &range,
                    const QString &refusal, OpenedFile opened);
    QString recordingsFolder() const;
    QString date();
    // A page's Shift_JIS bytes.
    const QByteArray &shiftJis(const QString &page);

    const SettingsReader m_settings;
    Clock &m_clock;
    HttpDateSource m_dates{m_clock};
    QTcpServer *m_listener = nullptr;
    TlsListener *m_tlsListener = nullptr;
    quint16 m_tlsPort = 0;
    quint16 m_tlsPortLogged = 0; // the HTTPS port whose failure to listen was logged
    bool m_webPortHomeOnly = false;
    TrustedProxies m_trustedProxies;
    QuietLine m_ignoredForwardLine;
    QuietLine m_outsideLine;
    Authenticator *m_auth;
    PageDispatcher m_dispatcher;
    QStringList m_pageNames;
    QString m_streamName;
    StreamHandler m_streamHandler;
    std::array<QPointer<HttpConnection>, SlotCount + 1> m_slots{}; // entry 0 unused
    std::array<QString, SlotCount + 1> m_slotHost{};
    std::array<quint64, SlotCount + 1> m_slotAccepted{}; // order of acceptance
    quint64 m_accepted = 0;
    quint16 m_webPort = 0;
    bool m_started = false;
    bool m_redirectWindowOpen = false;
    QTimer m_timObjMove;
    QuietLine m_refusalLine;
    QuietLine m_evictionLine;
    QuietLine m_budgetLine;
    OtherSiteLog m_otherSites;
    qint64 m_incompleteBudget = IncompleteRequestBudget;
    std::chrono::milliseconds m_stallTimeout = DefaultStallTimeout;
    std::chrono::milliseconds m_requestTimeout = DefaultRequestTimeout;
    std::chrono::milliseconds m_handshakeTimeout = DefaultHandshakeTimeout;
    struct EncodedPage
    {
        QString text;
        QByteArray bytes;
    };
    EncodedPage m_lastPage;
};

} // namespace korvanet
