#include "app/ListenStreamRequest.h"

#include "base/Log.h"
#include "encoder/EncodingRun.h"
#include "encoder/Mp3Listeners.h"

namespace korvanet {

void ListenStreamRequest(EncodingRun &encodingRun, const PageRequest &request, QTcpSocket *socket)
{
    if (encodingRun.Command2Enabled()) {
        encodingRun.Command2_Click();
        encodingRun.EnableClientCount();
    }
    Encoder *encoder = encodingRun.encoder();
    if (!encoder || !encoder->IsRunning()) {
        qCInfo(lcWeb).noquote() << "the MP3 stream for" << request.remoteAddress
                                << "is refused: the encoder does not run";
        Mp3Listeners::refuseFull(socket);
        return;
    }
    encoder->addMp3Listener(socket);
}

} // namespace korvanet
