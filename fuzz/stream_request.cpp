// The streaming port's request reader: old players' heads, read tolerantly, arriving
// in pieces.
#include "FuzzSupport.h"

#include "encoder/StreamRequest.h"
#include "http/RequestHead.h"

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArray bytes = bytesOf(data + 1, size - 1);
    RequestHeadEnd end(HeadRules::Tolerant);
    QByteArray received;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        received.append(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at)));
        const RequestHeadEnd::State state = end.update(received);
        if (state == RequestHeadEnd::State::Incomplete)
            continue;
        if (state == RequestHeadEnd::State::Complete) {
            // Searching piece by piece must find the end a search of everything finds.
            require(end.length() == EndOfRequestHead(received), "the head ends where a whole search says");
            const StreamRequest request = ParseStreamRequest(received.left(end.length()));
            require(request.path.size() <= end.length(), "the path lies within the head");
        }
        break;
    }
    return 0;
}
