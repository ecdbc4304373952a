/*
 * Serves the MP3 browser stream. A connection handed to add() starts at once, or, after
 * holdUntilDeviceOpens(), waits in m_waiting until deviceOpened() starts it or refuseWaiting()
 * answers it with a 503. A plain connection's descriptor is taken out of its QTcpSocket and given
 * to the PacketFanout, which then writes the HTTP head and the shared frames itself. An HTTPS
 * connection stays a QSslSocket in m_encrypted, and Qt writes it one frame at a time in
 * addFrame(). count() adds the three groups: this class emits countChanged for waiting and HTTPS
 * listeners and forwards the fan-out's signal for the rest.
 */
#include "encoder/Mp3Listeners.h"

#include "base/Log.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace korvanet {
namespace {

// For the log, where the program's own words are English.
const char *logText(Mp3Refusal refusal)
{
    switch (refusal) {
    case Mp3Refusal::NoDevice:
        return "the capture device is not there";
    case Mp3Refusal::DeviceNotOpened:
        return "the capture device could not be opened";
    case Mp3Refusal::NotStarted:
        return "the broadcast could not start";
    case Mp3Refusal::Full:
        return "every listener place is taken (MaxClientConnections)";
    case Mp3Refusal::Stopped:
        // Stopped, and any value outside the listed enumerators, reaches the return after the
        // switch, so a string is always returned.
        break;
    }
    return "the broadcast was stopped";
}

// Lets a queued answer go out before the socket is freed: disconnectFromHost() closes only once
// pending bytes are written, and the disconnected signal then schedules deletion. With nothing
// pending it can finish before the connection below exists, so the state check deletes the socket
// in that case.
void closeAfterAnswer(QTcpSocket *socket)
{
    socket->disconnectFromHost();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace

// Gives the same reasons as logText(), in the words shown to the browser; Stopped and any unlisted
// value fall through to the last string.
QString Mp3RefusalText(Mp3Refusal refusal)
{
    switch (refusal) {
    case Mp3Refusal::NoDevice:
        return QStringLiteral("デバイスがありません。");
    case Mp3Refusal::DeviceNotOpened:
        return QStringLiteral("デバイスを開けません。");
    case Mp3Refusal::NotStarted:
        return QStringLiteral("放送を開始できません。");
    case Mp3Refusal::Full:
        return QStringLiteral("接続数が上限に達しています。");
    case Mp3Refusal::Stopped:
        break;
    }
    return QStringLiteral("放送が停止されました。");
}

Mp3Listeners::Mp3Listeners(QObject *parent)
    : QObject(parent),
      // Frames less than BurstMs old make the burst.
      m_listeners({.burstMs = BurstMs - 1, .maxBehindMs = 0, .maxBehindBytes = MaxUnsentBytes,
                   .name = QStringLiteral("MP3 listener")})
{
    // The fan-out counts only descriptor-based streams, so its signal is re-emitted with this
    // object's total, which includes waiting and HTTPS listeners.
    connect(&m_listeners, &PacketFanout::countChanged, this, [this] { Q_EMIT countChanged(count()); });
}

Mp3Listeners::~Mp3Listeners()
{
    // A listener still waiting gets a 503 with the Stopped reason before the streams close.
    closeAll();
}

QByteArray Mp3Listeners::responseHead()
{
    // No length: the stream lasts as long as the listener stays.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: audio/mpeg\r\n"
           "Cache-Control: no-cache\r\n"
           "Connection: close\r\n\r\n";
}

QByteArray Mp3Listeners::refusalResponse(Mp3Refusal refusal)
{
    // Content-Length is the byte size of the UTF-8 body including its CRLF, not its character
    // count, since the text is multibyte.
    const QByteArray text = Mp3RefusalText(refusal).toUtf8() + "\r\n";
    return "HTTP/1.1 503 Service Unavailable\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " + QByteArray::number(text.size()) + "\r\n"
           "Cache-Control: no-cache\r\n"
           "Connection: close\r\n\r\n" + text;
}

// Static, so a connection can be refused without any Mp3Listeners; the handler is given the same
// text as the browser before the answer is written.
void Mp3Listeners::refuse(QTcpSocket *socket, Mp3Refusal refusal, const Mp3RefusedHandler &onRefused)
{
    qCInfo(lcEncoder).noquote() << "the MP3 stream for" << PeerText(*socket) << "is refused (503):" << logText(refusal);
    if (onRefused)
        onRefused(Mp3RefusalText(refusal));
    // Cuts every earlier signal connection of the socket, so no former receiver reacts while the
    // 503 goes out.
    socket->disconnect();
    socket->setParent(nullptr); // outlives these listeners until its answer is out
    socket->write(refusalResponse(refusal));
    closeAfterAnswer(socket);
}

void Mp3Listeners::add(QTcpSocket *socket, Mp3RefusedHandler onRefused)
{
    // m_deviceOpen is true unless holdUntilDeviceOpens() was called, so by default every
    // connection streams at once.
    if (m_deviceOpen) {
        startStream(socket);
        return;
    }
    socket->disconnect();
    // The old connections are cut first, so a socket found already gone is deleted with nobody
    // reacting to it.
    if (socket->state() == QAbstractSocket::UnconnectedState) { // left before it was handed over
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    // Reading and discarding keeps the browser's further bytes from piling up in Qt's buffer while
    // it waits.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropWaiting(socket); });
    // Waiting holds a QPointer, which turns null if the socket is deleted elsewhere;
    // deviceOpened() and refuseWaiting() skip such entries.
    m_waiting.push_back({socket, std::move(onRefused)});
    Q_EMIT countChanged(count());
}

void Mp3Listeners::deviceOpened()
{
    m_deviceOpen = true;
    // Emptying m_waiting before any socket starts keeps count() from counting a listener twice in
    // the signals the starts emit, and a listener added meanwhile goes straight to startStream()
    // because m_deviceOpen is already true.
    std::vector<Waiting> waiting;
    waiting.swap(m_waiting);
    for (const Waiting &w : waiting) {
        if (w.socket)
            startStream(w.socket);
    }
}

void Mp3Listeners::refuseWaiting(Mp3Refusal refusal)
{
    std::vector<Waiting> waiting;
    waiting.swap(m_waiting);
    // refuse() gives each socket a null parent, so it outlives this object until its 503 is
    // written; a single countChanged follows all the refusals.
    for (const Waiting &w : waiting) {
        if (w.socket)
            refuse(w.socket, refusal, w.onRefused);
    }
    if (!waiting.empty())
        Q_EMIT countChanged(count());
}

// Runs on a waiting socket's disconnected signal; a socket no longer listed, because it was
// already started or refused, is left alone.
void Mp3Listeners::dropWaiting(QTcpSocket *socket)
{
    const auto gone = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [socket](const Waiting &w) { return w.socket == socket; });
    if (gone == m_waiting.end())
        return;
    m_waiting.erase(gone);
    socket->deleteLater();
    qCInfo(lcEncoder).noquote() << "an MP3 listener left before the capture device opened;" << count()
                                << "MP3 listeners";
    Q_EMIT countChanged(count());
}

void Mp3Listeners::startStream(QTcpSocket *socket)
{
    // The fan-out writes the raw descriptor, which would bypass TLS, so HTTPS sockets stay with
    // Qt.
    if (qobject_cast<QSslSocket *>(socket)) {
        startEncryptedStream(socket);
        return;
    }
    // The peer is read first because takeDescriptor() aborts the QTcpSocket.
    const QString peer = PeerText(*socket);
    socket->disconnect();
    const int fd = PacketFanout::takeDescriptor(*socket);
    socket->deleteLater();
    // A negative descriptor means no copy could be made, and the QTcpSocket is already aborted, so
    // the connection is gone.
    if (fd < 0) {
        qCWarning(lcEncoder).noquote() << "MP3 listener" << peer
                                       << "was closed: no descriptor is free to keep its connection";
        return;
    }
    // The fan-out sends the head, then the frames from its burst start, then live frames.
    m_listeners.add(fd, {responseHead()});
    qCInfo(lcEncoder).noquote() << "MP3 listener" << peer << "connected;" << count() << "MP3 listeners";
}

void Mp3Listeners::startEncryptedStream(QTcpSocket *socket)
{
    socket->disconnect();
    // A socket that left, or was never connected, is deleted without an answer.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropEncrypted(socket, "left"); });
    // Only the head is queued now; frames start with the next addFrame(), so an HTTPS listener
    // gets no burst.
    socket->write(responseHead());
    m_encrypted.emplace_back(socket);
    qCInfo(lcEncoder).noquote() << "MP3 listener" << PeerText(*socket) << "connected over HTTPS;" << count()
                                << "MP3 listeners";
    Q_EMIT countChanged(count());
}

void Mp3Listeners::dropEncrypted(QTcpSocket *socket, const char *why)
{
    // A socket missing from the list was already dropped, so a second call does nothing.
    const auto gone = std::find(m_encrypted.begin(), m_encrypted.end(), socket);
    if (gone == m_encrypted.end())
        return;
    m_encrypted.erase(gone);
    // Cutting this object's connections first keeps abort() from reaching the disconnected lambda
    // and calling dropEncrypted() again.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    qCInfo(lcEncoder).noquote() << "an MP3 listener over HTTPS" << why << ";" << count() << "MP3 listeners";
    Q_EMIT countChanged(count());
}

void Mp3Listeners::addFrame(const StreamPage &frame)
{
    // Iterates a copy because dropEncrypted() erases from m_encrypted inside the loop.
    for (const QPointer<QTcpSocket> &socket : std::vector(m_encrypted)) {
        if (!socket)
            continue;
        // With MaxUnsentBytes = 262144, a socket with 262145 bytes still queued in Qt is dropped,
        // while one with exactly 262144 is still given this frame.
        if (socket->bytesToWrite() > MaxUnsentBytes)
            dropEncrypted(socket, "fell too far behind and was dropped");
        else
            socket->write(*frame.bytes);
    }
    // A new MP3 encode counts from zero again: what was kept belongs to the last one.
    if (m_lastFrameMs && frame.timeMs < *m_lastFrameMs)
        m_listeners.restartBurst();
    m_lastFrameMs = frame.timeMs;
    m_listeners.addPacket(frame);
}

void Mp3Listeners::closeAll()
{
    refuseWaiting(Mp3Refusal::Stopped);
    // Read after the waiting listeners are refused, so the final signal is sent only if some
    // stream remained.
    const bool any = count() > 0;
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_encrypted, {}))
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    m_listeners.closeAll();
    // Reset so the first frame of the next encode is not compared with a time from this one.
    m_lastFrameMs.reset();
    if (any)
        Q_EMIT countChanged(0);
}

} // namespace korvanet
