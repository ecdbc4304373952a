#include "web/UrlDecode.h"

#include "base/ShiftJis.h"

namespace korvanet {
namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// One character as the decoder reads it: a high surrogate takes the next unit
// with it, whatever that is.
qsizetype characterLength(const QString &text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
}

// A character that is one Shift_JIS byte (half-width katakana) passes as that byte;
// double-byte characters are dropped.
void appendOneByteCode(QStringView character, QByteArray &bytes)
{
    const QByteArray code = toShiftJis(character.toString());
    if (code.size() == 1)
        bytes.append(code);
}

} // namespace

// "%hh", "%h" and "+" become bytes, ASCII passes as itself (CP932 keeps ASCII),
// every other character is converted on its own.
int URLDecodeToBytes(const QString &text, QByteArray &bytes)
{
    bytes.clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            const int hi = i + 1 < n ? hexValue(text.at(i + 1)) : -1;
            const int lo = i + 2 < n ? hexValue(text.at(i + 2)) : -1;
            if (hi >= 0 && lo >= 0) {
                bytes.append(char(hi * 16 + lo));
                i += 3;
            } else if (hi >= 0) {
                bytes.append(char(hi));
                i += 2;
            } else {
                bytes.append('%');
                i += 1;
            }
        } else if (c == QLatin1Char('+')) {
            bytes.append(' ');
            ++i;
        } else if (c.unicode() < 0x80) {
            bytes.append(char(c.unicode()));
            ++i;
        } else {
            const qsizetype len = characterLength(text, i);
            appendOneByteCode(QStringView(text).mid(i, len), bytes);
            i += len;
        }
    }
    return int(bytes.size());
}

QString URLDecodeString(const QString &text)
{
    QString result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const bool ascii = text.at(i).unicode() < 0x80;
        qsizetype j = i;
        while (j < n && (text.at(j).unicode() < 0x80) == ascii)
            ++j;
        const QString run = text.mid(i, j - i);
        if (ascii) {
            QByteArray bytes;
            URLDecodeToBytes(run, bytes);
            result += fromShiftJis(bytes);
        } else {
            result += run;
        }
        i = j;
    }
    return result;
}

} // namespace korvanet
