#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace korvanet::test {

inline const QString ChromiumPath = QStringLiteral("/usr/bin/chromium");
inline const QString DriverPath = QStringLiteral("/usr/bin/chromedriver");

// Headless Chromium through ChromeDriver, by the W3C WebDriver protocol over curl,
// which keeps the test's event loop turning (the program answers on this thread).
class WebDriver
{
public:
    WebDriver();
    ~WebDriver();
    WebDriver(const WebDriver &) = delete;
    WebDriver &operator=(const WebDriver &) = delete;

    bool startBrowser();
    void open(const QString &url);
    // The element's id, empty when there is none.
    QString find(const QString &css);
    void click(const QString &element);
    QJsonValue script(const QString &body);
    QString lastError() const { return m_lastError; }

private:
    bool ping();
    QString base() const;
    QJsonValue post(const QString &path, const QJsonObject &body, bool inSession = true);
    QJsonValue call(const char *method, const QString &path, const QJsonObject &body);

    QTemporaryDir m_profile;
    QProcess m_driver;
    quint16 m_port = 0;
    QString m_session;
    QString m_lastError;
};

} // namespace korvanet::test
