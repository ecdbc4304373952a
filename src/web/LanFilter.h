#pragma once

#include <QString>

namespace korvanet {

// The LAN-only filter: with "Options"/"Internet" exactly "0" only 192.168.x.x and
// 172.16.x.x to 172.31.x.x clients are served; any other value serves everybody.
bool isServedByLanFilter(const QString &internetOption, const QString &remoteAddress);

} // namespace korvanet
