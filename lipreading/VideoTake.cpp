/*
 * Turns a growing run of crops into token ids, one chunk at a time, and into text at the end.
 * `offer`, `finish` and `cancel` post their work to the recogniser's queue and `close` runs on it,
 * so the shared state needs no lock. Offering and closing both encode a window, choose a cut with
 * `quietest` and hand the part before it to `read`, which moves `start` forward. Frames stay in
 * the list after they are read, so indices count from the take's first frame.
 */
#include "lipreading/VideoTake.hpp"

#include "platform/concurrency/Continuation.hpp"

#include <algorithm>

namespace veltrin {

VideoTake::VideoTake(VideoRecognition& video)
    : m_video(video)
    , m_state(std::make_shared<State>())
{
}

void VideoTake::offer(VideoRecognition::Clip crops)
{
    // The lambda holds the state by shared pointer and the recogniser's own address, not `this`,
    // so queued work does not depend on the take still existing.
    m_video.queue().post(
        [video = &m_video, state = m_state, crops = std::move(crops)] { offered(*video, *state, crops); });
}

QCoro::Task<QString> VideoTake::finish(VideoRecognition::Clip clip)
{
    platform::Continuation<QString> done;
    m_video.queue().post([video = &m_video, state = m_state, clip = std::move(clip), done]() mutable {
        try {
            done.resume(closed(*video, *state, clip));
        } catch (...) {
            done.resume(QString());
        }
    });
    co_return co_await done;
}

void VideoTake::cancel()
{
    m_video.queue().post([state = m_state] {
        state->over = true;
        state->frames.clear();
    });
}

QString VideoTake::close(const VideoRecognition::Clip& clip)
{
    return closed(m_video, *m_state, clip);
}

void VideoTake::offered(VideoRecognition& video, State& state, const VideoRecognition::Clip& crops)
{
    if (state.over)
        return;
    state.frames.append(crops);
    const qsizetype count = state.frames.size();
    if (count - state.checked < stride)
        return;
    state.checked = count;
    // 225 waiting frames plus the lookahead make 250 and wait on; 226 are enough for a cut.
    if (count - state.start + lookahead <= VideoRecognition::longest)
        return;
    const qsizetype end = std::min(state.start + VideoRecognition::longest, count);
    try {
        const VideoRecognition::Encoded window = video.encode(state.frames, state.start, end);
        read(video, state, quietest(window.alignment, state.start, end - lookahead));
    } catch (const std::exception&) {
        // The frames wait for the next check or for closing.
    }
}

QString VideoTake::closed(VideoRecognition& video, State& state, const VideoRecognition::Clip& clip)
{
    if (state.over)
        return {};
    // Set before reading, so the take stays closed even when encoding throws.
    state.over = true;
    if (clip.size() > state.frames.size())
        state.frames.append(clip.mid(state.frames.size()));
    while (true) {
        const qsizetype remaining = state.frames.size() - state.start;
        if (remaining > VideoRecognition::longest) {
            const VideoRecognition::Encoded window
                = video.encode(state.frames, state.start, state.start + VideoRecognition::longest);
            // The cut lies 150 to 225 frames past `start`, so each round advances and leaves at
            // least 26 frames.
            read(video, state,
                quietest(window.alignment, state.start, state.start + VideoRecognition::longest - lookahead));
            continue;
        }
        if (remaining >= VideoRecognition::shortest)
            read(video, state, state.frames.size());
        state.frames.clear();
        return video.detokenize(state.ids);
    }
}

void VideoTake::read(VideoRecognition& video, State& state, qsizetype cut)
{
    const VideoRecognition::Encoded chunk = video.encode(state.frames, state.start, cut);
    const std::vector<int> ids = video.decode(chunk.features);
    // A throw from encoding or decoding leaves `ids` and `start` untouched, so the same frames can
    // be read later.
    state.ids.insert(state.ids.end(), ids.begin(), ids.end());
    state.start = cut;
}

qsizetype VideoTake::quietest(std::span<const int> alignment, qsizetype first, qsizetype through)
{
    qsizetype bestStart = 0;
    qsizetype bestLength = 0;
    qsizetype run = -1; // where the silent run being scanned began; -1 outside one
    const auto end = [&](qsizetype i) {
        // With `first` at 0, silence from 140 up to 170 has its middle at 155 and qualifies; a
        // longer one from 100 up to 190 has 145 and does not. Of equal runs the earliest wins.
        if (run >= 0 && (run + i) / 2 >= first + least && i - run > bestLength) {
            bestStart = run;
            bestLength = i - run;
        }
        run = -1;
    };
    for (qsizetype i = first; i < through; ++i) {
        const auto j = std::size_t(i - first);
        // Frames past the end of the alignment count as not silent.
        const bool silent = j < alignment.size() && alignment[j] == 0;
        if (silent && run < 0)
            run = i;
        else if (!silent)
            end(i);
    }
    // Judges a run that is still open at `through`.
    end(through);
    return bestLength > 0 ? (bestStart + bestStart + bestLength) / 2 : through;
}

} // namespace veltrin
