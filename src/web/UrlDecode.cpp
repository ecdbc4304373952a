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

// One character as the decoder reads it: a high surrogate takes the next unit
// with it, whatever that is.
qsizetype characterLength(const QString &text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
}

// Whole code points only; a lone surrogate is converted on its own (rare).
bool isWellFormed(QStringView character)
{
    if (character.size() == 2)
        return character.at(1).isLowSurrogate();
    return !character.at(0).isSurrogate();
}

// Walks the text: "%hh", "%h" and "+" become bytes, ASCII passes as itself
// (CP932 keeps ASCII), and every other character goes to `other`.
template <typename Other>
void walk(const QString &text, QByteArray &bytes, Other other)
{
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
            other(QStringView(text).mid(i, len));
            i += len;
        }
    }
}

// Converting character by character opened one converter per character (slow on
// large bodies), so the non-ASCII characters are converted in one go, separated by
// line feeds: CP932 never uses 0x0A inside a non-ASCII character's code.
class OneByteCodes
{
public:
    explicit OneByteCodes(const QString &text)
    {
        QString joined;
        QByteArray ignored;
        walk(text, ignored, [&](QStringView character) {
            if (isWellFormed(character)) {
                joined += character;
                joined += QLatin1Char('\n');
            }
        });
        m_codes = toShiftJis(joined);
    }

    // Appends the character's code when it is one byte; double-byte ones are dropped.
    void append(QStringView character, QByteArray &bytes)
    {
        if (!isWellFormed(character)) {
            const QByteArray code = toShiftJis(character.toString());
            if (code.size() == 1)
                bytes.append(code);
            return;
        }
        qsizetype end = m_codes.indexOf('\n', m_next);
        if (end < 0)
            end = m_codes.size();
        if (end - m_next == 1)
            bytes.append(m_codes.at(m_next));
        m_next = end + 1;
    }

private:
    QByteArray m_codes;
    qsizetype m_next = 0;
};

} // namespace

int URLDecodeToBytes(const QString &text, QByteArray &bytes)
{
    bytes.clear();
    OneByteCodes codes(text);
    walk(text, bytes, [&](QStringView character) { codes.append(character, bytes); });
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
