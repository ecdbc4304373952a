#include "app/StartupDecisions.h"

#include "app/Captions.h"

namespace korvanet {

QString chooseAudioDevice(const QStringList &devices, const QString &stored,
                          const QString &osVersion, const QString &fallback)
{
    if (!stored.isEmpty())
        return stored;
    QString choice = fallback;
    // Case-sensitive, and the last matching entry wins.
    for (const QString &device : devices) {
        if (osVersion == QLatin1String("VISTA")) {
            if (device.contains(QLatin1String("RadioSHARK")))
                choice = device;
            continue;
        }
        if (device.contains(QLatin1String("RadioSHARK")))
            choice = QStringLiteral("RadioSHARK");
        if (device.contains(QLatin1String("radioSHARK")))
            choice = QStringLiteral("radioSHARK");
    }
    return choice;
}

ReceiverModel chooseModel(const QString &version, const QString &audioDevice)
{
    if (version.isEmpty())
        return audioDevice == QLatin1String("RadioSHARK") ? ReceiverModel::Shark : ReceiverModel::Shark2;
    // An unknown value shows the initial selection.
    return receiverModel(version).value_or(ReceiverModel::Shark);
}

QString addressLabel(const QString &address, const QString &webPort, const QString &failure)
{
    if (address == failure || address.isEmpty())
        return caption::AddressUnavailable;
    QString text = QStringLiteral("http://") + address;
    if (webPort != QLatin1String("80"))
        text += QLatin1Char(':') + webPort;
    return text;
}

} // namespace korvanet
