// Korvanet: options, then the desktop (windows) or headless (no windows) program
// around the same core.
#include "app/ConsoleCommands.h"
#include "app/Core.h"
#include "app/ProgramPlaces.h"
#include "gui/main/MainWindow.h"
#include "gui/main/MessageDialog.h"
#include "app/UnixSignals.h"
#include "base/Log.h"
#include "base/OpenFileLimit.h"
#include "encoder/AudioDeviceList.h"
#include "gui/player/PlayerWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

using namespace korvanet;

struct Options
{
    QString home;
    QString sysroot = QStringLiteral("/");
    bool headless = false;
    bool setPassword = false;
    bool printUrl = false;
};

QString usage()
{
    return QStringLiteral(
        "Usage: korvanet [options]\n"
        "Korvanet %1: a home radio server for USB AM/FM receivers.\n"
        "\n"
        "Options:\n"
        "  --home DIR      program folder for setting.ini and the program's files\n"
        "                  (default: $XDG_CONFIG_HOME/korvanet, ~/.config/korvanet, for an\n"
        "                  installed program; the folder of the executable when run from\n"
        "                  its build or an unpacked folder)\n"
        "  --headless      run without windows, as a server\n"
        "  --sysroot DIR   system root below which sys/, dev/ and proc/ are found\n"
        "                  (the receiver, the RTC wake alarm, processes; default /)\n"
        "  --hid-root DIR  the same as --sysroot\n"
        "  --list-devices  print the capture devices, one per line, as the setting\n"
        "                  Audio under [Device] takes them, and exit\n"
        "  --set-password  set the web pages' password (asked twice on a terminal,\n"
        "                  else read once from standard input) and exit\n"
        "  --print-url     print the control page's, the listen page's and the stream's addresses and exit\n"
        "  --version       print the version and exit\n"
        "  --help          print this text and exit\n")
        .arg(QStringLiteral(KORVANET_VERSION));
}

// Parses the command line; returns an exit status when the program ends here.
std::optional<int> parseOptions(const QStringList &arguments, Options &options)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption home(QStringLiteral("home"), {}, QStringLiteral("DIR"));
    const QCommandLineOption sysroot(QStringList{QStringLiteral("sysroot"), QStringLiteral("hid-root")}, {},
                                     QStringLiteral("DIR"));
    const QCommandLineOption headless(QStringLiteral("headless"));
    const QCommandLineOption listDevices(QStringLiteral("list-devices"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption setPassword(QStringLiteral("set-password"));
    const QCommandLineOption printUrl(QStringLiteral("print-url"));
    parser.addOptions({home, sysroot, headless, listDevices, version, help, setPassword, printUrl});
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.errorText().isEmpty()
            ? QStringLiteral("unexpected argument: ") + parser.positionalArguments().join(QLatin1Char(' '))
            : parser.errorText();
        std::fprintf(stderr, "korvanet: %s\n\n%s", qUtf8Printable(error), qUtf8Printable(usage()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(usage()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Korvanet %s\n", KORVANET_VERSION);
        return 0;
    }
    if (parser.isSet(listDevices)) {
        // A server has nobody to pick from the settings panel's list.
        for (const QString &name : AudioDeviceList())
            std::printf("%s\n", qUtf8Printable(name));
        return 0;
    }
    options.home = parser.value(home);
    if (parser.isSet(sysroot))
        options.sysroot = parser.value(sysroot);
    options.headless = parser.isSet(headless);
    options.setPassword = parser.isSet(setPassword);
    options.printUrl = parser.isSet(printUrl);
    return std::nullopt;
}

// Whether a window can be opened: a Qt platform was named, or an X or Wayland
// display is there to connect to.
bool displayAvailable()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return false;
    if (!display.startsWith(QLatin1Char(':')))
        return true; // a remote display: let the X library decide
    const QString number = display.mid(1).section(QLatin1Char('.'), 0, 0);
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
}

// Every stream listener, page and file answer holds a descriptor; the usual soft
// limit of 1024 is far below what the hard limit allows a server.
void raiseOpenFileLimit()
{
    const std::optional<OpenFileLimitChange> change = RaiseOpenFileLimit();
    if (!change) {
        qCWarning(lcApp) << "cannot read the open-file limit; it stays as the system set it";
        return;
    }
    qCInfo(lcApp).noquote() << QStringLiteral("open-file limit: %1 (was %2, hard limit %3)")
                                   .arg(change->after.soft).arg(change->before.soft).arg(change->after.hard);
}

QStringList rawArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

ProgramPlaces programPlaces(const Options &options)
{
    return LocateProgramPlaces(options.home, ExecutableFolder(), ConfigHome());
}

CoreOptions coreOptions(const Options &options)
{
    const ProgramPlaces places = programPlaces(options);
    // The first run of an installed program has no folder of its own yet.
    if (!QDir().mkpath(places.programFolder))
        qCWarning(lcApp).noquote() << "cannot create the program folder" << places.programFolder;
    CoreOptions core;
    core.programFolder = places.programFolder;
    core.executableFolder = ExecutableFolder();
    core.helpFolder = places.helpFolder;
    core.profileSourceFolder = places.profileFolder;
    core.sysroot = options.sysroot;
    core.headless = options.headless;
    return core;
}

int runHeadless(int argc, char **argv, const Options &options)
{
    // Qt's own event loop rather than GLib's: nothing without windows needs GLib's, and
    // it serves a busy web port about a fifth faster.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    LogUi ui;
    Clock clock;
    Core core(coreOptions(options), ui, clock);
    UnixSignals signals;
    QObject::connect(&signals, &UnixSignals::terminationRequested, &core, &Core::shutdown);
    QObject::connect(&core, &Core::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    if (const auto status = core.start())
        return *status;
    return QCoreApplication::exec();
}

int runDesktop(int argc, char **argv, const Options &options)
{
    // The player window's media backend must be chosen before the application exists.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const CoreOptions core_options = coreOptions(options);
    MessageDialog ui(core_options.helpFolder);
    Clock clock;
    Core core(core_options, ui, clock);
    MainWindow mainWindow(core.mainWindowParts());
    // Loaded and shown by start-up after the single-instance check, since its load
    // handler writes setting.ini; closing it ends the program.
    std::unique_ptr<PlayerWindow> playerWindow;
    QObject::connect(&core, &Core::showPlayerWindowRequested, &app, [&] {
        if (!playerWindow)
            playerWindow = std::make_unique<PlayerWindow>(core.playerWindowParts());
        playerWindow->show();
    });
    UnixSignals signals;
    QObject::connect(&signals, &UnixSignals::terminationRequested, &core, &Core::shutdown);
    QObject::connect(&core, &Core::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    // When start-up refuses to run, the reason is on screen and the program ends once
    // it is dismissed (Core::finished).
    if (!core.start())
        playerWindow->showStartupStation();
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    korvanet::installLogHandler();
    Options options;
    if (const auto status = parseOptions(rawArguments(argc, argv), options))
        return *status;
    if (options.setPassword)
        return SetPasswordCommand(programPlaces(options).programFolder, stdin, stdout, stderr);
    if (options.printUrl)
        return PrintUrlCommand(programPlaces(options).programFolder, stdout);
    raiseOpenFileLimit();
    if (!options.headless && !displayAvailable()) {
        qCInfo(lcApp) << "no display can be opened; running headless";
        options.headless = true;
    }
    return options.headless ? runHeadless(argc, argv, options) : runDesktop(argc, argv, options);
}
