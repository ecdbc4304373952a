// Runs the web server over a given program folder with a dispatcher that answers
// every page with a small fixed page, and prints "port N" once it listens.
// Usage: korvanet_webbench HOME USER PASSWORD
#include "base/Clock.h"
#include "base/Log.h"
#include "settings/SettingsStore.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: korvanet_webbench HOME USER PASSWORD\n");
        return 2;
    }
    korvanet::installLogHandler();
    QLoggingCategory::setFilterRules(QStringLiteral("web.info=false"));
    korvanet::SettingsStore settings(QString::fromLocal8Bit(argv[1]));
    korvanet::Clock clock;
    korvanet::WebServer server(settings, clock);
    server.setCredentials(QString::fromLocal8Bit(argv[2]),
                          korvanet::PasswordHash::hash(QString::fromLocal8Bit(argv[3])));
    const QString page = QStringLiteral("<html><body><p>Korvanet ベンチマーク</p></body></html>\r\n");
    server.setPageDispatcher(
        [&](const korvanet::PageRequest &, const korvanet::PageAnswer &answer) { answer(page); });
    if (!server.InitWebServer(0))
        return 1;
    std::printf("port %u\n", unsigned(server.WebPort()));
    std::fflush(stdout);
    return app.exec();
}
