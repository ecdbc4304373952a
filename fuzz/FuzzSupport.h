#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace korvanet::fuzz {

// Drops every log line: formatting them would cost more than the parsing under test.
void silenceLogs();

// A folder of this process's own, removed when the process ends.
const QString &scratchFolder();

// Replaces the file's contents with `bytes`; aborts when that fails, since a target
// that silently reads a stale file tests nothing.
void writeFile(const QString &path, const QByteArray &bytes);

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A check the parser's own contract promises; a broken one is reported as a crash.
void require(bool holds, const char *what);

} // namespace korvanet::fuzz
