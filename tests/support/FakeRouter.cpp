/*
 * Plays a UPnP internet gateway for tests on a thread of its own: a TCP server that serves one
 * root description and answers SOAP control actions, plus an optional SSDP responder. All changing
 * data lives in a State shared by shared_ptr between the test-facing FakeRouter methods and the
 * Server and Discovery objects on the router thread, and every access takes State's mutex. A
 * request is buffered per connection until it is complete. It is then parsed into a Call,
 * recorded, and answered from the mapping table, and the reply is written after the configured
 * delay before the connection is closed. Work on the router thread is done through blocking
 * invocations, so each such method has finished there before the caller goes on.
 */
#include "FakeRouter.h"

#include <QPointer>
#include <QRegularExpression>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>

namespace korvanet::test {

// Everything the router thread and the test thread share. Each read or write of any field takes
// `mutex`, including the read of `port` when a discovery answer is built.
struct FakeRouter::State
{
    mutable std::mutex mutex;
    std::vector<Call> calls;
    std::vector<Mapping> mappings;
    // Checked first in answerAction, so it overrides refused ports and pending listing failures
    // alike.
    bool failing = false;
    QStringList refusedPorts;
    // Counts down by one per GetGenericPortMappingEntry, whatever index was asked. failListings
    // replaces the count rather than adding to it.
    int listFailures = 0;
    // Read once per request, after its answer has been computed, so a change applies to every
    // request answered later.
    int delayMs = 0;
    // Stays 0 until the constructor's blocking listen stores the port the system chose.
    // restartOnNewPort overwrites it, and setReachable(true) listens on it again.
    quint16 port = 0;
    int searches = 0;
    int descriptionFetches = 0;
};

namespace {

// The namespace of every control answer, and also the last search target a gateway answers.
const QByteArray ServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";

const QByteArray RootDescription =
    "<?xml version=\"1.0\"?>\r\n"
    "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major><minor>0</minor></specVersion>"
    "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
    "<friendlyName>Test router</friendlyName><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service>"
    "<serviceType>" + ServiceType + "</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><SCPDURL>/WANIPCn.xml</SCPDURL>"
    "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
    "</service></serviceList></device></deviceList>"
    // What a search needs to take the device for a gateway.
    "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><SCPDURL>/WANCfg.xml</SCPDURL>"
    "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL></service></serviceList>"
    "</device></deviceList></device></root>\r\n";

// Search targets a gateway answers.
const QByteArrayList GatewayTargets = {"ssdp:all",
                                       "upnp:rootdevice",
                                       "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                       "urn:schemas-upnp-org:device:WANDevice:1",
                                       "urn:schemas-upnp-org:device:WANConnectionDevice:1",
                                       ServiceType};

// Only 200 gets the reason phrase "OK"; any other status, including the 404 for unknown GETs, is
// labelled "Internal Server Error". Content-Length comes from the body, and "Connection: close"
// matches the disconnect after each reply.
QByteArray httpAnswer(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error")
        + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray envelope(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
        + body + "</s:Body></s:Envelope>\r\n";
}

// Each pair becomes an element named after its first member. With no pairs, "AddPortMapping"
// yields an empty <u:AddPortMappingResponse> element in the WANIPConnection namespace, wrapped in
// a 200 answer.
QByteArray soapAnswer(const QString &action, const QList<QPair<QString, QString>> &out = {})
{
    QByteArray args;
    for (const auto &[name, value] : out)
        args += "<" + name.toUtf8() + ">" + value.toUtf8() + "</" + name.toUtf8() + ">";
    return httpAnswer(200, envelope("<u:" + action.toUtf8() + "Response xmlns:u=\"" + ServiceType + "\">" + args
                                    + "</u:" + action.toUtf8() + "Response>"));
}

// A SOAP fault with HTTP status 500, carrying the UPnP error code and text in its detail.
QByteArray soapError(int code, const char *text)
{
    return httpAnswer(500, envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                                    "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>"
                                    + QByteArray::number(code) + "</errorCode><errorDescription>" + text
                                    + "</errorDescription></UPnPError></detail></s:Fault>"));
}

// Runs with the state's mutex held (see answer), so changes to the table cannot interleave with
// the test's reads.
QByteArray answerAction(FakeRouter::State &state, const FakeRouter::Call &call)
{
    if (state.failing)
        return soapError(501, "Action Failed");
    auto &mappings = state.mappings;
    // An argument the request lacks reads as an empty string (QMap::value's default).
    const auto arg = [&call](const char *name) { return call.args.value(QLatin1String(name)); };
    // Mappings are keyed by external port and protocol as plain strings, so "3031" and "03031" are
    // different keys.
    const auto at = [&](const QString &port, const QString &protocol) {
        return std::find_if(mappings.begin(), mappings.end(), [&](const FakeRouter::Mapping &m) {
            return m.externalPort == port && m.protocol == protocol;
        });
    };
    // Refused ports are checked before the table is touched. Adding 3031/TCP twice replaces the
    // first entry in place, keeping its index, so the table still holds one entry.
    if (call.action == QLatin1String("AddPortMapping")) {
        if (state.refusedPorts.contains(arg("NewExternalPort")))
            return soapError(501, "Action Failed");
        const FakeRouter::Mapping added{arg("NewExternalPort"), arg("NewProtocol"), arg("NewInternalPort"),
                                        arg("NewInternalClient"), arg("NewPortMappingDescription"),
                                        arg("NewEnabled")};
        const auto existing = at(added.externalPort, added.protocol);
        if (existing != mappings.end())
            *existing = added;
        else
            mappings.push_back(added);
        return soapAnswer(call.action);
    }
    // Deleting an entry that is not in the table answers 714 and changes nothing.
    if (call.action == QLatin1String("DeletePortMapping")) {
        const auto existing = at(arg("NewExternalPort"), arg("NewProtocol"));
        if (existing == mappings.end())
            return soapError(714, "NoSuchEntryInArray");
        mappings.erase(existing);
        return soapAnswer(call.action);
    }
    // Clients list by asking index 0, 1, 2… until an error. With two mappings, indexes 0 and 1
    // answer, and index 2, a negative index or a non-numeric index answers 713.
    if (call.action == QLatin1String("GetGenericPortMappingEntry")) {
        if (state.listFailures > 0) {
            --state.listFailures;
            return soapError(501, "Action Failed");
        }
        bool ok = false;
        const int index = arg("NewPortMappingIndex").toInt(&ok);
        if (!ok || index < 0 || index >= int(mappings.size()))
            return soapError(713, "SpecifiedArrayIndexInvalid");
        const FakeRouter::Mapping &m = mappings[size_t(index)];
        return soapAnswer(call.action, {{"NewRemoteHost", ""},
                                        {"NewExternalPort", m.externalPort},
                                        {"NewProtocol", m.protocol},
                                        {"NewInternalPort", m.internalPort},
                                        {"NewInternalClient", m.internalClient},
                                        {"NewEnabled", m.enabled},
                                        {"NewPortMappingDescription", m.description},
                                        {"NewLeaseDuration", "0"}});
    }
    // Status and external address are fixed answers that do not depend on the table.
    if (call.action == QLatin1String("GetStatusInfo"))
        return soapAnswer(call.action, {{"NewConnectionStatus", "Connected"},
                                        {"NewLastConnectionError", "ERROR_NONE"},
                                        {"NewUptime", "1000"}});
    if (call.action == QLatin1String("GetExternalIPAddress"))
        return soapAnswer(call.action, {{"NewExternalIPAddress", "198.51.100.7"}});
    // Any other action gets 401, including an empty one when the SOAPAction header is missing or
    // has no '#'.
    return soapError(401, "Invalid Action");
}

// One request, whole: its head and its body.
struct Request
{
    QByteArray head;
    QByteArray body;
};

// Returns nothing until the blank line ending the head has arrived and as many body bytes as
// Content-Length declares; without that header the body is empty. For example, a head ending at
// offset 120 with Content-Length 300 needs 424 bytes in the buffer. The body taken is exactly that
// length.
std::optional<Request> completeRequest(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QByteArray head = buffer.left(end);
    // Case-insensitive and multi-line, so the header matches in any letter case on any line of the
    // head.
    static const QRegularExpression lengthLine(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
    const auto match = lengthLine.match(QString::fromLatin1(head));
    const qsizetype length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    return Request{head, buffer.mid(end + 4, length)};
}

// The action is the word after '#' in SOAPAction, with or without quotes. Every <NewX>text</NewX>
// element in the body becomes an argument, and a repeated name keeps its last value.
FakeRouter::Call parseCall(const Request &request)
{
    static const QRegularExpression actionLine(QStringLiteral("(?im)^soapaction:\\s*\"?[^#\"]*#(\\w+)"));
    static const QRegularExpression argument(QStringLiteral("<(New\\w+)>([^<]*)</\\1>"));
    FakeRouter::Call call;
    call.action = actionLine.match(QString::fromLatin1(request.head)).captured(1);
    auto args = argument.globalMatch(QString::fromUtf8(request.body));
    while (args.hasNext()) {
        const auto m = args.next();
        call.args.insert(m.captured(1), m.captured(2));
    }
    return call;
}

// Holds the mutex for the whole answer, so recording the call and changing the table happen
// together as seen from the test thread.
QByteArray answer(FakeRouter::State &state, const Request &request)
{
    std::lock_guard lock(state.mutex);
    // Only this exact path counts as a description fetch. Other GETs get 404 and are not recorded,
    // while any non-GET request, whatever its path, is handled as a control call.
    if (request.head.startsWith("GET /rootDesc.xml ")) {
        ++state.descriptionFetches;
        return httpAnswer(200, RootDescription);
    }
    if (request.head.startsWith("GET "))
        return httpAnswer(404, {});
    const FakeRouter::Call call = parseCall(request);
    state.calls.push_back(call);
    return answerAction(state, call);
}

// Lives on the router's thread.
class Server : public QTcpServer
{
public:
    // Built on the creating thread and moved afterwards. Because the connections use this object
    // as context, they run on the router thread once it has moved.
    explicit Server(std::shared_ptr<FakeRouter::State> state) : m_state(std::move(state))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one signal can stand for several of them.
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    // Each connection gets its own buffer, captured by the mutable lambda. One request is served
    // per connection, because the socket disconnects after its reply.
    void serve(QTcpSocket *socket)
    {
        // The socket deletes itself once the peer or the reply closes the connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer = QByteArray()]() mutable {
            buffer += socket->readAll();
            const std::optional<Request> request = completeRequest(buffer);
            if (!request)
                return;
            // Cleared before answering, so bytes arriving afterwards start a new buffer.
            buffer.clear();
            const QByteArray reply = answer(*m_state, *request);
            // Read under a separate lock, because answer has already released the mutex.
            int delay = 0;
            {
                std::lock_guard lock(m_state->mutex);
                delay = m_state->delayMs;
            }
            // The socket is the timer's context, so if it is destroyed during the delay the write
            // never happens.
            QTimer::singleShot(delay, socket, [socket, reply] {
                socket->write(reply);
                socket->disconnectFromHost();
            });
        });
    }

    std::shared_ptr<FakeRouter::State> m_state;
};

// Used both by rootDescUrl and by the SSDP LOCATION header, so search answers follow port changes.
QString descriptionUrl(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/rootDesc.xml").arg(port);
}

// The SSDP side: answers a search for a gateway with the description's place, to the
// searcher only. Lives on the router's thread.
class Discovery : public QUdpSocket
{
public:
    explicit Discovery(std::shared_ptr<FakeRouter::State> state) : m_state(std::move(state))
    {
        connect(this, &QUdpSocket::readyRead, this, [this] {
            while (hasPendingDatagrams())
                answer(receiveDatagram());
        });
    }

    // Fails without a loopback interface; short-circuiting means no bind is attempted then. Port
    // 1900 is bound with a shared address so other sockets can use the same port, and the SSDP
    // group is joined on loopback only.
    bool start()
    {
        const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
        const auto loopback = std::find_if(all.begin(), all.end(), [](const QNetworkInterface &i) {
            return i.flags().testFlag(QNetworkInterface::IsLoopBack);
        });
        return loopback != all.end()
            && bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            && joinMulticastGroup(QHostAddress(QStringLiteral("239.255.255.250")), *loopback);
    }

private:
    // Ignores anything that is not an M-SEARCH. Every M-SEARCH is counted, including those whose
    // target is not answered, and a reply goes by unicast to the searcher alone.
    void answer(const QNetworkDatagram &search)
    {
        const QByteArray text = search.data();
        if (!text.startsWith("M-SEARCH * HTTP/1.1\r\n"))
            return;
        static const QRegularExpression targetLine(QStringLiteral("(?im)^st:\\s*(\\S+)"));
        // A search without an ST line yields an empty target, which is not in GatewayTargets and
        // so gets no reply.
        const QByteArray target = targetLine.match(QString::fromLatin1(text)).captured(1).toLatin1();
        quint16 port = 0;
        {
            std::lock_guard lock(m_state->mutex);
            ++m_state->searches;
            port = m_state->port;
        }
        if (!GatewayTargets.contains(target))
            return;
        // ST and USN echo the searched target, and LOCATION carries the port read under the lock.
        const QByteArray reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nEXT:\r\nST: " + target
            + "\r\nUSN: uuid:3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b::" + target
            + "\r\nSERVER: Linux/6 UPnP/1.1 TestRouter/1\r\nLOCATION: " + descriptionUrl(port).toLatin1() + "\r\n\r\n";
        writeDatagram(reply, search.senderAddress(), quint16(search.senderPort()));
    }

    std::shared_ptr<FakeRouter::State> m_state;
};

} // namespace

// The thread is started before the server moves to it. The blocking listen on port 0 lets the
// system choose a free port, which is stored before the constructor returns.
FakeRouter::FakeRouter() : m_state(std::make_shared<State>()), m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("fake router"));
    m_thread->start();
    auto *server = new Server(m_state);
    server->moveToThread(m_thread);
    m_server = server;
    QMetaObject::invokeMethod(
        server, [server, state = m_state] {
            server->listen(QHostAddress::LocalHost, 0);
            std::lock_guard lock(state->mutex);
            state->port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// Both objects are deleted on the router thread, where they live; m_discovery may still be null.
// The thread is then stopped and joined before it is deleted.
FakeRouter::~FakeRouter()
{
    QMetaObject::invokeMethod(m_server, [server = m_server, discovery = m_discovery] {
            delete discovery;
            delete server;
        }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString FakeRouter::rootDescUrl() const
{
    std::lock_guard lock(m_state->mutex);
    return descriptionUrl(m_state->port);
}

// Returns true at once once started. On failure nothing is kept, so a later call tries again.
// Capturing `started` by reference works because the call blocks until the lambda has run.
bool FakeRouter::answerDiscovery()
{
    if (m_discovery)
        return true;
    bool started = false;
    QMetaObject::invokeMethod(
        m_server, [this, &started] {
            auto *discovery = new Discovery(m_state);
            started = discovery->start();
            if (started)
                m_discovery = discovery;
            else
                delete discovery;
        },
        Qt::BlockingQueuedConnection);
    return started;
}

int FakeRouter::searches() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->searches;
}

int FakeRouter::descriptionFetches() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->descriptionFetches;
}

void FakeRouter::restartOnNewPort()
{
    QMetaObject::invokeMethod(
        m_server, [server = static_cast<QTcpServer *>(m_server), state = m_state] {
            // The placeholder holds the old port while the server listens on port 0, so the system
            // cannot hand the old port back. It is released when the lambda ends.
            const quint16 old = server->serverPort();
            server->close();
            // A new port: listening on any port could give back the old one.
            QTcpServer placeholder;
            placeholder.listen(QHostAddress::LocalHost, old);
            server->listen(QHostAddress::LocalHost, 0);
            std::lock_guard lock(state->mutex);
            state->port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// Closing stops new connections only; connections already accepted are still answered. Becoming
// reachable again listens on the stored port and does nothing if the server is already listening.
void FakeRouter::setReachable(bool reachable)
{
    QMetaObject::invokeMethod(
        m_server, [server = static_cast<QTcpServer *>(m_server), state = m_state, reachable] {
            if (!reachable) {
                server->close();
                return;
            }
            std::lock_guard lock(state->mutex);
            if (!server->isListening())
                server->listen(QHostAddress::LocalHost, state->port);
        },
        Qt::BlockingQueuedConnection);
}

std::vector<FakeRouter::Call> FakeRouter::calls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

// Filters a copy taken under the lock, keeping the order in which calls arrived.
std::vector<FakeRouter::Call> FakeRouter::calls(const QString &action) const
{
    std::vector<Call> found;
    for (const Call &c : calls())
        if (c.action == action)
            found.push_back(c);
    return found;
}

std::vector<FakeRouter::Mapping> FakeRouter::mappings() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->mappings;
}

void FakeRouter::clearCalls()
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.clear();
}

// Removes every mapping with this description, without recording a call.
void FakeRouter::forget(const QString &description)
{
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->mappings, [&](const Mapping &m) { return m.description == description; });
}

// Appends without checking the key, so a duplicate can exist, and at() then finds the first one.
void FakeRouter::addMapping(const Mapping &mapping)
{
    std::lock_guard lock(m_state->mutex);
    m_state->mappings.push_back(mapping);
}

void FakeRouter::setFailing(bool failing)
{
    std::lock_guard lock(m_state->mutex);
    m_state->failing = failing;
}

void FakeRouter::setRefusedPorts(const QStringList &ports)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refusedPorts = ports;
}

void FakeRouter::failListings(int count)
{
    std::lock_guard lock(m_state->mutex);
    m_state->listFailures = count;
}

void FakeRouter::setDelayMs(int ms)
{
    std::lock_guard lock(m_state->mutex);
    m_state->delayMs = ms;
}

} // namespace korvanet::test
