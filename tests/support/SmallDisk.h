#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace korvanet::test {

// A small tmpfs over a folder while it lives; what the folder held is copied in.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder) : m_folder(folder)
    {
        QHash<QString, QByteArray> kept;
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            kept.insert(name, readFile(QDir(folder).filePath(name)));
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") == 0;
        for (auto it = kept.cbegin(); m_mounted && it != kept.cend(); ++it)
            writeFile(QDir(folder).filePath(it.key()), it.value());
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    qint64 avail() const
    {
        struct statvfs disk{};
        ::statvfs(QFile::encodeName(m_folder).constData(), &disk);
        return qint64(disk.f_bavail) * qint64(disk.f_frsize);
    }

    // Fills the disk up to `room` bytes.
    bool fillUpTo(qint64 room)
    {
        const qint64 fill = avail() - room;
        if (fill > 2 * 1024 * 1024)
            return false; // not the small disk
        QFile filler(QDir(m_folder).filePath(QStringLiteral("filler")));
        return fill <= 0
               || (filler.open(QIODevice::Append) && filler.write(QByteArray(fill, 'x')) == fill && filler.flush());
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace korvanet::test
