// The player window in the notification area, dragging, and closing.
#include "gui/player/PlayerWindow.h"

#include "app/WindowRequests.h"
#include "app/WindowSettings.h"
#include "settings/Settings.h"
#include "base/Log.h"
#include "gui/player/PlayerSkin.h"
#include "gui/player/PlayerWindowMedia.h"
#include "web/Routes.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QWindow>

namespace korvanet {
namespace {

// `imgIcon`: a small radio, drawn.
QIcon trayIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        const QRectF body(s * 0.06, s * 0.28, s * 0.88, s * 0.6);
        p.setPen(QPen(QColor(0x10, 0x11, 0x13), qMax(1.0, s / 32)));
        p.setBrush(QColor(0x3a, 0x3e, 0x46));
        p.drawRoundedRect(body, s * 0.1, s * 0.1);
        p.drawLine(QPointF(s * 0.3, s * 0.28), QPointF(s * 0.72, s * 0.06));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xa8, 0xe6, 0xff));
        p.drawRoundedRect(QRectF(s * 0.5, s * 0.38, s * 0.36, s * 0.18), s * 0.03, s * 0.03);
        p.setBrush(QColor(0x15, 0x16, 0x19));
        p.drawEllipse(QPointF(s * 0.28, s * 0.58), s * 0.16, s * 0.16);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void PlayerWindow::buildTrayMenu()
{
    mnuTray = new QMenu(this);
    mnuTrayShow = mnuTray->addAction(QStringLiteral("プレーヤーを表示"));
    // The browser page plays where the window's player cannot: on a phone, or here.
    mnuTrayListen = mnuTray->addAction(QStringLiteral("ブラウザで聴く"));
    connect(mnuTrayShow, &QAction::triggered, this, &PlayerWindow::restoreFromTray);
    connect(mnuTrayListen, &QAction::triggered, this, [this] { openPage(RoutePath(PageName::Listen)); });
}

void PlayerWindow::addTrayIcon()
{
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(trayIcon(), this);
        m_tray->setToolTip(QStringLiteral("Korvanet"));
        m_tray->setContextMenu(mnuTray);
        // A right click opens the menu instead.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                restoreFromTray();
        });
    }
    m_tray->hide();
    m_tray->show();
}

void PlayerWindow::Command8_Click()
{
    // With no notification area a hidden window has no way back: it only minimises.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcPlayer) << "no notification area: the player window is minimised instead of hidden";
        showMinimized();
        return;
    }
    addTrayIcon();
    hide();
    m_hiddenInTray = true;
    m_parts.windowSettings.setPlayerHidden(true);
    m_hideRetryCount = 0;
    timHideRetry.start();
}

// Adds the icon again a few times, for a notification area that was not ready.
void PlayerWindow::timHideRetry_Timer()
{
    if (m_hideRetryCount < 3) {
        ++m_hideRetryCount;
        addTrayIcon();
        return;
    }
    timHideRetry.stop();
    m_hideRetryCount = 0;
    // The notification area went away while the window was hidden in it.
    if (m_hiddenInTray && !QSystemTrayIcon::isSystemTrayAvailable()) {
        qCWarning(lcPlayer) << "the notification area is gone; the player window is shown again";
        restoreFromTray();
    }
}

void PlayerWindow::restoreFromTray()
{
    timHideRetry.stop();
    if (m_tray)
        m_tray->hide();
    showNormal();
    raise();
    activateWindow();
    m_hiddenInTray = false;
    m_parts.windowSettings.setPlayerHidden(false);
}

void PlayerWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Wayland moves windows only itself; elsewhere the window follows the mouse.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragOrigin = event->position();
    m_dragging = true;
}

void PlayerWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(pos() + (event->position() - m_dragOrigin).toPoint());
}

void PlayerWindow::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void PlayerWindow::closeEvent(QCloseEvent *event)
{
    const QPoint twips = positionTwips();
    m_parts.windowSettings.savePlayerPosition(twips);
    timHideRetry.stop();
    if (m_tray)
        m_tray->hide();
    WindowsMediaPlayer1->close();
    event->accept();
    // The router, the encoder, the receiver, the main window, then the end.
    m_parts.program.shutdown();
}

} // namespace korvanet
