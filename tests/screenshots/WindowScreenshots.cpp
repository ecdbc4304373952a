// Writes the windows' screenshots into the folder KORVANET_SCREENSHOTS names
// (scripts/screenshots); built on demand, never part of the suite.
#include "PlayerFixture.h"

#include "gui/main/MainWindow.h"
#include "gui/player/PlayerSkinButton.h"
#include "gui/player/PlayerWindowMedia.h"

#include <QAction>
#include <QDir>
#include <QPainter>

using namespace korvanet;
using korvanet::test::waitUntil;

namespace {

using Screenshots = korvanet::test::PlayerFixture;

// Renders at scale times the widget's size with that device pixel ratio, so the 2x image has twice
// the pixels over the same layout; the transparent fill shows wherever the widget paints nothing.
bool save(QWidget &widget, const QString &path, qreal scale)
{
    QPixmap pixmap(widget.size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    widget.render(&pixmap, {}, {}, QWidget::DrawChildren);
    return pixmap.save(path);
}

TEST_F(Screenshots, PlayerAndMainWindow)
{
    const QString out = qEnvironmentVariable("KORVANET_SCREENSHOTS");
    ASSERT_FALSE(out.isEmpty()) << "KORVANET_SCREENSHOTS names no folder";
    QDir().mkpath(out);
    // Free ports keep the web and streaming servers from clashing with anything else running; the
    // fixed clock makes every run show the same time.
    store().WriteSetting("WebServer", "Port", QString::number(freePort()));
    store().WriteSetting("Streaming", "Port", QString::number(freePort()));
    store().WriteSetting("Station-9", "Name", "FMみなと 横浜");
    clock.setNow(QDateTime(QDate(2024, 5, 17), QTime(21, 48, 36)));
    makeWindow();
    MainWindow mainWindow(core->mainWindowParts());
    ASSERT_EQ(core->start(), std::nullopt);
    window->showStartupStation();
    window->show();

    // The player image is saved only after the click has given the media a source.
    window->Option1[8]->click();
    ASSERT_TRUE(waitUntil([&] { return !window->media().source().isEmpty(); }));
    ASSERT_TRUE(save(*window, out + "/player.png", 1));
    ASSERT_TRUE(save(*window, out + "/player@2x.png", 2));

    mainWindow.findChild<QAction *>("MSettei")->trigger();
    // A wait whose condition never holds serves as a 200 ms pause.
    waitUntil([] { return false; }, 200); // let the layout settle
    ASSERT_TRUE(save(mainWindow, out + "/main.png", 1));
}

} // namespace
