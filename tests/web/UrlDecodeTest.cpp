#include "settings/ShiftJis.h"
#include "web/UrlDecode.h"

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

} // namespace
