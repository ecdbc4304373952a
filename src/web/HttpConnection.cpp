#include "web/HttpConnection.h"

#include "base/AddressText.h"
#include "base/Log.h"
#include "web/FileSender.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace korvanet {

HttpConnection::HttpConnection(QTcpSocket *socket, int slot, QString remoteAddress,
                               std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent), m_socket(socket), m_slot(slot), m_remoteAddress(std::move(remoteAddress))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(ReadAheadBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, &HttpConnection::onRequestTimeout);
    m_requestTimer.start(requestTimeout);
}

HttpConnection::~HttpConnection() = default;

qsizetype HttpConnection::incompleteBytes() const
{
    return waitingForRequest() && !m_complete ? m_request.bytes().size() : 0;
}

void HttpConnection::onReadyRead()
{
    // Nothing is read while the head is checked, and one request per connection:
    // what follows it is not read either.
    if (m_stage != Stage::Head && m_stage != Stage::Body)
        return;
    const QByteArray piece = m_socket->peek(m_socket->bytesAvailable());
    const Collected collected = m_request.add(piece);
    if (collected == Collected::TooLarge) {
        qCInfo(lcWeb).noquote() << QStringLiteral(
            "closed the connection of %1 (slot %2): its request is larger than the server takes "
            "(head up to %3 bytes, body up to %4 bytes)")
            .arg(m_remoteAddress).arg(m_slot).arg(MaxHeadBytes).arg(MaxBodyBytes);
        m_request = {};
        abort();
        return;
    }
    m_complete = collected == Collected::Complete;
    const bool headArrived = m_stage == Stage::Head && m_request.headLength() >= 0;
    if (!m_complete && !headArrived) {
        m_socket->skip(piece.size());
        Q_EMIT requestGrew(this);
        return;
    }
    stopReading(piece.size());
    if (!headArrived) {
        finish();
        return;
    }
    m_stage = Stage::Check;
    if (!m_complete) {
        Q_EMIT requestGrew(this);
        if (m_closed)
            return;
    }
    m_head = parsed(m_request.bytes().first(m_request.headLength()));
    Q_EMIT headReady(this, m_head);
}

void HttpConnection::stopReading(qsizetype piece)
{
    // The socket must read nothing more, whether the request is complete or its head
    // is being checked: Qt ends the whole connection when it reads the client's end of
    // sending, and a client may end it right after its request (a half-close) and still
    // wait for the answer. The last piece stays in the socket's buffer, and a buffer
    // capped at its size keeps Qt from reading on.
    m_lastPiece = piece;
    m_socket->setReadBufferSize(piece);
}

void HttpConnection::readBody()
{
    if (m_closed || m_stage != Stage::Check)
        return;
    if (m_complete) {
        finish();
        return;
    }
    m_stage = Stage::Body;
    m_socket->skip(std::exchange(m_lastPiece, 0)); // collected already
    // Qt turns reading back on only when the limit changes.
    m_socket->setReadBufferSize(ReadAheadBytes + 1);
    m_socket->setReadBufferSize(ReadAheadBytes);
}

void HttpConnection::finish()
{
    // From here on a file answer is governed by the stall time-out.
    m_requestTimer.stop();
    m_stage = Stage::Answer;
    // Only a body needs reading again.
    const HttpRequest request = m_request.bytes().size() == m_request.headLength()
        ? std::move(m_head) : parsed(m_request.bytes());
    m_head = {};
    m_request = {};
    Q_EMIT requestReady(this, request);
}

bool HttpConnection::overTls() const
{
    return qobject_cast<const QSslSocket *>(m_socket) != nullptr;
}

HttpRequest HttpConnection::parsed(const QByteArray &bytes) const
{
    HttpRequest request = parseRequest(bytes, overTls() ? QLatin1StringView("https") : QLatin1StringView("http"));
    if (request.host.isEmpty())
        request.host = localHost();
    return request;
}

QString HttpConnection::localHost() const
{
    const QString text = addressText(m_socket->localAddress());
    // An IPv6 address goes in brackets, as in a Host value.
    const QString name = text.contains(QLatin1Char(':')) ? QLatin1Char('[') + text + QLatin1Char(']') : text;
    return name + QLatin1Char(':') + QString::number(m_socket->localPort());
}

void HttpConnection::setRequestTimeout(std::chrono::milliseconds timeout)
{
    if (m_requestTimer.isActive())
        m_requestTimer.start(timeout);
}

void HttpConnection::onRequestTimeout()
{
    qCInfo(lcWeb).noquote() << QStringLiteral(
        "closed the connection of %1 (slot %2): no complete request within %3 s after it "
        "connected (%4 bytes received)")
        .arg(m_remoteAddress).arg(m_slot).arg(m_requestTimer.intervalAsDuration().count() / 1000.0)
        .arg(m_request.bytes().size());
    m_request = {};
    abort();
}

void HttpConnection::send(const QByteArray &bytes)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

void HttpConnection::respondAndClose(const QByteArray &response)
{
    send(response);
    // Into the kernel now, so the close needs no further turn of the event loop; Qt
    // writes out whatever is left before it closes.
    m_socket->flush();
    m_socket->disconnectFromHost();
}

void HttpConnection::sendFile(const QByteArray &head, std::unique_ptr<QFile> file, qint64 offset,
                              qint64 end, std::chrono::milliseconds stallTimeout)
{
    const QString fileName = file ? file->fileName() : QString();
    m_sender = new FileSender(m_socket, this);
    connect(m_sender, &FileSender::chunkSent, this,
            [this](qint64 at, qint64 bytes) { Q_EMIT chunkSent(m_slot, at, bytes); });
    connect(m_sender, &FileSender::finished, this, [this] { m_socket->disconnectFromHost(); });
    connect(m_sender, &FileSender::stalled, this, [this] {
        Q_EMIT transferStalled(m_slot);
        abort();
    });
    if (!m_sender->start(head, std::move(file), offset, end, stallTimeout)) {
        qCInfo(lcWeb).noquote() << QStringLiteral("could not read %1 for %2; the connection is closed")
                                       .arg(fileName, m_remoteAddress);
        abort();
    }
}

void HttpConnection::abort()
{
    if (m_closed)
        return;
    m_socket->abort();
    onDisconnected();
}

QTcpSocket *HttpConnection::takeSocket()
{
    m_socket->disconnect(this);
    m_socket->setParent(nullptr);
    m_socket->readAll(); // the request, only peeked at so far
    onDisconnected();
    return m_socket;
}

void HttpConnection::onDisconnected()
{
    if (m_closed)
        return;
    m_closed = true;
    m_requestTimer.stop();
    Q_EMIT closed(m_slot);
    deleteLater();
}

} // namespace korvanet
