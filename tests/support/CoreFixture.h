#pragma once

#include "FakeHidTree.h"
#include "TestSupport.h"

#include "app/Core.h"

#include <memory>

namespace korvanet::test {

// The program's owner object on a temporary program folder, as an ordinary
// (not first) start sees it: a radio SHARK in a fake receiver tree, the web
// server on a free port with user "radio" and password "secret", no router
// mapping. Tests change settings before start().
class CoreFixture
{
public:
    CoreFixture();
    ~CoreFixture();

    std::optional<int> start();
    SettingsStore store() const { return SettingsStore(home.path()); }
    // A GET of `path` with the fixture's credentials and Host "127.0.0.1:<web port>".
    QByteArray get(const QString &path, const QByteArray &host = {});
    // A POST of a form body to `path`, with the same credentials and Host.
    QByteArray post(const QString &path, const QByteArray &body);
    // The reports the fake receiver has received, 7 bytes each.
    QList<QByteArray> reports() const { return tree.reports(0, 7); }
    // Waits until the receiver's thread has answered every command given so far.
    bool settleReceiver() const;

    QTemporaryDir home;
    QTemporaryDir hidRoot;
    FakeHidTree tree{hidRoot.path()};
    ScriptedUi ui;
    Clock clock;
    quint16 webPort = 0;
    quint16 streamingPort = 0;
    CaptureOpener openCapture; // the real one when empty
    std::function<bool()> fullMp3Codec; // the libraries' answer when empty
    QString executableFolder = buildDir(); // where Mp3Forge is built
    std::chrono::milliseconds deviceListPatience{5000};
    std::unique_ptr<Core> core;
};

// A port nobody listens on now.
quint16 unusedPort();

// Writes to `s` what an ordinary (not first) start needs: the ports, user "radio"
// with password "secret", the recordings folder, no router mapping.
void writeOrdinaryStart(SettingsStore &s, quint16 webPort, quint16 streamingPort, const QString &recordings);

} // namespace korvanet::test
