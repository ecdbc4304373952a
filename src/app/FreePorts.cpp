/*
 * Tries to listen on each port in turn; each probe closes at once, so a listed port may be taken
 * later.
 */
#include "app/FreePorts.h"

#include <QTcpServer>

namespace korvanet {

QStringList probeFreePorts(quint16 first, int count)
{
    QStringList free;
    for (int i = 0; i < count; ++i) {
        const quint16 port = quint16(first + i);
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            free << QString::number(port);
    }
    return free;
}

} // namespace korvanet
