#include "web/UrlDecode.h"

#include "settings/ShiftJis.h"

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

} // namespace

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
            continue;
        }
        if (c == QLatin1Char('+')) {
            bytes.append(' ');
            ++i;
            continue;
        }
        // One code point at a time, so a surrogate pair is one character.
        const qsizetype len = c.isHighSurrogate() && i + 1 < n ? 2 : 1;
        const QByteArray code = toShiftJis(text.mid(i, len));
        if (code.size() == 1)
            bytes.append(code);
        i += len;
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
