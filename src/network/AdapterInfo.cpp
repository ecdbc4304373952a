/*
 * Reads the machine's IPv4 addresses from Qt's interface list and chooses among them by text
 * alone. interfaceFirstAddresses and addressTable build two differently shaped lists from the
 * interfaces that are up and running. GetLanAddress and GetTableAddress pick one address from such
 * a list, and their overloads without arguments build the list themselves. isPrivateCandidate
 * judges an address by its leading characters without parsing it.
 */
#include "network/AdapterInfo.h"

#include <QNetworkInterface>

namespace korvanet {
namespace {

QList<QHostAddress> ipv4Of(const QNetworkInterface &interface)
{
    QList<QHostAddress> addresses;
    for (const QNetworkAddressEntry &entry : interface.addressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            addresses << entry.ip();
    return addresses;
}

// An interface counts only when Qt reports it both up and running.
bool isUp(const QNetworkInterface &interface)
{
    return interface.flags().testFlag(QNetworkInterface::IsUp)
        && interface.flags().testFlag(QNetworkInterface::IsRunning);
}

} // namespace

QStringList interfaceFirstAddresses()
{
    QStringList first;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!isUp(interface) || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QList<QHostAddress> addresses = ipv4Of(interface);
        if (!addresses.isEmpty())
            first << addresses.front().toString();
    }
    return first;
}

QStringList addressTable()
{
    QStringList table;
    QStringList others;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!isUp(interface))
            continue;
        const bool loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        // Loopback addresses go to the front of the table and all others follow, each group in
        // interface order.
        for (const QHostAddress &address : ipv4Of(interface))
            (loopback ? table : others) << address.toString();
    }
    return table + others;
}

QString GetLanAddress(const QStringList &firstAddresses)
{
    for (const QString &address : firstAddresses)
        if (address.startsWith(QLatin1String("192")) || address.startsWith(QLatin1String("172")))
            return address;
    return QStringLiteral("Failed");
}

QString GetLanAddress()
{
    return GetLanAddress(interfaceFirstAddresses());
}

QString GetTableAddress(const QStringList &table)
{
    if (table.isEmpty())
        return {};
    QString choice = table.value(0);
    if (choice == QLatin1String("127.0.0.1") || choice == QLatin1String("0.0.0.0"))
        choice = table.value(1);
    for (const QString &address : table) {
        if (address.startsWith(QLatin1String("127")) || address.startsWith(QLatin1String("169"))
            || address.startsWith(QLatin1String("192")) || address == QLatin1String("0.0.0.0"))
            continue;
        choice = address;
    }
    return choice;
}

QString GetTableAddress()
{
    return GetTableAddress(addressTable());
}

bool isPrivateCandidate(const QString &address)
{
    if (address.isEmpty() || address == QLatin1String("0.0.0.0"))
        return true;
    if (address.startsWith(QLatin1String("192.168")))
        return true;
    const QString first3 = address.left(3);
    if (first3 == QLatin1String("127") || first3 == QLatin1String("169"))
        return true;
    const QString first6 = address.left(6);
    return first6 >= QLatin1String("172.16") && first6 <= QLatin1String("172.31");
}

} // namespace korvanet
