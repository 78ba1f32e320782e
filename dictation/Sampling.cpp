/*
 * Sends each camera frame to the feed and the preview, then to the take's sampling or to a plain
 * analysis. During a take sample() holds one frame back, because a grid time is filled from the
 * frames on either side of it; fill() makes the choices and commit() carries them out in order.
 * Grid and held frame stay in Tracking between calls, so frames must arrive in order of time.
 */
#include "dictation/Sampling.hpp"

#include "lipreading/VideoRecognition.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace veltrin::frames {

platform::MediaTime step()
{
    return { 1, std::int64_t(VideoRecognition::fps) };
}

std::vector<Fill> fill(platform::MediaTime& grid, const platform::MediaTime& held, const platform::MediaTime& t)
{
    std::vector<Fill> fills;
    const platform::MediaTime next = step();
    while (grid <= t) {
        // With the held frame at 0.033 s, the new one at 0.067 s and the grid at 0.04 s, the
        // distances are 0.007 and 0.027, so the held frame is taken. The next grid time, 0.08 s,
        // waits for a later frame.
        const bool current = std::abs(t.seconds() - grid.seconds()) < std::abs(held.seconds() - grid.seconds());
        fills.push_back({ grid, current });
        grid = grid + next;
    }
    return fills;
}

bool lit(const platform::BgraFrame& frame)
{
    // B, G and R are the low three bytes of each little-endian pixel word.
    constexpr std::uint32_t colour = 0x00ffffff;
    for (int y = 0; y < frame.height(); ++y) {
        const std::uint8_t* row = frame.row(y);
        for (int x = 0; x < frame.width(); ++x) {
            std::uint32_t pixel = 0;
            // Copied into a word because the row's bytes need not be aligned for a 32-bit read.
            std::memcpy(&pixel, row + 4 * x, 4);
            // The mask drops the fourth byte, so opaque black, 0xff000000, still counts as black.
            if ((pixel & colour) != 0)
                return true;
        }
    }
    return false;
}

namespace {

// Fills grid time `at` with `pick`: analysed first unless it was the last
// one analysed (so the movie's crop follows its mouth), then filmed.
void commit(
    Tracking& tracking, const platform::CameraFrame& pick, const platform::MediaTime& at, const Outlets& outlets)
{
    if (!tracking.last || *tracking.last != pick.at) {
        tracking.last = pick.at;
        outlets.draw(look(tracking, pick.frame, pick.at, outlets));
    }
    if (tracking.filming)
        tracking.filming->add(pick.frame, at);
}

void sample(Tracking& tracking, const platform::CameraFrame& frame, const Outlets& outlets)
{
    if (tracking.held && tracking.grid) {
        platform::MediaTime grid = *tracking.grid;
        const platform::CameraFrame held = *tracking.held;
        for (const Fill& filled : fill(grid, held.at, frame.at))
            commit(tracking, filled.current ? frame : held, filled.at, outlets);
        tracking.grid = grid;
        tracking.held = frame;
        return;
    }
    if (!lit(frame.frame))
        return;
    tracking.filming = Filming::create(frame.frame, frame.at);
    // The first frame is only held here. The next call finds this grid time at distance 0 from it
    // and films it then. The grid starts even when create() gave no movie, so the analysis goes on
    // without one.
    tracking.grid = frame.at;
    tracking.held = frame;
}

} // namespace

void capture(Tracking& tracking, const platform::CameraFrame& frame, const Outlets& outlets)
{
    if (tracking.feed)
        tracking.feed(frame);
    if (tracking.showing)
        outlets.preview(frame);
    if (tracking.recording)
        sample(tracking, frame, outlets);
    else if (tracking.watching)
        outlets.draw(look(tracking, frame.frame, frame.at, outlets));
}

} // namespace veltrin::frames
