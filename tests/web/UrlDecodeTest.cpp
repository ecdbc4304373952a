#include "base/ShiftJis.h"
#include "web/UrlDecode.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace korvanet;

namespace {

TEST(URLDecodeToBytes, Table)
{
    const struct { QString text; QByteArray bytes; } cases[] = {
        {QStringLiteral("a+b"), "a b"},
        {QStringLiteral("%41%4a%4A"), "AJJ"},
        {QStringLiteral("%4g"), QByteArray("\x04g", 2)},
        {QStringLiteral("%g1"), "%g1"},
        {QStringLiteral("x%4"), QByteArray("x\x04", 2)},
        {QStringLiteral("x%z"), "x%z"},
        {QStringLiteral("x%"), "x%"},
        {QStringLiteral("%93%8C"), "\x93\x8C"},
        {QStringLiteral("a東b"), "ab"},        // double-byte characters are dropped
        {QStringLiteral("ｱ"), "\xB1"},          // half-width katakana is one byte
        {QString(), QByteArray()},
    };
    for (const auto &c : cases) {
        QByteArray bytes = "stale";
        EXPECT_EQ(URLDecodeToBytes(c.text, bytes), c.bytes.size()) << c.text.toStdString();
        EXPECT_EQ(bytes, c.bytes) << c.text.toStdString();
    }
}

TEST(URLDecodeString, Table)
{
    const struct { QString text; QString decoded; } cases[] = {
        {QStringLiteral("%93%8C%8B%9E+FM"), QStringLiteral("東京 FM")},
        {QStringLiteral("東京+%46M"), QStringLiteral("東京 FM")},
        {QStringLiteral("a%2Bb東京c%20d"), QStringLiteral("a+b東京c d")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(URLDecodeString(c.text), c.decoded) << c.text.toStdString();
}

// The decoding as first written: one conversion per character. The decoder must
// give the same bytes for any text.
QByteArray decodedCharByChar(const QString &text)
{
    QByteArray bytes;
    URLDecodeToBytes(text, bytes);
    return bytes;
}

QByteArray referenceDecode(const QString &text)
{
    QByteArray bytes;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        const auto hex = [&](qsizetype at) {
            return at < n && isxdigit(text.at(at).unicode()) && text.at(at).unicode() < 0x80
                ? QByteArray(1, char(text.at(at).unicode())).toInt(nullptr, 16) : -1;
        };
        if (c == QLatin1Char('%')) {
            const int hi = hex(i + 1);
            const int lo = hex(i + 2);
            if (hi >= 0 && lo >= 0) { bytes.append(char(hi * 16 + lo)); i += 3; }
            else if (hi >= 0) { bytes.append(char(hi)); i += 2; }
            else { bytes.append('%'); i += 1; }
        } else if (c == QLatin1Char('+')) {
            bytes.append(' ');
            ++i;
        } else {
            const qsizetype len = c.isHighSurrogate() && i + 1 < n ? 2 : 1;
            const QByteArray code = toShiftJis(text.mid(i, len));
            if (code.size() == 1)
                bytes.append(code);
            i += len;
        }
    }
    return bytes;
}

TEST(URLDecodeToBytes, SameBytesAsOneConversionPerCharacter)
{
    QString every;
    for (char32_t u = 0; u < 0x10000; ++u)
        every += QChar(char16_t(u)); // lone surrogates included
    const auto units = [](std::initializer_list<char16_t> list) {
        return QString(reinterpret_cast<const QChar *>(std::data(list)), qsizetype(list.size()));
    };
    const QString tricky[] = {
        every,
        units({u'a', 0xD800, u'A', u'b', 0xD800, u'\n', u'c', 0xD800, u'%', u'4', u'1', 0xD800}),
        units({0xDC00, u'x', 0xD800, 0xD800, 0xDC00, u'y', u'\n', u'\n', u'%', 0xD83D, 0xDE00}),
        QStringLiteral("\U000E0001\U0001F600ｱ東\\~\n%4") + units({0xD800}),
        QStringLiteral("%93%8C+FM\u00A5\u203E\u00A0\u0080ﾟ"),
    };
    for (const QString &text : tricky)
        EXPECT_EQ(decodedCharByChar(text), referenceDecode(text)) << text.size();

    QString mixed;
    auto *random = QRandomGenerator::global();
    const char16_t pool[] = {u'%', u'+', u'4', u'a', u'G', u'\n', u'ｱ', u'東', u'\u00A5',
                             0xD800, 0xDC00, 0xD83D, 0xDE00, u'\u2460', u'z'};
    for (int i = 0; i < 20000; ++i)
        mixed += QChar(pool[random->bounded(int(std::size(pool)))]);
    EXPECT_EQ(decodedCharByChar(mixed), referenceDecode(mixed));
}

} // namespace
