#pragma once
// One capture pipeline: a device's own source element feeding an output.
//
// - Camera: the chosen format (raw, or MJPEG decoded) at a fixed rate when one
//   is set, else the device's own default; converted to B, G, R, A frames.
//   Frames wait in a one-slot mailbox for the frame queue: a frame that
//   arrives while the previous one still waits replaces it (late frames are
//   dropped, the newest is kept).
// - Microphone: converted and resampled to 16-bit signed little-endian mono
//   PCM at 24000 Hz; every buffer reaches the sound queue, in capture order,
//   none dropped.
// - Every buffer is stamped with its capture time on the one capture clock
//   (CLOCK_MONOTONIC, see clockNow()), so camera and microphone times compare.
// - A session is driven from one queue at a time (its track's); its members
//   are not thread-safe. Outputs are called on the queues they were given.
// - "Running" means playing without an error. A device whose source cannot be
//   made leaves the session without input; a source that fails to start
//   leaves it not running (nothing is thrown). A start waits for the
//   camera's first frame (at most 5 s), not for a live microphone's first
//   buffer, which may never come: such a microphone runs from the moment it
//   is opened, whether or not it has delivered anything yet.

#include "platform/concurrency/Executor.hpp"
#include "platform/image/BgraFrame.hpp"
#include "platform/media/CaptureDevice.hpp"
#include "platform/media/MediaTime.hpp"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veltrin::platform {

struct CameraFrame {
    BgraFrame frame; // shares the capture buffer, which it keeps mapped
    MediaTime at; // presentation time on the capture clock
};

struct SoundBuffer {
    // `hasData` is false when the buffer carried no data block at all; a data
    // block whose bytes could not be reached gives `reached` false, no bytes.
    bool hasData = true;
    bool reached = true;
    QByteArray bytes; // S16LE, mono, 24000 Hz
    MediaTime at; // presentation time on the capture clock
};

class CaptureSession {
public:
    explicit CaptureSession(CaptureKind kind);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    [[nodiscard]] CaptureKind kind() const { return m_kind; }

    // The id of the device the session's input serves, when it has one.
    [[nodiscard]] std::optional<QString> input() const;
    // Stops the session and drops its input.
    void removeInputs();
    // Makes the device's source the session's input; false (and no input)
    // when the device cannot give one.
    [[nodiscard]] bool addInput(const CaptureDevice& device);

    // Camera only: the format the next start asks the device for, with its
    // rate fixed at `rate` frames per second; absent for the device's default.
    void setFormat(std::optional<CaptureFormat> format, int rate);
    [[nodiscard]] const std::optional<CaptureFormat>& format() const { return m_format; }

    void setFrameOutput(Executor& queue, std::function<void(CameraFrame)> output);
    void setSoundOutput(Executor& queue, std::function<void(SoundBuffer)> output);

    // Starts (or keeps) the pipeline playing; harmless when running or
    // without input.
    void startRunning();
    void stopRunning();
    [[nodiscard]] bool isRunning();

    // Now on the capture clock.
    [[nodiscard]] static MediaTime clockNow();

    struct Output;
    struct Pipeline;

private:
    const CaptureKind m_kind;
    std::optional<CaptureDevice> m_device;
    std::optional<CaptureFormat> m_format;
    int m_rate = 0;
    std::shared_ptr<Output> m_output;
    std::unique_ptr<Pipeline> m_pipeline;
};

} // namespace veltrin::platform
