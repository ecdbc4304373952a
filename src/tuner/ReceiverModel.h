#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace korvanet {

// The receiver model is a setting ("Device"/"Version"), never detected.
enum class ReceiverModel {
    Shark,     // "1" or empty: radio SHARK (white)
    Shark2,    // "2": radio SHARK 2 (black)
    RadioMate, // "RM"
};

struct UsbIds
{
    quint16 vendor;
    quint16 product;
    bool operator==(const UsbIds &) const = default;
};

// The model whose commands a "Version" value selects; nothing for a value that is
// none of the three.
std::optional<ReceiverModel> receiverModel(const QString &version);

// The "Version" value a model is stored as: "1", "2" or "RM".
QString versionOf(ReceiverModel model);

// The ids a search looks for. Any value other than empty, "1" and "2" searches for
// the Radio Mate, so an unknown model can still find a device (it gets no commands).
UsbIds searchIds(const QString &version);

inline constexpr UsbIds SharkIds{0x077D, 0x627A};
inline constexpr UsbIds RadioMateIds{0x10C4, 0x818A};

} // namespace korvanet
