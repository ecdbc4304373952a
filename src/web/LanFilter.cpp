#include "web/LanFilter.h"

#include <QStringList>

namespace korvanet {

bool isServedByLanFilter(const QString &internetOption, const QString &remoteAddress)
{
    if (internetOption != QLatin1String("0"))
        return true;
    const QStringList octets = remoteAddress.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    bool ok = false;
    const int second = octets[1].toInt(&ok);
    if (!ok)
        return false;
    if (octets[0] == QLatin1String("192"))
        return second == 168;
    // The whole second number decides: 172.160.0.1 is not a private address.
    if (octets[0] == QLatin1String("172"))
        return second >= 16 && second <= 31;
    return false;
}

bool isHomeAddress(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        const auto in = [v4](quint32 network, int bits) { return (v4 >> (32 - bits)) == (network >> (32 - bits)); };
        return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16)
               || in(0xA9FE0000, 16);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return address.isLoopback() || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) || (bytes[0] & 0xFE) == 0xFC;
}

} // namespace korvanet
