// The web port's request reader: the bytes arrive in pieces, are collected until the
// request is complete and are then read as a request and a page route.
#include "FuzzSupport.h"

#include "http/RequestHead.h"
#include "web/HttpRequest.h"
#include "web/PageRoute.h"
#include "web/RequestSite.h"

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte is the size of the pieces, so that a head may be cut anywhere.
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArray bytes = bytesOf(data + 1, size - 1);
    RequestCollector collector;
    Collected state = Collected::Incomplete;
    for (qsizetype at = 0; at < bytes.size() && state == Collected::Incomplete; at += piece)
        state = collector.add(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at)));
    require(collector.headReads() <= 1, "the head is read once");
    if (state != Collected::Complete)
        return 0;
    require(requestHeadLength(collector.bytes(), HeadRules::Strict) >= 0, "a complete request has a head");

    const HttpRequest request = parseRequest(collector.bytes());
    require(request.host.isEmpty() || isHostValue(request.host), "the host is a host value");
    require(request.otherSite.size() <= MaxSiteText, "another site's name is short");
    for (const QChar c : request.otherSite)
        require(c >= u' ' && c < QChar(0x7f), "another site's name is printable ASCII");
    if (request.range) {
        const qint64 offset = startOffset(request.range, 4096);
        require(offset >= 0, "a range starts at or after the file's start");
    }
    const PageRoute route = routePageRequest(request.path, request.postData);
    for (const PageField &field : pageFields(route.rawParameters))
        pageParameter(route.parameters, field.name);
    return 0;
}
