#pragma once

#include "tuner/PresetTable.h"

#include <QDialog>

#include <array>

class QLineEdit;

namespace korvanet {

class StationNames;

// `frmStations`: the sixteen station names. It reads them at every opening; OK
// writes all sixteen and the player window's tooltips follow, cancel writes nothing.
class StationsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StationsDialog(StationNames &names, QWidget *parent = nullptr);

    void cmdOK_Click();
    void cmdCancel_Click();

    std::array<QLineEdit *, PresetCount> txtStation{};

private:
    void Form_Load();

    StationNames &m_names;
};

} // namespace korvanet
