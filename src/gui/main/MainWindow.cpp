/*
 * Builds the main window: a menu bar, a status frame and the MainWindowPanel, all wired to the
 * shared objects in MainWindowParts. StatusBoard::changed drives refreshStatus, the run and relay
 * objects refresh their own rows, and WindowRequests shows, hides or closes the window. Positions
 * are stored in twips and converted with TwipsPerPixel. A close by the user becomes a program
 * shutdown; only a close that follows mainWindowClosing is accepted.
 */
#include "gui/main/MainWindow.h"

#include "gui/main/AboutDialog.h"
#include "app/Captions.h"
#include "app/StatusBoard.h"
#include "app/WindowRequests.h"
#include "gui/main/MainWindowPanel.h"
#include "gui/main/SuspendDialog.h"
#include "power/PowerController.h"
#include "app/SettingsApply.h"
#include "app/AddressStatus.h"
#include "app/RelayController.h"
#include "app/WindowSettings.h"
#include "settings/Settings.h"
#include "app/EncodingRun.h"

#include <QCloseEvent>
#include <QColor>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanet {
namespace {

constexpr QPoint DesignedPositionTwips{1200, 1200};
// The window height for the settings view, in twips; showSettings divides it by TwipsPerPixel to
// get pixels.
constexpr int SettingsHeightTwips = 10500;
// The encoder lamp keeps the original's exact colours: 255 and 65280.
constexpr QColor OnAirColour{255, 0, 0};
constexpr QColor IdleColour{0, 255, 0};

// Builds the lamp's style sheet; QColor::name gives "#rrggbb", so the on-air lamp gets
// "background:#ff0000;color:#ffffff".
QString lampStyle(const QColor &background, const QColor &text)
{
    return QStringLiteral("background:%1;color:%2").arg(background.name(), text.name());
}

QPushButton *namedButton(const char *name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QLabel *namedLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

MainWindow::MainWindow(MainWindowParts parts, QWidget *parent)
    : QMainWindow(parent), m_parts(parts)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(caption::ProgramName);
    buildMenus();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 4, 6, 6);
    // buildStatusFrame runs before the panel is made, so every lbl member exists by the time
    // refreshStatus first runs below.
    m_panel = new MainWindowPanel(m_parts, buildStatusFrame(), central);
    layout->addWidget(m_panel);
    layout->addStretch();
    setCentralWidget(central);

    const QPoint twips = m_parts.windowSettings.mainWindowPosition(DesignedPositionTwips);
    // The stored position is in twips; dividing the QPoint rounds each coordinate to the nearest
    // pixel.
    move(twips / TwipsPerPixel);

    connect(&m_parts.status, &StatusBoard::changed, this, &MainWindow::refreshStatus);
    connect(&m_parts.program, &WindowRequests::showMainWindowRequested, this, [this] { show(); raise(); });
    connect(&m_parts.program, &WindowRequests::hideMainWindowRequested, this, &QWidget::hide);
    // Saves the position before hiding, and sets m_closingFromCore so that a later closeEvent is
    // accepted instead of starting another shutdown.
    connect(&m_parts.program, &WindowRequests::mainWindowClosing, this, [this] {
        m_parts.windowSettings.saveMainWindowPosition(positionTwips());
        m_closingFromCore = true;
        hide();
    });
    // Fills the labels once now; after this they change only through StatusBoard::changed.
    refreshStatus();
}

QPoint MainWindow::positionTwips() const
{
    return pos() * TwipsPerPixel;
}

void MainWindow::buildMenus()
{
    auto *sleep = menuBar()->addAction(QStringLiteral("休止状態にする(&X)"));
    sleep->setObjectName(QStringLiteral("MSleep"));
    connect(sleep, &QAction::triggered, &m_parts.power, &PowerController::MSleep_Click);
    // Offered only while wake-up for timer recordings is checked.
    const auto showSleep = [this, sleep] { sleep->setVisible(m_parts.settingsPanel.panel().wakeUp.checked); };
    connect(&m_parts.settingsPanel.panel(), &SettingsPanel::changed, sleep, showSleep);
    showSleep();
    connect(&m_parts.power, &PowerController::countdownStarted, this, [this] {
        // A new dialog is made for each countdown, parented to the main window.
        auto *countdown = new SuspendDialog(m_parts.power, this);
        countdown->show(); // not modal: pages and timers go on meanwhile
    });

    auto *settings = menuBar()->addAction(QStringLiteral("設定(&S)"));
    settings->setObjectName(QStringLiteral("MSettei"));
    connect(settings, &QAction::triggered, this, &MainWindow::showSettings);

    QMenu *help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    help->setObjectName(QStringLiteral("MHelp"));
    auto *contents = help->addAction(QStringLiteral("目次とキーワード(&C)"));
    contents->setObjectName(QStringLiteral("MHelp1"));
    connect(contents, &QAction::triggered, this, [this] { m_parts.program.openHelp(0); });

    auto *version = menuBar()->addAction(QStringLiteral("バージョン情報(&A)"));
    version->setObjectName(QStringLiteral("MVersion"));
    connect(version, &QAction::triggered, this, &MainWindow::showAbout);
}

QWidget *MainWindow::buildStatusFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("ステータス"));
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setSpacing(3);

    lblEncState = namedLabel("lblEncState", EncoderIdleText, frame);
    lblEncState->setAlignment(Qt::AlignCenter);
    lblEncState->setMinimumWidth(80);
    lblConnection = namedLabel("lblConnection", QStringLiteral("0"), frame);
    lblRecording = namedLabel("lblRecording", QStringLiteral("録音中"), frame);
    lblLanAddr = namedLabel("lblLanAddr", {}, frame);
    lblWanAddr = namedLabel("lblWanAddr", {}, frame);
    lblLanAddr->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblWanAddr->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *start = namedButton("Command2", QStringLiteral("スタート"), frame);
    auto *stop = namedButton("Command3", QStringLiteral("ストップ"), frame);
    auto *renew = namedButton("cmdReNew", QStringLiteral("更新"), frame);
    auto *test = namedButton("cmdTest", QStringLiteral("開く"), frame);
    connect(start, &QPushButton::clicked, this, [this] { m_parts.run.Command2_Click(); });
    connect(stop, &QPushButton::clicked, this, [this] { m_parts.run.Command3_Click(); });
    connect(renew, &QPushButton::clicked, this, [this] { m_parts.addresses.cmdReNew_Click(); });
    connect(test, &QPushButton::clicked, this, [this] { m_parts.program.cmdTest_Click(); });
    // Start and Stop follow EncodingRun's Command2Enabled and Command3Enabled; the lambda runs on
    // each buttonsChanged and once now for the initial state.
    const auto refreshButtons = [this, start, stop] {
        start->setEnabled(m_parts.run.Command2Enabled());
        stop->setEnabled(m_parts.run.Command3Enabled());
    };
    connect(&m_parts.run, &EncodingRun::buttonsChanged, this, refreshButtons);
    refreshButtons();

    grid->addWidget(new QLabel(QStringLiteral("エンコーダ"), frame), 0, 0);
    grid->addWidget(lblEncState, 0, 1);
    grid->addWidget(start, 0, 2);
    grid->addWidget(stop, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("現在の接続数"), frame), 1, 0);
    grid->addWidget(lblConnection, 1, 1);
    grid->addWidget(lblRecording, 1, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("LAN"), frame), 2, 0);
    grid->addWidget(lblLanAddr, 2, 1, 1, 2);
    grid->addWidget(test, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("インターネット"), frame), 3, 0);
    grid->addWidget(lblWanAddr, 3, 1, 1, 2);
    grid->addWidget(renew, 3, 3);
    // The relay's row is there only while a relay is set (by hand, in setting.ini).
    auto *relayCaption = new QLabel(QStringLiteral("中継"), frame);
    lblRelay = namedLabel("lblRelay", {}, frame);
    lblRelay->setWordWrap(true);
    grid->addWidget(relayCaption, 4, 0);
    grid->addWidget(lblRelay, 4, 1, 1, 3);
    // Hides the caption and the label together while the relay is off, but still updates the text
    // so it is current when the row appears again.
    const auto refreshRelay = [this, relayCaption] {
        const bool on = m_parts.relay.isOn();
        relayCaption->setVisible(on);
        lblRelay->setVisible(on);
        lblRelay->setText(m_parts.relay.stateText());
    };
    connect(&m_parts.relay, &RelayController::stateChanged, this, refreshRelay);
    refreshRelay();
    grid->addWidget(namedLabel("Label3", QStringLiteral("エンコーダはアクセスにより自動的にスタート/ストップします"), frame),
                    5, 0, 1, 4);
    return frame;
}

void MainWindow::refreshStatus()
{
    const Status &status = m_parts.status.status();
    // Red lamp with white text while encoding, green lamp with black text while idle.
    lblEncState->setText(status.encoding ? EncoderOnAirText : EncoderIdleText);
    lblEncState->setStyleSheet(status.encoding ? lampStyle(OnAirColour, Qt::white) : lampStyle(IdleColour, Qt::black));
    lblConnection->setText(QString::number(status.connections));
    // The recording label is red while recording and white otherwise; the label's text itself
    // never changes.
    lblRecording->setStyleSheet(status.recording ? QStringLiteral("color:red") : QStringLiteral("color:white"));
    lblLanAddr->setText(status.lanAddress);
    lblWanAddr->setText(status.wanAddress);
}

void MainWindow::showSettings()
{
    // Shows the settings frames, then sets the height to SettingsHeightTwips converted to pixels
    // while keeping the current width.
    m_panel->showSettingsFrames();
    resize(width(), SettingsHeightTwips / TwipsPerPixel);
    show();
    raise();
}

void MainWindow::showAbout()
{
    auto *about = new AboutDialog(this);
    // The dialog is modeless and deleted when closed, so each menu choice opens a fresh one.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A close that follows mainWindowClosing goes through unchanged.
    if (m_closingFromCore) {
        event->accept();
        return;
    }
    // Closing the main window ends the program; the core saves the position through
    // mainWindowClosing and ends the event loop.
    event->ignore();
    m_parts.program.shutdown();
}

} // namespace korvanet
