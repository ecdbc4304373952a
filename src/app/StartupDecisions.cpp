#include "app/StartupDecisions.h"

#include "app/Captions.h"

namespace korvanet {

int positionCoordinate(const QString &stored, int designedTwips)
{
    bool ok = false;
    const float value = stored.trimmed().toFloat(&ok);
    return ok && value > 0 ? int(value) : designedTwips;
}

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

QString fmRangeNoteFor(const QString &modelText)
{
    return modelText == caption::ModelWhite ? caption::FmRangeWhite : caption::FmRangeWide;
}

ModelChoice chooseModel(const QString &version, const QString &audioDevice)
{
    QString model;
    if (version == QLatin1String("1"))
        model = caption::ModelWhite;
    else if (version == QLatin1String("2"))
        model = caption::ModelBlack;
    else if (version == QLatin1String("RM"))
        model = caption::ModelRadioMate;
    else if (version.isEmpty())
        model = audioDevice == QLatin1String("RadioSHARK") ? caption::ModelWhite
                                                           : caption::ModelBlack;
    else
        return {caption::ModelWhite, caption::FmRangeWhite}; // unknown value: initial selection
    return {model, fmRangeNoteFor(model)};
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
