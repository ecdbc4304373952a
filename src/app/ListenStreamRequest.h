#pragma once

#include "web/PageDispatcher.h"

#include <QString>

class QTcpSocket;

namespace korvanet {

class EncodingRun;

// The file name of the browser's live MP3 stream on the web port.
inline const QString ListenStreamName = QStringLiteral("listen.mp3");

// "listen.mp3": starts the broadcast on demand as the control page does, then hands
// the connection to the encoder as an MP3 listener (503 when it cannot take one).
// Main thread.
void ListenStreamRequest(EncodingRun &encodingRun, const PageRequest &request, QTcpSocket *socket);

} // namespace korvanet
