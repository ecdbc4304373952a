#pragma once

#include <QObject>
#include <QString>

namespace korvanet {

// The program as its windows see it: what it asks of them (the signals) and the
// program-wide commands their menus and buttons give. The owner object is the one.
class WindowRequests : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The help page of `context`, the contents for 0.
    virtual void openHelp(int context) = 0;
    // The player's settings button: the preset boxes show the stored values again
    // and the main window opens.
    virtual void openSettings() = 0;
    // `cmdTest`: opens the LAN address in the browser, applying the panel first
    // when the web server is not running yet.
    virtual void cmdTest_Click() = 0;
    // Ends the program by the path of closing its windows; idempotent.
    virtual void shutdown() = 0;

    // The player window's station display as start-up leaves it.
    virtual const QString &playerFrequencyText() const = 0;
    virtual const QString &playerStationName() const = 0;

Q_SIGNALS:
    void hideMainWindowRequested();
    void showMainWindowRequested();
    void showPlayerWindowRequested();
    // Asks the main window to write its position and hide; emitted during shutdown.
    void mainWindowClosing();
};

} // namespace korvanet
