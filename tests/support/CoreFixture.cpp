/*
 * Builds the program's Core over a temporary program folder and a fake device tree, with the
 * settings of an ordinary start already written. Tests change the public fields or the settings
 * between construction and start(), and then speak raw HTTP to the web port with the fixed
 * credentials.
 */
#include "CoreFixture.h"

#include "tuner/ReceiverModel.h"
#include "tuner/Tuner.h"

#include <QTcpServer>

namespace korvanet::test {

quint16 unusedPort()
{
    QTcpServer probe;
    // LocalHost and port 0: the system picks a port, and the probe releases it on return.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

CoreFixture::CoreFixture()
{
    tree.addHidraw(0, SharkIds, SharkDescriptor);
    webPort = unusedPort();
    // The first probe has already released its port, so the system may hand it out again; the loop
    // keeps the two ports distinct.
    do
        streamingPort = unusedPort();
    while (streamingPort == webPort);
    SettingsStore s = store();
    writeOrdinaryStart(s, webPort, streamingPort, home.filePath("rec"));
}

void writeOrdinaryStart(SettingsStore &s, quint16 webPort, quint16 streamingPort, const QString &recordings)
{
    s.WriteSetting("Program", "Started", "1");
    s.WriteSetting("UPnP", "Active", "0");
    s.WriteSetting("Device", "Version", "1");
    s.WriteSetting("WebServer", "Port", QString::number(webPort));
    s.WriteSetting("Streaming", "Port", QString::number(streamingPort));
    s.WriteSetting("Auth", "User", "radio");
    s.WriteSetting("Auth", "Pass", "secret");
    s.WriteSetting("Files", "Location", recordings);
}

CoreFixture::~CoreFixture()
{
    // core exists only if start() was called.
    if (core)
        core->shutdown();
}

std::optional<int> CoreFixture::start()
{
    // Options are read from the fields at this moment; changing a field afterwards does not reach
    // the running core.
    CoreOptions options;
    options.programFolder = home.path();
    options.sysroot = hidRoot.path();
    options.headless = true;
    options.openCapture = openCapture;
    options.fullMp3CodecPresent = fullMp3Codec;
    options.executableFolder = executableFolder;
    options.deviceListPatience = deviceListPatience;
    core = std::make_unique<Core>(options, ui, clock);
    return core->start();
}

QByteArray CoreFixture::get(const QString &path, const QByteArray &host)
{
    const QByteArray hostValue = host.isEmpty() ? "127.0.0.1:" + QByteArray::number(webPort) : host;
    return httpExchange(webPort, "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + hostValue + "\r\n"
                                     + basicAuthorization("radio", "secret") + "\r\n\r\n");
}

QByteArray CoreFixture::post(const QString &path, const QByteArray &body)
{
    // Content-Length counts the body's bytes as given, so the body must already be form-encoded.
    return httpExchange(webPort, "POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(webPort)
                                     + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                     + QByteArray::number(body.size()) + "\r\n" + basicAuthorization("radio", "secret")
                                     + "\r\n\r\n" + body);
}

bool CoreFixture::settleReceiver() const
{
    // Needs a core from start(); false if pending commands have not reached zero when waitUntil
    // gives up.
    return waitUntil([this] { return core->tuner().device().pendingCommands() == 0; });
}

} // namespace korvanet::test
