#pragma once

#include "app/WindowParts.h"

#include <QMainWindow>

class QLabel;
class QPushButton;
class QGroupBox;

namespace korvanet {

class MainWindowPanel;

// The status and settings window. It shows the program's state and hands the
// user's clicks to the parts they are for; closing it ends the program.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(MainWindowParts parts, QWidget *parent = nullptr);

    // The window's place on the screen, in twips.
    QPoint positionTwips() const;

    MainWindowPanel *panel() const { return m_panel; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    QWidget *buildStatusFrame();
    void refreshStatus();
    void showSettings();
    void showAbout();

    MainWindowParts m_parts;
    QLabel *lblEncState = nullptr;
    QLabel *lblConnection = nullptr;
    QLabel *lblRecording = nullptr;
    QLabel *lblLanAddr = nullptr;
    QLabel *lblWanAddr = nullptr;
    QLabel *lblRelay = nullptr; // the relay's state, while one is set
    MainWindowPanel *m_panel = nullptr;
    bool m_closingFromCore = false;
};

} // namespace korvanet
