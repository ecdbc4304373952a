#pragma once

#include "app/WindowParts.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvanet {


// The settings panel of the main window: shows the panel state and hands every
// edit to the part of the frame it belongs to.
class MainWindowPanel : public QWidget
{
    Q_OBJECT
public:
    // `statusFrame` heads the left column.
    MainWindowPanel(const MainWindowParts &parts, QWidget *statusFrame, QWidget *parent = nullptr);

    // Makes the frames the settings menu opens visible.
    void showSettingsFrames();
    // Reloads every control from the core's panel state.
    void refresh();

    std::array<QLineEdit *, 16> Text1{};

Q_SIGNALS:
    void stationsRequested();

private:
    QGroupBox *modelFrame();
    QGroupBox *audioFrame();
    QGroupBox *qualityFrame();
    QGroupBox *serverFrame();
    QGroupBox *powerFrame();
    // `frmPowerPass`, opened when wake-up is switched on.
    void showAccountDialog();
    QGroupBox *folderFrame();
    QGroupBox *presetFrame();
    void chooseFolder();
    void openStations();

    MainWindowParts m_parts;
    bool m_refreshing = false;
    QList<QGroupBox *> m_settingsFrames;
    QComboBox *Combo1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QComboBox *Combo3 = nullptr;
    QComboBox *Combo4 = nullptr;
    QComboBox *Combo5 = nullptr;
    QComboBox *Combo6 = nullptr;
    QLabel *lblFmRange = nullptr;
    QLineEdit *txtUser = nullptr;
    QLineEdit *txtPass = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *chkDenySleep = nullptr;
    QCheckBox *chkWakeUp = nullptr;
    QCheckBox *chkSleep = nullptr;
    QLineEdit *txtLoc = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command4 = nullptr;
};

} // namespace korvanet
