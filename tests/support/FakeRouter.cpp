#include "FakeRouter.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>

namespace korvanet::test {

struct FakeRouter::State
{
    mutable std::mutex mutex;
    std::vector<Call> calls;
    std::vector<Mapping> mappings;
    bool failing = false;
    QStringList refusedPorts;
    int listFailures = 0;
    int delayMs = 0;
};

namespace {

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
    "</service></serviceList></device></deviceList></device></deviceList></device></root>\r\n";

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

QByteArray soapAnswer(const QString &action, const QList<QPair<QString, QString>> &out = {})
{
    QByteArray args;
    for (const auto &[name, value] : out)
        args += "<" + name.toUtf8() + ">" + value.toUtf8() + "</" + name.toUtf8() + ">";
    return httpAnswer(200, envelope("<u:" + action.toUtf8() + "Response xmlns:u=\"" + ServiceType + "\">" + args
                                    + "</u:" + action.toUtf8() + "Response>"));
}

QByteArray soapError(int code, const char *text)
{
    return httpAnswer(500, envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                                    "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>"
                                    + QByteArray::number(code) + "</errorCode><errorDescription>" + text
                                    + "</errorDescription></UPnPError></detail></s:Fault>"));
}

QByteArray answerAction(FakeRouter::State &state, const FakeRouter::Call &call)
{
    if (state.failing)
        return soapError(501, "Action Failed");
    auto &mappings = state.mappings;
    const auto arg = [&call](const char *name) { return call.args.value(QLatin1String(name)); };
    const auto at = [&](const QString &port, const QString &protocol) {
        return std::find_if(mappings.begin(), mappings.end(), [&](const FakeRouter::Mapping &m) {
            return m.externalPort == port && m.protocol == protocol;
        });
    };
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
    if (call.action == QLatin1String("DeletePortMapping")) {
        const auto existing = at(arg("NewExternalPort"), arg("NewProtocol"));
        if (existing == mappings.end())
            return soapError(714, "NoSuchEntryInArray");
        mappings.erase(existing);
        return soapAnswer(call.action);
    }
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
    return soapError(401, "Invalid Action");
}

// One request, whole: its head and its body.
struct Request
{
    QByteArray head;
    QByteArray body;
};

std::optional<Request> completeRequest(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QByteArray head = buffer.left(end);
    static const QRegularExpression lengthLine(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
    const auto match = lengthLine.match(QString::fromLatin1(head));
    const qsizetype length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    return Request{head, buffer.mid(end + 4, length)};
}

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

QByteArray answer(FakeRouter::State &state, const Request &request)
{
    std::lock_guard lock(state.mutex);
    if (request.head.startsWith("GET "))
        return request.head.startsWith("GET /rootDesc.xml ") ? httpAnswer(200, RootDescription)
                                                               : httpAnswer(404, {});
    const FakeRouter::Call call = parseCall(request);
    state.calls.push_back(call);
    return answerAction(state, call);
}

// Lives on the router's thread.
class Server : public QTcpServer
{
public:
    explicit Server(std::shared_ptr<FakeRouter::State> state) : m_state(std::move(state))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer = QByteArray()]() mutable {
            buffer += socket->readAll();
            const std::optional<Request> request = completeRequest(buffer);
            if (!request)
                return;
            buffer.clear();
            const QByteArray reply = answer(*m_state, *request);
            int delay = 0;
            {
                std::lock_guard lock(m_state->mutex);
                delay = m_state->delayMs;
            }
            QTimer::singleShot(delay, socket, [socket, reply] {
                socket->write(reply);
                socket->disconnectFromHost();
            });
        });
    }

    std::shared_ptr<FakeRouter::State> m_state;
};

} // namespace

FakeRouter::FakeRouter() : m_state(std::make_shared<State>()), m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("fake router"));
    m_thread->start();
    auto *server = new Server(m_state);
    server->moveToThread(m_thread);
    m_server = server;
    QMetaObject::invokeMethod(
        server, [server, this] {
            server->listen(QHostAddress::LocalHost, 0);
            m_port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

FakeRouter::~FakeRouter()
{
    QMetaObject::invokeMethod(m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString FakeRouter::rootDescUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/rootDesc.xml").arg(m_port);
}

std::vector<FakeRouter::Call> FakeRouter::calls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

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

void FakeRouter::forget(const QString &description)
{
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->mappings, [&](const Mapping &m) { return m.description == description; });
}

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
