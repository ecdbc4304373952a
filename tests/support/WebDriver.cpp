#include "WebDriver.h"

#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <string_view>

namespace korvanet::test {

WebDriver::WebDriver()
{
    m_port = unusedPort();
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    m_driver.setStandardOutputFile(m_profile.filePath(QStringLiteral("chromedriver.log")));
    m_driver.start(DriverPath, {QStringLiteral("--port=%1").arg(m_port)});
}

WebDriver::~WebDriver()
{
    if (!m_session.isEmpty())
        call("DELETE", QStringLiteral("/session/") + m_session, {});
    m_driver.terminate();
    if (!m_driver.waitForFinished(5000))
        m_driver.kill();
}

bool WebDriver::startBrowser()
{
    if (!waitUntil([&] { return ping(); }, 20000))
        return false;
    const QJsonArray args{QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                          QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                          QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                          QStringLiteral("--autoplay-policy=no-user-gesture-required"),
                          QStringLiteral("--user-data-dir=") + m_profile.filePath(QStringLiteral("profile"))};
    const QJsonObject options{{QStringLiteral("binary"), ChromiumPath}, {QStringLiteral("args"), args}};
    const QJsonObject capabilities{
        {QStringLiteral("alwaysMatch"),
         QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                     {QStringLiteral("goog:chromeOptions"), options}}}};
    const QJsonValue value = post(QStringLiteral("/session"), {{QStringLiteral("capabilities"), capabilities}}, false);
    m_session = value.toObject().value(QStringLiteral("sessionId")).toString();
    return !m_session.isEmpty();
}

void WebDriver::open(const QString &url)
{
    post(QStringLiteral("/url"), {{QStringLiteral("url"), url}});
}

QString WebDriver::find(const QString &css)
{
    const QJsonObject element = post(QStringLiteral("/element"), {{QStringLiteral("using"), QStringLiteral("css selector")},
                                                                 {QStringLiteral("value"), css}})
                                    .toObject();
    return element.isEmpty() ? QString() : element.begin().value().toString();
}

void WebDriver::click(const QString &element)
{
    post(QStringLiteral("/element/%1/click").arg(element), {});
}

QJsonValue WebDriver::script(const QString &body)
{
    return post(QStringLiteral("/execute/sync"), {{QStringLiteral("script"), body}, {QStringLiteral("args"), QJsonArray()}});
}

bool WebDriver::ping()
{
    const ToolResult r = runTool(QStringLiteral("curl"), {QStringLiteral("-sf"), base() + QStringLiteral("/status")}, 5000);
    return r.exitCode == 0;
}

QString WebDriver::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QJsonValue WebDriver::post(const QString &path, const QJsonObject &body, bool inSession)
{
    return call("POST", (inSession ? QStringLiteral("/session/") + m_session : QString()) + path, body);
}

QJsonValue WebDriver::call(const char *method, const QString &path, const QJsonObject &body)
{
    QStringList args{QStringLiteral("-s"), QStringLiteral("-X"), QString::fromLatin1(method),
                     QStringLiteral("-H"), QStringLiteral("Content-Type: application/json")};
    if (std::string_view(method) == "POST")
        args << QStringLiteral("--data-binary") << QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    const ToolResult r = runTool(QStringLiteral("curl"), args << base() + path, 60000);
    const QJsonValue value = QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("value"));
    if (value.isObject() && value.toObject().contains(QStringLiteral("error")))
        m_lastError = value.toObject().value(QStringLiteral("message")).toString();
    return value;
}

} // namespace korvanet::test
