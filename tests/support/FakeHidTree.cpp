#include "FakeHidTree.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace korvanet::test {

QByteArray vendorDescriptor(int outputBytes)
{
    const char size = char(outputBytes);
    return QByteArray::fromRawData("\x06\x00\xFF" // Usage Page (vendor 0xFF00)
                                   "\x09\x01"     // Usage 1
                                   "\xA1\x01"     // Collection (Application)
                                   "\x15\x00"     // Logical Minimum 0
                                   "\x26\xFF\x00" // Logical Maximum 255
                                   "\x75\x08",    // Report Size 8
                                   14)
        + QByteArray("\x95") + size + QByteArray("\x09\x01\x81\x02", 4) // Input
        + QByteArray("\x95") + size + QByteArray("\x09\x01\x91\x02", 4) // Output
        + QByteArray("\xC0");                                           // End Collection
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

FakeHidTree::FakeHidTree(QString root) : m_root(std::move(root))
{
    QDir(m_root).mkpath(QStringLiteral("dev"));
    QDir(m_root).mkpath(QStringLiteral("sys/class/hidraw"));
}

void FakeHidTree::addHidraw(int number, UsbIds ids, const QByteArray &descriptor)
{
    const QString node = QStringLiteral("hidraw%1").arg(number);
    const QString device = QStringLiteral("%1/sys/class/hidraw/%2/device").arg(m_root, node);
    QDir().mkpath(device);
    writeFile(device + QStringLiteral("/uevent"),
              QStringLiteral("DRIVER=hid-generic\nHID_ID=0003:%1:%2\nHID_NAME=Receiver\n")
                  .arg(ids.vendor, 8, 16, QLatin1Char('0'))
                  .arg(ids.product, 8, 16, QLatin1Char('0'))
                  .toUpper()
                  .toLatin1());
    writeFile(device + QStringLiteral("/report_descriptor"), descriptor);
    writeFile(QStringLiteral("%1/dev/%2").arg(m_root, node), {});
}

QByteArray FakeHidTree::written(int number) const
{
    return readFile(QStringLiteral("%1/dev/hidraw%2").arg(m_root).arg(number));
}

QList<QByteArray> FakeHidTree::reports(int number, int length) const
{
    const QByteArray all = written(number);
    QList<QByteArray> cut;
    for (qsizetype at = 0; at < all.size(); at += length)
        cut << all.mid(at, length);
    return cut;
}

namespace {

TunerLog *activeLog = nullptr;
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (activeLog && context.category && QLatin1String(context.category) == QLatin1String("tuner"))
        activeLog->lines << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TunerLog::TunerLog()
{
    activeLog = this;
    previousHandler = qInstallMessageHandler(collect);
}

TunerLog::~TunerLog()
{
    qInstallMessageHandler(previousHandler);
    activeLog = nullptr;
}

} // namespace korvanet::test
