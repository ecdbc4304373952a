/*
 * Serves a request for the MP3 stream. It first starts the broadcast through the control page's
 * command when that command is enabled. It then hands the socket to the encoder as a listener, or
 * refuses it when there is no encoder. The refusal text it keeps is cleared by the next request or
 * by a successful broadcast start.
 */
#include "app/ListenStreamRequest.h"

#include "app/EncodingRun.h"
#include "encoder/Mp3Listeners.h"

#include <QPointer>

namespace korvanet {

ListenStream::ListenStream(EncodingRun &encodingRun, QObject *parent)
    : QObject(parent), m_encodingRun(encodingRun)
{
    connect(&m_encodingRun, &EncodingRun::startFinished, this, [this](bool ok) {
        if (ok)
            m_refusal.clear();
    });
}

void ListenStream::serve(QTcpSocket *socket)
{
    m_refusal.clear();
    if (m_encodingRun.Command2Enabled()) {
        m_encodingRun.Command2_Click();
        m_encodingRun.EnableClientCount();
    }
    // The encoder answers: at once, or once its capture device has opened or failed.
    const auto remember = [self = QPointer(this)](const QString &reason) {
        // The encoder may answer after this object is gone; the QPointer turns that late answer
        // into a no-op.
        if (self)
            self->m_refusal = reason;
    };
    Encoder *encoder = m_encodingRun.encoder();
    if (!encoder) {
        Mp3Listeners::refuse(socket, Mp3Refusal::NotStarted, remember);
        return;
    }
    encoder->addMp3Listener(socket, remember);
}

} // namespace korvanet
