#pragma once

#include <QStringList>

namespace korvanet {

// The ports of 3031 … 3130 on which a listening socket can be opened now, ascending.
QStringList probeFreePorts(quint16 first = 3031, int count = 100);

} // namespace korvanet
