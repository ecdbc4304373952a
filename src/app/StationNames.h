#pragma once

#include "tuner/PresetTable.h"

#include <QObject>
#include <QString>

#include <array>

namespace korvanet {

class Settings;

// The sixteen station names ("Station-1" … "Station-16"/"Name"), for whoever shows
// or edits them. Main thread.
class StationNames : public QObject
{
    Q_OBJECT
public:
    explicit StationNames(Settings &settings, QObject *parent = nullptr);

    using Names = std::array<QString, PresetCount>;
    Names names() const;
    QString name(int index) const;
    // Writes all sixteen, empty ones included.
    void setNames(const Names &names);

Q_SIGNALS:
    void changed();

private:
    Settings &m_settings;
};

} // namespace korvanet
