#include "base/ShiftJis.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace korvanet {
namespace {

// One iconv descriptor for one direction. Opening one costs far more than a short
// conversion, and descriptors cannot be shared between threads, so each thread keeps
// its own (see converter()).
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    ~Converter()
    {
        if (isOpen())
            iconv_close(m_cd);
    }

    bool isOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Back to the initial shift state, so nothing of an earlier use leaks into this one.
    iconv_t reset() const
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

const Converter &toShiftJisConverter()
{
    thread_local const Converter converter("CP932", "UTF-8");
    return converter;
}

const Converter &fromShiftJisConverter()
{
    thread_local const Converter converter("UTF-8", "CP932");
    return converter;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
int utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Runs iconv over `input`, appending to `output`; on a sequence it cannot convert it
// emits `substitute` and skips `skip(byte)` input bytes.
template <typename Skip>
void convert(const Converter &converter, QByteArray input, const QByteArray &substitute, Skip skip,
             QByteArray &output)
{
    const iconv_t cd = converter.reset();
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    while (inLeft > 0) {
        // Written straight into the output, with room for two bytes per byte in; a
        // longer result (half-width kana to UTF-8) goes round again.
        const qsizetype start = output.size();
        output.resize(start + qsizetype(inLeft) * 2 + 8);
        char *out = output.data() + start;
        size_t outLeft = size_t(output.size() - start);
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.resize(out - output.constData());
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut at the end): substitute and go on.
        output.append(substitute);
        const size_t n = std::min(inLeft, size_t(skip(static_cast<unsigned char>(*in))));
        in += n;
        inLeft -= n;
        converter.reset();
    }
}

} // namespace

QByteArray toShiftJis(const QString &text)
{
    if (text.isEmpty())
        return {};
    const Converter &converter = toShiftJisConverter();
    if (!converter.isOpen())
        return text.toLatin1();
    // ASCII is the same in CP932 and the encoding keeps no state between characters,
    // so ASCII stretches are copied and only the others go through the converter.
    QByteArray out;
    out.reserve(text.size() + 16);
    const QChar *const begin = text.constData();
    const QChar *const end = begin + text.size();
    const auto ascii = [](QChar c) { return c.unicode() < 0x80; };
    for (const QChar *at = begin; at < end;) {
        const QChar *run = std::find_if_not(at, end, ascii);
        if (run > at) {
            const qsizetype start = out.size();
            out.resize(start + (run - at));
            std::transform(at, run, out.data() + start, [](QChar c) { return char(c.unicode()); });
            at = run;
        }
        run = std::find_if(at, end, ascii);
        if (run > at)
            convert(converter, QStringView(at, run).toUtf8(), QByteArrayLiteral("?"), utf8SequenceLength, out);
        at = run;
    }
    return out;
}

QString fromShiftJis(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const Converter &converter = fromShiftJisConverter();
    if (!converter.isOpen())
        return QString::fromLatin1(bytes);
    // A byte below 0x80 may be the second of a pair, so only all-ASCII text is copied.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QByteArray utf8;
    utf8.reserve(bytes.size() * 2 + 8);
    convert(converter, bytes, QByteArrayLiteral("\xEF\xBF\xBD"), [](unsigned char) { return 1; }, utf8);
    return QString::fromUtf8(utf8);
}

} // namespace korvanet
