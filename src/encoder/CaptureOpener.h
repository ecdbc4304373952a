#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace korvanet {

class CaptureDevice;
struct CaptureInput;

// Opens a capture device for the profile's rate and channels; runs on the
// encoder's worker thread and throws CaptureError. Tests wrap the real one to hold
// the open, as a slow sound server does.
using CaptureOpener = std::function<std::unique_ptr<CaptureDevice>(
    const CaptureInput &input, int sampleRate, int channels, const std::atomic<bool> &stopRequested)>;

// What kept an encoder's start from capturing; None when the device (and the
// archive, when there is one) are open.
enum class OpenFailure { None, NoDevice, DeviceNotOpened, ArchiveNotOpened };

// The real open: libavdevice.
std::unique_ptr<CaptureDevice> OpenCaptureDevice(const CaptureInput &input, int sampleRate, int channels,
                                                 const std::atomic<bool> &stopRequested);

} // namespace korvanet
