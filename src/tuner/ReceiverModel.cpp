/*
 * Maps the stored "Version" text to a receiver model and to the USB ids a search uses, and maps a
 * model back to its text; each text versionOf gives maps back to the same model through
 * receiverModel.
 */
#include "tuner/ReceiverModel.h"

namespace korvanet {

std::optional<ReceiverModel> receiverModel(const QString &version)
{
    if (version.isEmpty() || version == QLatin1String("1"))
        return ReceiverModel::Shark;
    if (version == QLatin1String("2"))
        return ReceiverModel::Shark2;
    if (version == QLatin1String("RM"))
        return ReceiverModel::RadioMate;
    return std::nullopt;
}

UsbIds searchIds(const QString &version)
{
    // Both Shark models share SharkIds, so "2" searches for the same device as "1" and the empty
    // value.
    const bool shark =
        version.isEmpty() || version == QLatin1String("1") || version == QLatin1String("2");
    return shark ? SharkIds : RadioMateIds;
}

QString versionOf(ReceiverModel model)
{
    switch (model) {
    case ReceiverModel::Shark: return QStringLiteral("1");
    case ReceiverModel::Shark2: return QStringLiteral("2");
    case ReceiverModel::RadioMate: return QStringLiteral("RM");
    }
    return {};
}

} // namespace korvanet
