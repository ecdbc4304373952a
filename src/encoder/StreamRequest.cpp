#include "encoder/StreamRequest.h"

#include "http/RequestHead.h"

#include <algorithm>

namespace korvanet {

qsizetype EndOfRequestHead(const QByteArray &bytes)
{
    return requestHeadLength(bytes, HeadRules::Tolerant);
}

StreamRequest ParseStreamRequest(const QByteArray &head)
{
    const RequestHead lines(head, HeadRules::Tolerant);
    StreamRequest request;
    // The second space-separated field of the request line; value(1) yields an empty path when the
    // line has no space.
    request.path = lines.requestLine().split(' ').value(1);
    const auto nsPlayer = [](const QByteArray &agent) { return agent.startsWith("NSPlayer"); };
    const auto play = [](const QByteArray &pragma) { return pragma.contains("xPlayStrm=1"); };
    // xPlayStrm=1 wins: an NSPlayer request with it is MmsPlay, one without it is MmsDescribe, and
    // anything else stays Plain.
    if (std::ranges::any_of(lines.values("pragma"), play))
        request.kind = StreamRequest::Kind::MmsPlay;
    else if (std::ranges::any_of(lines.values("user-agent"), nsPlayer))
        request.kind = StreamRequest::Kind::MmsDescribe;
    return request;
}

} // namespace korvanet
