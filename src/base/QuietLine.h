#pragma once

#include <QTimer>

#include <chrono>
#include <optional>

namespace korvanet {

// Events that come in floods (refused or timed-out connections) are logged at most
// once per interval, with the count since the last line. Main thread only.
class QuietLine
{
public:
    explicit QuietLine(std::chrono::milliseconds interval = std::chrono::minutes(1));

    // The events since the last line, when a line may be written now.
    std::optional<int> next();

private:
    QTimer m_quiet;
    int m_events = 0;
};

} // namespace korvanet
