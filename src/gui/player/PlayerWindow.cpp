/*
 * Builds the player window from labels and skin buttons at fixed positions over a surface drawn by
 * the skin functions, and keeps it current through signals. The tuner, status board and station
 * names push changes in. The handlers store frequency, clock and date digits in members and
 * request a repaint, and paintEvent draws only from those members. Timer1 fires twice a second to
 * refresh the clock and flip the colon blink. The constructor must build controls and buttons
 * before Form_Load and onStatusChanged, which write to them.
 */
#include "gui/player/PlayerWindow.h"

#include "app/StatusBoard.h"
#include "app/WindowRequests.h"
#include "base/Clock.h"
#include "app/SettingsApply.h"
#include "power/PowerController.h"
#include "app/StationNames.h"
#include "app/WindowSettings.h"
#include "settings/Settings.h"
#include "app/EncodingRun.h"
#include "gui/player/PlayerSkin.h"
#include "gui/player/PlayerSkinButton.h"
#include "gui/player/PlayerWindowMedia.h"
#include "gui/player/TuningRequest.h"
#include "tuner/Tuner.h"
#include "web/Routes.h"

#include <QLabel>
#include <QPainter>

namespace korvanet {
namespace {

// Index 0 is Sunday, and the weekday lamps are laid out left to right in this order.
const QString Weekdays[7] = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                             QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                             QStringLiteral("Sat")};

// Each label is owned by parent and placed by absolute geometry. It ignores the mouse, so presses
// on it go to the window beneath.
QLabel *lamp(QWidget *parent, const char *name, const QString &text, QRect at, int pixels,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool bold = true)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(at);
    label->setFont(skin::lampFont(pixels, bold));
    label->setAlignment(align);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void setFore(QLabel *label, quint32 colour)
{
    QPalette palette = label->palette();
    // QLabel draws its text in the WindowText role; the colour is given as 0xRRGGBB.
    palette.setColor(QPalette::WindowText, skin::rgb(colour));
    label->setPalette(palette);
}

} // namespace

PlayerWindow::PlayerWindow(PlayerWindowParts parts, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_parts(parts),
      WindowsMediaPlayer1(new PlayerMedia(this)),
      Inet1(new TuningRequest(this))
{
    setObjectName(QStringLiteral("frmDesign"));
    setWindowTitle(QStringLiteral("Korvanet"));
    // Together with the frameless flag, a translucent background lets whatever is behind the
    // window show outside the painted rounded body.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(skin::WindowSize);
    buildControls();
    buildButtons();
    buildTrayMenu();

    Timer1.setObjectName(QStringLiteral("Timer1"));
    // Each 500 ms tick changes the colon once, so it is lit for half a second and dark for half a
    // second.
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &PlayerWindow::Timer1_Timer);
    timHideRetry.setObjectName(QStringLiteral("timHideRetry"));
    timHideRetry.setInterval(5000);
    connect(&timHideRetry, &QTimer::timeout, this, &PlayerWindow::timHideRetry_Timer);

    connect(&m_parts.tuner, &Tuner::playerStateChanged, this, &PlayerWindow::onTuned);
    connect(&m_parts.status, &StatusBoard::changed, this, &PlayerWindow::onStatusChanged);
    connect(&m_parts.stationNames, &StationNames::changed, this, &PlayerWindow::readStationTips);
    connect(&m_parts.program, &WindowRequests::showPlayerWindowRequested, this, [this] { show(); });

    Form_Load();
    // Called once here so the lamps and address label show the current status before the first
    // change signal arrives.
    onStatusChanged();
    Timer1.start();
}

PlayerWindow::~PlayerWindow() = default;

void PlayerWindow::buildControls()
{
    const QRectF lcd = skin::LcdRect;
    Label8 = lamp(this, "Label8", QStringLiteral("Korvanet"), QRect(28, 7, 140, 22), 14);
    setFore(Label8, 0x1c1e22);
    Label9 = lamp(this, "Label9", {}, QRect(185, 7, 270, 22), 10, Qt::AlignCenter, false);
    setFore(Label9, 0x23262b);
    // Unlike the other lamps, the address label takes mouse events, so its tooltip can appear.
    Label9->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    Label10[0] = lamp(this, "Label10_0", QStringLiteral("AM"), QRect(378, 50, 40, 14), 11);
    Label10[1] = lamp(this, "Label10_1", QStringLiteral("FM"), QRect(378, 66, 40, 14), 11);
    Label2 = lamp(this, "Label2_0", QStringLiteral("MHz"), QRect(378, 90, 44, 18), 13);
    // Masking drops the alpha byte, leaving the 0xRRGGBB value that setFore expects.
    setFore(Label2, skin::segmentLit().rgb() & 0xFFFFFF);
    for (QLabel *band : Label10)
        setFore(band, player::LampUnlit);

    lblStation = lamp(this, "lblStation", QStringLiteral("Station"),
                      QRect(int(lcd.left()) + 12, 132, 228, 22), 14);
    setFore(lblStation, 0xE8F6FF);

    for (int i = 0; i < 7; ++i)
        Label5[size_t(i)] = lamp(this, qPrintable(QStringLiteral("Label5_%1").arg(i)), Weekdays[i],
                                 QRect(197 + i * 25, 113, 25, 14), 10, Qt::AlignCenter);

    Label6 = lamp(this, "Label6", QStringLiteral("Encode"), QRect(434, 101, 60, 14), 10);
    Label7 = lamp(this, "Label7", QStringLiteral("Record"), QRect(434, 116, 60, 14), 10);
    setFore(Label6, player::LampDarkRed);
    setFore(Label7, player::LampDarkRed);
    auto *listeners = lamp(this, "lblListeners", QStringLiteral("Listen"), QRect(434, 136, 44, 14), 9, Qt::AlignLeft | Qt::AlignVCenter, false);
    setFore(listeners, 0x4a6a80);
    for (int i = 0; i < 3; ++i) {
        auto *dot = new QLabel(this);
        dot->setObjectName(QStringLiteral("Picture2_%1").arg(i));
        // Each dot uses the same rectangle as a socket drawn in paintEvent, so a shown dot covers
        // its socket; every dot starts hidden.
        dot->setGeometry(480 + i * 18, 139, 9, 9);
        dot->setStyleSheet(QStringLiteral(
            "background: qradialgradient(cx:0.4, cy:0.35, radius:0.7, fx:0.4, fy:0.35,"
            " stop:0 #d8ffd0, stop:0.45 #4cf04a, stop:1 #1a7a1a); border-radius: 4px;"));
        dot->setToolTip(i < 2 ? QString::number(i + 1) : QStringLiteral("3+"));
        dot->hide();
        Picture2[size_t(i)] = dot;
    }
}

void PlayerWindow::buildButtons()
{
    using G = SkinButton::Glyph;
    for (int i = 0; i < 16; ++i) {
        auto *button = new SkinButton(presetKey(i), this);
        button->setObjectName(QStringLiteral("Option1_%1").arg(i));
        // The keys form two rows of eight, at column i % 8 and row i / 8, so key 9 lands at (230,
        // 195).
        button->setGeometry(185 + (i % 8) * 45, 170 + (i / 8) * 25, 42, 21);
        // Option1_Click runs only when a key turns on. A click on a lit key does not toggle it, so
        // that click reaches only Option1_MouseUp, which runs on every click.
        connect(button, &SkinButton::toggled, this, [this, i](bool on) {
            if (on)
                Option1_Click(i);
        });
        connect(button, &SkinButton::clicked, this, [this, i] { Option1_MouseUp(i); });
        Option1[size_t(i)] = button;
    }
    const auto round = [this](const char *name, G glyph, const QString &tip, QPoint at) {
        auto *button = new SkinButton(glyph, tip, this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(QRect(at, QSize(24, 24)));
        return button;
    };
    Command1 = round("Command1", G::Settings, QStringLiteral("設定"), {462, 7});
    Command8 = round("Command8", G::Hide, QStringLiteral("タスクトレイに隠す"), {492, 7});
    Command7 = round("Command7", G::Close, QStringLiteral("終了"), {522, 7});
    Command6 = round("Command6", G::Web, QStringLiteral("選局ページをブラウザで開く"), {28, 219});
    Command4 = round("Command4", G::Reserve, QStringLiteral("タイマー録音"), {56, 219});
    Command3 = round("Command3", G::Files, QStringLiteral("録音ファイルのリスト"), {84, 219});
    Command10 = round("Command10", G::Record, QStringLiteral("録音開始"), {185, 219});
    Command2 = round("Command2", G::StopRecord, QStringLiteral("録音停止"), {213, 219});
    Command5 = round("Command5", G::Sleep, QStringLiteral("休止状態にする"), {241, 219});
    // Both mute-state buttons share one spot; hiding Command9[0] here leaves only the sound button
    // showing.
    Command9[0] = round("Command9_0", G::Mute, QStringLiteral("音を出す"), {136, 219});
    Command9[1] = round("Command9_1", G::Sound, QStringLiteral("消音"), {136, 219});
    Command9[0]->hide();
    // The sleep button is offered only while wake-up for timer recordings is checked.
    const auto showSleep = [this] { Command5->setVisible(m_parts.settingsPanel.panel().wakeUp.checked); };
    // Connected to the panel's change signal and also called once now, so the button starts in
    // step with the setting.
    connect(&m_parts.settingsPanel.panel(), &SettingsPanel::changed, this, showSleep);
    showSleep();
    connect(Command5, &SkinButton::clicked, &m_parts.power, &PowerController::MSleep_Click);
    connect(&m_parts.power, &PowerController::wokeUp, this, [this] {
        // After a wake-up the clock digits may be stale, so they are refreshed and the LCD
        // repainted at once rather than on the next tick.
        clockRefresh();
        update(skin::LcdRect.toAlignedRect());
    });

    connect(Command1, &SkinButton::clicked, this, &PlayerWindow::Command1_Click);
    connect(Command8, &SkinButton::clicked, this, &PlayerWindow::Command8_Click);
    connect(Command7, &SkinButton::clicked, this, &QWidget::close);
    connect(Command3, &SkinButton::clicked, this, [this] { openPage(RoutePath(PageName::FileList)); });
    connect(Command4, &SkinButton::clicked, this, [this] { openPage(RoutePath(PageName::Reserves)); });
    connect(Command6, &SkinButton::clicked, this, [this] { openPage(QString()); });
    connect(Command10, &SkinButton::clicked, this, &PlayerWindow::Command10_Click);
    connect(Command2, &SkinButton::clicked, this, &PlayerWindow::Command2_Click);
    connect(Command9[0], &SkinButton::clicked, this, [this] { Command9_Click(0); });
    connect(Command9[1], &SkinButton::clicked, this, [this] { Command9_Click(1); });
}

void PlayerWindow::Form_Load()
{
    const QPoint twips = m_parts.windowSettings.playerPosition({0, 0});
    // The stored position is in twips, with (0, 0) when none is saved; the division rounds each
    // coordinate to the nearest pixel.
    move(twips / TwipsPerPixel);
    clockRefresh();
    m_parts.tuner.clearCurrentPreset();
    if (m_parts.windowSettings.muted())
        Command9_Click(1);
    readStationTips();
}

void PlayerWindow::showStartupStation()
{
    setFrequencyText(m_parts.program.playerFrequencyText());
    lblStation->setText(m_parts.program.playerStationName());
}

void PlayerWindow::readStationTips()
{
    const StationNames::Names names = m_parts.stationNames.names();
    // The names are indexed 0–15 here, so the list must hold at least 16 entries, one tooltip per
    // preset key.
    for (int i = 0; i < 16; ++i)
        Option1[size_t(i)]->setToolTip(names[size_t(i)]);
}

void PlayerWindow::setFrequencyText(const QString &text)
{
    m_frequencyText = text;
    m_frequencyFaces = player::FrequencyFaces(text);
    // This repaints the whole window, unlike the timer, which repaints only the LCD.
    update();
}

void PlayerWindow::Timer1_Timer()
{
    clockRefresh();
    // Flipping on each tick makes paintEvent draw the colons lit and ghost in turn.
    m_blinkVisible = !m_blinkVisible;
    update(skin::LcdRect.toAlignedRect());
}

void PlayerWindow::clockRefresh()
{
    const QDateTime now = m_parts.clock.now();
    m_clockDigits = player::ClockDigits(now.time());
    m_dateDigits = player::DateDigits(now.date());
    const auto colours = player::WeekdayLampColors(now.date());
    // The lamp colours are applied again on every tick, so a change of day shows within half a
    // second.
    for (size_t i = 0; i < Label5.size(); ++i)
        setFore(Label5[i], colours[i]);
}

void PlayerWindow::onTuned()
{
    const PlayerState &state = m_parts.tuner.playerState();
    // A key is lit only when a selection is in progress and its index is 0 or more.
    if (state.PresetSelecting && state.selectedPreset >= 0) {
        PresetSelecting = true;
        selectPreset(state.selectedPreset);
        // Selecting a lit button raises no click to consume the flag.
        PresetSelecting = false;
    }
    setFrequencyText(state.frequencyText);
    setFore(Label10[0], state.amLampColor());
    setFore(Label10[1], state.fmLampColor());
    Label2->setText(state.unit);
}

qint16 PlayerWindow::CurrentPresetIndex() const
{
    return m_parts.tuner.CurrentPresetIndex();
}

void PlayerWindow::onStatusChanged()
{
    const Status &status = m_parts.status.status();
    setFore(Label6, status.encoding ? player::LampRed : player::LampDarkRed);
    setFore(Label7, status.recording ? player::LampRed : player::LampDarkRed);
    // When ListenerLamp yields a value, only the dot at that index is shown; when it yields
    // nothing, the dots keep their current visibility.
    if (const auto shown = player::ListenerLamp(status.connections))
        for (int i = 0; i < 3; ++i)
            Picture2[size_t(i)]->setVisible(i == *shown);
    Label9->setText(status.wanAddress);
    // The label shows only the WAN address, while its tooltip carries both addresses.
    Label9->setToolTip(QStringLiteral("LAN：") + status.lanAddress + QStringLiteral("  WAN：") + status.wanAddress);
}

void PlayerWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Layers are painted back to front: body, speaker and LCD, then the faces over the glass.
    skin::paintBody(p, size());
    skin::paintSpeaker(p, skin::SpeakerCentre, skin::SpeakerRadius);
    skin::paintLcd(p, skin::LcdRect);
    const QColor lit = skin::segmentLit();
    const QColor ghost = skin::segmentGhost();
    for (int i = 0; i < 4; ++i)
        skin::paintDigit(p, skin::frequencyCell(i), m_frequencyFaces[size_t(i)], lit, ghost);
    for (int i = 0; i < 6; ++i)
        skin::paintDigit(p, skin::clockCell(i), {m_clockDigits[size_t(i)], false}, lit, ghost.darker(120));
    for (int i = 0; i < 2; ++i)
        skin::paintSeparator(p, skin::clockColon(i), true, m_blinkVisible ? lit : ghost);
    // Small faces read better with fainter unlit segments.
    const QColor dim = lit.darker(125);
    const QColor faint = ghost.darker(135);
    for (int i = 0; i < 8; ++i)
        skin::paintDigit(p, skin::dateCell(i), {m_dateDigits[size_t(i)], false}, dim, faint);
    for (int i = 0; i < 2; ++i)
        skin::paintSeparator(p, skin::dateSlash(i), false, dim);
    // Empty sockets where the listener lamps light.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0e, 0x22, 0x2e));
    // Sockets are drawn at the listener dots' rectangles and show wherever a dot is hidden.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(480 + i * 18, 139, 9, 9));
}

QPoint PlayerWindow::positionTwips() const
{
    // This reverses Form_Load's conversion. Because that division rounded, the result can differ
    // from the stored value by up to half a pixel's worth of twips.
    return pos() * TwipsPerPixel;
}

} // namespace korvanet
