/*
 * Builds a fake hidraw tree under a root folder: per-node uevent and report_descriptor files under
 * sys/class/hidraw, and nodes under dev. Code given this root as its sysroot finds the receivers
 * here. FakeHidTree's nodes are plain files that collect whatever is written to them.
 * SlowHidrawNode swaps a node for a FIFO that can be filled so writes block until a thread drains
 * it. PluggableHidrawNode links a node to a pseudo-terminal and can be unplugged and plugged in
 * again.
 */
#include "FakeHidTree.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace korvanet::test {

QByteArray vendorDescriptor(int outputBytes)
{
    // outputBytes becomes the one-byte report count of both the input and the output item.
    const char size = char(outputBytes);
    // Explicit lengths are given because the bytes contain zeros, where a length taken from the
    // text would stop.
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
    // Spaces are removed before decoding, so "0a 1b" gives the two bytes 0x0a and 0x1b.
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
    // toUpper applies to the whole text, so vendor 0x1234 is written as "00001234" and the name as
    // "RECEIVER".
    writeFile(device + QStringLiteral("/uevent"),
              QStringLiteral("DRIVER=hid-generic\nHID_ID=0003:%1:%2\nHID_NAME=Receiver\n")
                  .arg(ids.vendor, 8, 16, QLatin1Char('0'))
                  .arg(ids.product, 8, 16, QLatin1Char('0'))
                  .toUpper()
                  .toLatin1());
    writeFile(device + QStringLiteral("/report_descriptor"), descriptor);
    // An empty regular file; what the program writes to the node accumulates there for written().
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
    // length must be positive; 16 bytes cut by 7 give pieces of 7, 7 and 2.
    for (qsizetype at = 0; at < all.size(); at += length)
        cut << all.mid(at, length);
    return cut;
}

SlowHidrawNode::SlowHidrawNode(const QString &root, int number)
{
    const QByteArray path = QFile::encodeName(QStringLiteral("%1/dev/hidraw%2").arg(root).arg(number));
    ::unlink(path.constData());
    // Opened for both reading and writing, so opening does not block waiting for the other end;
    // non-blocking, so filling stops when the pipe is full.
    if (::mkfifo(path.constData(), 0600) == 0)
        m_fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        qFatal("cannot make the FIFO %s: %s", path.constData(), std::strerror(errno));
}

SlowHidrawNode::~SlowHidrawNode()
{
    // The release thread reads from m_fd, so it is joined before the descriptor closes.
    if (m_release.joinable())
        m_release.join();
    ::close(m_fd);
}

void SlowHidrawNode::stall(int releaseAfterMs)
{
    if (m_release.joinable())
        m_release.join();
    collect(); // what was written before must not count as filling
    qsizetype filled = 0;
    const QByteArray page(4096, '\xEE');
    // Whole pages first, then single bytes until a write fails, leave the pipe exactly full, so
    // the program's next write blocks.
    for (qsizetype chunk : {page.size(), qsizetype(1)})
        while (::write(m_fd, page.constData(), size_t(chunk)) == chunk)
            filled += chunk;
    m_released = false;
    m_release = std::thread([this, filled, releaseAfterMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(releaseAfterMs));
        // The filling comes out first; the program's blocked write goes in behind it.
        char buffer[4096];
        // Reads exactly the filler, retrying on empty reads, so the program's bytes stay in the
        // pipe for collect().
        for (qsizetype left = filled; left > 0;) {
            const ssize_t got = ::read(m_fd, buffer, size_t(std::min<qsizetype>(left, sizeof buffer)));
            if (got > 0)
                left -= got;
        }
        m_released = true;
    });
}

QByteArray SlowHidrawNode::written()
{
    // Before the release, only bytes collected earlier are returned, never the filler.
    if (m_released)
        collect();
    return m_written;
}

void SlowHidrawNode::collect()
{
    char buffer[4096];
    ssize_t got = 0;
    // Stops at end of data or at the error a non-blocking empty FIFO gives.
    while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0)
        m_written.append(buffer, got);
}

PluggableHidrawNode::PluggableHidrawNode(FakeHidTree &tree, QString root, int number, UsbIds ids,
                                         QByteArray descriptor)
    : m_tree(tree), m_root(std::move(root)), m_number(number), m_ids(ids), m_descriptor(std::move(descriptor))
{
    plugIn();
}

PluggableHidrawNode::~PluggableHidrawNode()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool PluggableHidrawNode::plugIn()
{
    // Each plug-in starts a fresh terminal and a fresh record of writes.
    unplug();
    m_written.clear();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return false;
    // Raw: the reports pass as they are, without line discipline.
    termios mode{};
    if (::tcgetattr(m_master, &mode) != 0)
        return false;
    ::cfmakeraw(&mode);
    if (::tcsetattr(m_master, TCSANOW, &mode) != 0)
        return false;
    const char *farSide = ::ptsname(m_master);
    if (!farSide)
        return false;
    m_tree.addHidraw(m_number, m_ids, m_descriptor);
    const QString node = QStringLiteral("%1/dev/hidraw%2").arg(m_root).arg(m_number);
    QFile::remove(node);
    // The node is a symlink to the terminal's far side, so what the program writes there arrives
    // at m_master.
    return QFile::link(QString::fromLocal8Bit(farSide), node);
}

void PluggableHidrawNode::unplug()
{
    if (m_master >= 0) {
        // Pending bytes are kept before the terminal closes; they stay readable through written()
        // until the next plugIn().
        written();
        ::close(m_master);
        m_master = -1;
    }
    QFile::remove(QStringLiteral("%1/dev/hidraw%2").arg(m_root).arg(m_number));
    // Removing the sysfs folder as well makes the device disappear from listings, not just from
    // dev.
    QDir(QStringLiteral("%1/sys/class/hidraw/hidraw%2").arg(m_root).arg(m_number)).removeRecursively();
}

QByteArray PluggableHidrawNode::written()
{
    char buffer[4096];
    ssize_t got = 0;
    // With no terminal open, only the stored bytes are returned.
    while (m_master >= 0 && (got = ::read(m_master, buffer, sizeof buffer)) > 0)
        m_written.append(buffer, got);
    return m_written;
}

} // namespace korvanet::test
