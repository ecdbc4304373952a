// URL decoding and the form-parameter rule, on text as the wire gives it (Shift_JIS)
// and as raw UTF-16 with lone surrogates.
#include "FuzzSupport.h"

#include "base/ShiftJis.h"
#include "web/PageRoute.h"
#include "web/UrlDecode.h"

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = bytesOf(data + 1, size - 1);
    const QString text = (data[0] & 1)
        ? QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2)
        : fromShiftJis(bytes);

    QByteArray decoded("stale");
    const int count = URLDecodeToBytes(text, decoded);
    require(count == decoded.size(), "the byte count is the decoded size");
    require(decoded.size() <= text.size(), "decoding never grows the text");
    URLDecodeString(text);

    // A path and, after the first line end, a POST body.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString path = lineEnd < 0 ? text : text.left(lineEnd);
    const QString body = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
    const PageRoute route = routePageRequest(path, body);
    require(route.path.size() >= 4, "a route names a file");
    for (const PageField &field : pageFields(route.rawParameters)) {
        const QString value = pageParameter(route.parameters, field.name);
        require(!value.contains(QLatin1Char('&')), "a parameter value ends at the next field");
    }
    return 0;
}
