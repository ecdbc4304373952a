#pragma once

namespace korvanet {

// Sends FFmpeg's own log into the program's log (category "encoder") instead of raw
// lines on stderr: whole lines, FFmpeg's "[asf @ 0x...]" prefix kept, a line repeated
// at once counted as FFmpeg counts it. ERROR and worse log as errors, WARNING as
// warnings, INFO as info; VERBOSE and DEBUG only when encoder debug logging is on
// (QT_LOGGING_RULES="encoder.debug=true").
//
// FFmpeg's log callback is process-wide: the first call installs it, later calls do
// nothing. Any thread may call this; the callback then runs on whichever thread
// FFmpeg logs from, its own worker threads included.
void RouteFfmpegLog();

// While one lives, FFmpeg's lines from this thread go to the log as debug lines only:
// for a caller that reports its failures itself, once per streak.
class QuietFfmpegLog
{
public:
    QuietFfmpegLog();
    ~QuietFfmpegLog();
    QuietFfmpegLog(const QuietFfmpegLog &) = delete;
    QuietFfmpegLog &operator=(const QuietFfmpegLog &) = delete;

private:
    bool m_was;
};

} // namespace korvanet
