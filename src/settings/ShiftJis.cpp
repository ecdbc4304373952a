#include "settings/ShiftJis.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace korvanet {
namespace {

struct IconvCloser
{
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openConverter(const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return IconvHandle(cd);
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
int utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Runs iconv over `input`; on a sequence it cannot convert it emits `substitute`
// and skips `skip(byte)` input bytes.
template <typename Skip>
QByteArray convert(iconv_t cd, QByteArray input, const QByteArray &substitute, Skip skip)
{
    QByteArray output;
    output.reserve(input.size() * 2 + 8);
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    char buffer[1024];
    while (inLeft > 0) {
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer, qsizetype(out - buffer));
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut at the end): substitute and go on.
        output.append(substitute);
        const size_t n = std::min(inLeft, size_t(skip(static_cast<unsigned char>(*in))));
        in += n;
        inLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return output;
}

} // namespace

QByteArray toShiftJis(const QString &text)
{
    if (text.isEmpty())
        return {};
    const IconvHandle cd = openConverter("CP932", "UTF-8");
    if (!cd)
        return text.toLatin1();
    return convert(static_cast<iconv_t>(cd.get()), text.toUtf8(), QByteArrayLiteral("?"),
                   utf8SequenceLength);
}

QString fromShiftJis(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const IconvHandle cd = openConverter("UTF-8", "CP932");
    if (!cd)
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(convert(static_cast<iconv_t>(cd.get()), bytes,
                                     QByteArrayLiteral("\xEF\xBF\xBD"),
                                     [](unsigned char) { return 1; }));
}

} // namespace korvanet
