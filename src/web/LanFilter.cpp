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

} // namespace korvanet
