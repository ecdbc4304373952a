#pragma once

#include "tuner/PresetRanges.h"
#include "tuner/PresetTable.h"
#include "tuner/ReceiverModel.h"

#include <QString>

#include <array>
#include <optional>

namespace korvanet {

class SettingsPanel;
class SettingsReader;
class Ui;

// The box text a number is written back as: FM to one decimal in its shortest
// form (83.64 → "83.6", 90.0 → "90"), AM as its whole part (594.9 → "594").
QString NormalisedPreset(int index, double f);


// The preset boxes `Text1` of the settings panel: loading, editing and the check
// on leaving a box. Works on the panel state; the view shows it.
class PresetEntry
{
public:
    PresetEntry(const SettingsReader &settings, SettingsPanel &panel, Ui &ui);

    // Reloads the sixteen boxes from setting.ini; the apply button keeps its state.
    void ReadPreset();
    // The user edited box `index`.
    void Text1_Change(int index, const QString &text);
    // The user left box `index`: range check, message and restore, normalisation.
    void Text1_LostFocus(int index);
    // The same range check on every box before an apply: a refused box gets its
    // stored value back at once and one message says so. True when all were accepted.
    bool AcceptAllBoxes();

    static const QString OutOfRangeMessage;

private:
    bool accepted(int index) const;
    void restore(int index);
    void normalise(int index);

    const SettingsReader &m_settings;
    SettingsPanel &m_panel;
    Ui &m_ui;
};

} // namespace korvanet
