#pragma once

#include "app/WindowParts.h"
#include "gui/player/PlayerDisplay.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class QLabel;
class QAction;
class QMenu;
class QSystemTrayIcon;

namespace korvanet {

class PlayerMedia;
class SkinButton;
class TitleDialog;
class TuningRequest;

// `frmDesign`: the radio-shaped window the user works with. It plays the
// program's own stream and tunes by requesting the program's own control page,
// as a browser would; it never drives the receiver itself. Closing it ends the
// program.
class PlayerWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerWindow(PlayerWindowParts parts, QWidget *parent = nullptr);
    ~PlayerWindow() override;

    // Start-up puts the frequency of FM1 and the name of "Station-9" here.
    void showStartupStation();

    // `Label1`: the frequency text; setting it redraws the digit cells (`freq`).
    void setFrequencyText(const QString &text);
    QString frequencyText() const { return m_frequencyText; }
    const std::array<player::DigitFace, 4> &frequencyFaces() const { return m_frequencyFaces; }

    // The tuner's, which owns it; the window only reads it.
    qint16 CurrentPresetIndex() const;
    PlayerMedia &media() const { return *WindowsMediaPlayer1; }
    const TuningRequest &tuningRequest() const { return *Inet1; }
    bool hiddenInTray() const { return m_hiddenInTray; }

    // Handlers, named as the controls they belong to.
    void Option1_Click(int index);
    void Option1_MouseUp(int index);
    void Command1_Click();
    void Command8_Click();
    void Command9_Click(int index);
    // Record: asks for a title, then records the tuned station.
    void Command10_Click();
    // Stop recording.
    void Command2_Click();
    void openPage(const QString &path);
    void timHideRetry_Timer();
    void Timer1_Timer();
    // A click on the notification-area icon, or its menu's first item.
    void restoreFromTray();

    std::array<SkinButton *, 16> Option1{};
    std::array<SkinButton *, 2> Command9{};
    SkinButton *Command1 = nullptr;
    SkinButton *Command2 = nullptr;
    SkinButton *Command3 = nullptr;
    SkinButton *Command4 = nullptr;
    SkinButton *Command5 = nullptr;
    SkinButton *Command6 = nullptr;
    SkinButton *Command7 = nullptr;
    SkinButton *Command8 = nullptr;
    SkinButton *Command10 = nullptr;
    QLabel *Label2 = nullptr; // Label2(0), the unit
    std::array<QLabel *, 2> Label10{};
    QLabel *lblStation = nullptr;
    std::array<QLabel *, 7> Label5{};
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    std::array<QLabel *, 3> Picture2{};
    QTimer Timer1;
    QTimer timHideRetry;
    // The notification-area icon's menu: show the window, listen in the browser.
    QMenu *mnuTray = nullptr;
    QAction *mnuTrayShow = nullptr;
    QAction *mnuTrayListen = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildButtons();
    void Form_Load();
    void clockRefresh();
    void onTuned();
    void onStatusChanged();
    void readStationTips();
    void selectPreset(int index);
    void sendTuningRequest(int index);
    void addTrayIcon();
    void buildTrayMenu();
    QPoint positionTwips() const;

    PlayerWindowParts m_parts;
    PlayerMedia *WindowsMediaPlayer1;
    TuningRequest *Inet1;
    QPointer<TitleDialog> frmTitle;
    QSystemTrayIcon *m_tray = nullptr;
    QString m_frequencyText;
    std::array<player::DigitFace, 4> m_frequencyFaces{};
    std::array<int, 6> m_clockDigits{};
    std::array<int, 8> m_dateDigits{};
    bool m_blinkVisible = true; // Image12
    bool PresetSelecting = false;
    bool PresetClickHandled = false;
    int m_hideRetryCount = 0;
    bool m_hiddenInTray = false;
    bool m_dragging = false;
    QPointF m_dragOrigin;
};

} // namespace korvanet
