// The camera half of the capture object: frames, the preview's picture and
// the drawing of each analysis.
#include "dictation/Capture.hpp"

#include "platform/concurrency/MainQueue.hpp"

#include <QPointer>

namespace veltrin {

void Capture::seeFrames()
{
    m_outlets.preview = [this](const platform::CameraFrame& frame) {
        // One slot: a newer frame replaces one the main thread has not read yet.
        const std::lock_guard lock(m_picture->mutex);
        m_picture->waiting = frame.frame;
        if (m_picture->scheduled)
            return;
        m_picture->scheduled = true;
        platform::MainQueue::async([self = QPointer(this)] {
            if (self)
                self->showPicture();
        });
    };
    m_outlets.draw = [this](std::optional<Sighting> sighting) {
        platform::MainQueue::async([self = QPointer(this), sighting = std::move(sighting)] {
            if (self)
                self->draw(sighting);
        });
    };
    m_outlets.show = [this](const ActivityBands::Bands& bands) { show(bands); };
    m_seeing.session.setFrameOutput(m_frameQueue, [this](platform::CameraFrame frame) { captureOutput(frame); });
    // Both face models load before the first take needs them.
    m_frameQueue.async([this] {
        static_cast<void>(m_tracking.blaze());
        static_cast<void>(m_tracking.mesh());
    });
}

void Capture::captureOutput(const platform::CameraFrame& frame)
{
    frames::capture(m_tracking, frame, m_outlets);
}

void Capture::feed(std::function<void(const platform::CameraFrame&)> feed)
{
    m_frameQueue.async([this, feed = std::move(feed)]() mutable { m_tracking.feed = std::move(feed); });
}

void Capture::showPicture()
{
    std::optional<platform::BgraFrame> frame;
    {
        const std::lock_guard lock(m_picture->mutex);
        frame.swap(m_picture->waiting);
        m_picture->scheduled = false;
    }
    if (frame)
        m_layers.picture(*frame);
}

void Capture::draw(const std::optional<Sighting>& sighting)
{
    cameraWoke();
    m_layers.draw(sighting);
}

} // namespace veltrin
