/*
 * Finds a HID receiver by its USB vendor and product ids under a given root and opens its hidraw
 * node for writing output reports. find walks the hidraw class folder in kernel number order,
 * reads each node's uevent for its ids, and takes the output report length from the report
 * descriptor. It opens the first matching node that passes, and candidates that fail are logged
 * and skipped. The root prefix lets both the sysfs and dev paths point into another tree.
 */
#include "tuner/HidrawDevice.h"

#include "base/Log.h"
#include "tuner/ReportDescriptor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace korvanet {
namespace {

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// HID_ID=0003:0000077D:0000627A (bus, vendor, product in hexadecimal).
std::optional<UsbIds> hidIds(const QByteArray &uevent)
{
    for (const QByteArray &line : uevent.split('\n')) {
        if (!line.startsWith("HID_ID="))
            continue;
        // mid(7) drops "HID_ID="; e.g. 0003:0000077D:0000627A splits into bus 3, vendor 0x077D and
        // product 0x627A.
        const QList<QByteArray> parts = line.mid(7).trimmed().split(':');
        if (parts.size() != 3)
            return std::nullopt;
        bool vendorOk = false;
        bool productOk = false;
        const uint vendor = parts[1].toUInt(&vendorOk, 16);
        const uint product = parts[2].toUInt(&productOk, 16);
        // A value above 16 bits cannot be a USB id, so the line is rejected; only the first HID_ID
        // line is ever looked at.
        if (!vendorOk || !productOk || vendor > 0xFFFF || product > 0xFFFF)
            return std::nullopt;
        return UsbIds{quint16(vendor), quint16(product)};
    }
    return std::nullopt;
}

// hidraw0, hidraw1, … hidraw10 in the order the kernel numbered them.
QStringList hidrawNodes(const QDir &classDir)
{
    static const QRegularExpression nodeName(QStringLiteral("^hidraw(\\d+)$"));
    QStringList nodes;
    for (const QString &name : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System))
        if (nodeName.match(name).hasMatch())
            nodes << name;
    // Sorted by number, with mid(6) dropping "hidraw", so hidraw10 follows hidraw9 rather than
    // hidraw1.
    std::sort(nodes.begin(), nodes.end(), [](const QString &a, const QString &b) {
        return a.mid(6).toUInt() < b.mid(6).toUInt();
    });
    return nodes;
}

} // namespace

HidrawDevice::HidrawDevice(UniqueFd fd, QString path, int reportLength)
    : m_fd(std::move(fd)), m_path(std::move(path)), m_reportLength(reportLength)
{
}

std::unique_ptr<HidrawDevice> HidrawDevice::find(const QString &root, UsbIds ids)
{
    const QDir rootDir(root);
    const QDir classDir(rootDir.filePath(QStringLiteral("sys/class/hidraw")));
    for (const QString &node : hidrawNodes(classDir)) {
        const QString deviceDir = classDir.filePath(node + QStringLiteral("/device"));
        const std::optional<UsbIds> found =
            hidIds(readWhole(deviceDir + QStringLiteral("/uevent")));
        if (!found || *found != ids)
            continue;

        const QString path = rootDir.filePath(QStringLiteral("dev/") + node);
        const int length = korvanet::outputReportLength(
            readWhole(deviceDir + QStringLiteral("/report_descriptor")));
        // A report longer than a command can fill is refused, and the search moves on to the next
        // node.
        if (length > MaxOutputReportLength) {
            qCWarning(lcTuner).noquote()
                << "refusing" << path + QLatin1Char(':') << "its output report of" << length
                << "bytes is longer than the" << MaxOutputReportLength
                << "bytes a command fills; searching on";
            continue;
        }
        // Opened read-write; O_CLOEXEC keeps the descriptor out of any child process.
        UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
        if (!fd.valid()) {
            qCWarning(lcTuner).noquote()
                << QStringLiteral("cannot open the receiver at %1 (%2); the udev rule of "
                                  "resources/udev gives the logged-in user access; searching on")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        qCInfo(lcTuner).noquote() << "receiver opened at" << path << "with output reports of"
                                  << length << "bytes";
        return std::unique_ptr<HidrawDevice>(new HidrawDevice(std::move(fd), path, length));
    }
    return nullptr;
}

bool HidrawDevice::write(const QByteArray &report)
{
    const ssize_t written = ::write(m_fd.get(), report.constData(), size_t(report.size()));
    // A short write counts as a failure, and an error's -1 never equals the size of a non-empty
    // report.
    return written == report.size();
}

} // namespace korvanet
