#pragma once

#include <QByteArray>

#include <memory>

namespace korvanet {

// A page of a live stream shared by every listener: one whole ASF packet or MP3 frame.
struct StreamPage
{
    std::shared_ptr<const QByteArray> bytes;
    qint64 timeMs = 0;
};

} // namespace korvanet
