/*
 * Turns a take's audio into speaker probabilities per row and a voice per channel while it
 * arrives, then decides the owner. hear() takes each buffer through mel frames to projected rows,
 * and step() diarizes a chunk once the rows after it are there too, with the cache and FIFO in
 * front as memory of earlier audio. step() also sums voice embeddings from solo rows. settle()
 * ends the stream: it diarizes what is left and builds the result. Row numbers count from the
 * start of the take and index m_embeds, m_chances and m_heard alike.
 */
#include "speech/SpeakerStream.hpp"

#include "speech/SpeakerError.hpp"
#include "speech/SpeakerTables.hpp"
#include "speech/Spectrum.hpp"

#include <algorithm>
#include <cassert>

namespace veltrin {

namespace {

constexpr int width = SpeakerCache::width;
constexpr int channels = SpeakerFilter::channels;
constexpr int framesPerRow = 8; // mel frames of a row
constexpr int stacked = framesPerRow * SpeakerMel::bands; // values a row's projection takes: 1024

} // namespace

SpeakerStream::SpeakerStream(const SpeakerTables& tables)
    : m_tables(tables)
{
}

void SpeakerStream::hear(std::span<const float> samples, Spectrum& spectrum, const Models& models)
{
    m_heard.insert(m_heard.end(), samples.begin(), samples.end());
    m_mel.append(samples);
    m_mel.compute(m_mel.complete(), m_tables.filters, spectrum);
    stack(false);
    try {
        // A chunk waits for `context` further rows, which the diarizer sees as look-ahead; they
        // are diarized again as part of a later chunk.
        while (rows() >= m_begun + chunk + context) {
            if (!step(models))
                break;
        }
    } catch (...) {
        // A failed diarizer call: the chunk is tried again with the next buffer.
    }
    assert(invariantsHold());
}

void SpeakerStream::stack(bool final)
{
    const int frames = m_mel.count();
    // Only full groups of eight frames become rows until the take ends: 13 frames give 1 row now,
    // but (13 + 7) / 8 = 2 rows when `final` is set.
    const int available = final ? (frames + framesPerRow - 1) / framesPerRow : frames / framesPerRow;
    std::vector<float> values(static_cast<std::size_t>(stacked));
    for (int row = rows(); row < available; ++row) {
        const std::size_t from = std::size_t(row) * stacked;
        // The last row may be short: with 13 frames, row 1 has 5 frames, so 640 values are copied
        // and 384 are zeroed. The zeros also overwrite what the previous row left in the buffer.
        const std::size_t present = std::min(m_mel.frames.size() - from, std::size_t(stacked));
        std::fill(
            std::copy_n(m_mel.frames.begin() + std::ptrdiff_t(from), present, values.begin()), values.end(), 0.0f);
        const std::size_t start = m_embeds.size();
        m_embeds.resize(start + width, 0.0f);
        float* embed = m_embeds.data() + start;
        for (int i = 0; i < stacked; ++i) {
            const float value = values[std::size_t(i)];
            // The projection holds `width` weights for each input value, so the embedding is built
            // up as a weighted sum of those runs.
            const float* weights = m_tables.projection.data() + std::ptrdiff_t(i) * width;
            for (int j = 0; j < width; ++j)
                embed[j] += value * weights[j];
        }
        // Each new row gets its chances at once, as zeros, so that setChances() can overwrite them
        // in place.
        m_chances.insert(m_chances.end(), std::size_t(channels), 0.0f);
    }
}

// The order is cache, FIFO, then take rows `from` ..< `to`. Callers find a row's output by this
// order, so a change here must be matched in step() and settle().
std::vector<float> SpeakerStream::input(int from, int to) const
{
    std::vector<float> result;
    result.reserve(m_cache.embeds.size() + m_cache.fifo.size() + std::size_t(to - from) * width);
    result.insert(result.end(), m_cache.embeds.begin(), m_cache.embeds.end());
    result.insert(result.end(), m_cache.fifo.begin(), m_cache.fifo.end());
    result.insert(
        result.end(), m_embeds.begin() + std::ptrdiff_t(from) * width, m_embeds.begin() + std::ptrdiff_t(to) * width);
    return result;
}

void SpeakerStream::setChances(int row, std::span<const float> probabilities)
{
    std::copy(probabilities.begin(), probabilities.end(), m_chances.begin() + std::ptrdiff_t(row) * channels);
}

bool SpeakerStream::step(const Models& models)
{
    const int c = m_cache.size();
    const int q = m_cache.fifoSize();
    const int b = m_begun;
    // Nothing has been modified when this call throws, which is what lets hear() repeat the whole
    // chunk.
    const std::vector<float> output = models.diarize(input(b, b + chunk + context), c + q + chunk + context);
    const auto outputRows = [&output](int from, int to) {
        return std::span(output).subspan(std::size_t(from) * channels, std::size_t(to - from) * channels);
    };

    // The new chunk follows c cache rows and q FIFO rows. The output for the context rows behind
    // it is not used.
    setChances(b, outputRows(c + q, c + q + chunk));
    m_cache.fifo.insert(m_cache.fifo.end(), m_embeds.begin() + std::ptrdiff_t(b) * width,
        m_embeds.begin() + std::ptrdiff_t(b + chunk) * width);
    for (int row = b; row < b + chunk; ++row)
        m_cache.fifoAt.push_back(row);

    if (const int fifo = m_cache.fifoSize(); fifo > SpeakerCache::fifoRows) {
        // At least a whole chunk moves, and more if that is needed to get down to fifoRows. If
        // chunk were 10 and fifoRows 40, a FIFO of 45 would move 10 rows and keep 35, while one of
        // 55 would move 15 and keep 40.
        const int moved = fifo >= SpeakerCache::fifoRows + chunk ? fifo - SpeakerCache::fifoRows : chunk;
        // Until the first compression the cache follows what the diarizer sees now.
        if (!m_cache.compressed) {
            const std::span<const float> seen = outputRows(0, c);
            m_cache.probabilities.assign(seen.begin(), seen.end());
        }
        // The FIFO begins at output row c, and the chunk just appended directly continues it, so
        // this range is right even if rows of the new chunk move too.
        const std::span<const float> movedRows = outputRows(c, c + moved);
        m_cache.probabilities.insert(m_cache.probabilities.end(), movedRows.begin(), movedRows.end());
        const auto fifoEnd = m_cache.fifo.begin() + std::ptrdiff_t(moved) * width;
        m_cache.embeds.insert(m_cache.embeds.end(), m_cache.fifo.begin(), fifoEnd);
        m_cache.fifo.erase(m_cache.fifo.begin(), fifoEnd);
        const auto atEnd = m_cache.fifoAt.begin() + moved;
        // Embeddings, probabilities and row numbers move together; entry i of each must describe
        // the same cache row.
        m_cache.at.insert(m_cache.at.end(), m_cache.fifoAt.begin(), atEnd);
        m_cache.fifoAt.erase(m_cache.fifoAt.begin(), atEnd);
        if (m_cache.size() > SpeakerCache::rows)
            m_cache.compress(m_tables.silence);
    }

    for (int row = b; row < b + chunk; ++row) {
        SpeakerFilter::Row probabilities;
        std::copy_n(m_chances.begin() + std::ptrdiff_t(row) * channels, channels, probabilities.begin());
        // Rows with no speaker or with several are left out, so a batch holds one voice only.
        if (const std::optional<int> channel = SpeakerFilter::alone(probabilities))
            m_unread[std::size_t(*channel)].push_back(row);
    }

    bool embedded = true;
    for (std::size_t channel = 0; channel < std::size_t(channels); ++channel) {
        std::vector<int>& unread = m_unread[channel];
        if (unread.size() < std::size_t(piece))
            continue;
        try {
            // The batch size is the weight of its embedding in the sum. A batch that yields no
            // vector adds nothing and is cleared all the same.
            if (const std::optional<std::vector<float>> vector = models.embed(samples(unread)))
                m_sums[channel] = SpeakerFilter::added({ *vector, int(unread.size()) }, m_sums[channel]);
        } catch (...) {
            // The batch is dropped; the step goes on, so its rows stay where
            // they went and the chunk is not diarized twice.
            embedded = false;
        }
        unread.clear();
    }
    m_begun += chunk;
    // The chunk is finished even when this is false; the result only makes hear() leave further
    // chunks to the next buffer.
    return embedded;
}

std::vector<float> SpeakerStream::samples(const std::vector<int>& rows) const
{
    std::vector<float> joined;
    joined.reserve(rows.size() * SpeakerFilter::frame);
    for (const int row : rows) {
        // Both ends are clamped to the audio present: with 3000 samples heard, row 2 gives samples
        // 2560 ..< 3000 and row 3 gives none.
        const std::size_t from = std::min(std::size_t(row) * SpeakerFilter::frame, m_heard.size());
        const std::size_t to = std::min(from + SpeakerFilter::frame, m_heard.size());
        joined.insert(joined.end(), m_heard.begin() + std::ptrdiff_t(from), m_heard.begin() + std::ptrdiff_t(to));
    }
    return joined;
}

SpeakerStream::Settled SpeakerStream::settle(
    Spectrum& spectrum, const Models& models, const std::optional<SpeakerFilter::Voice>& profile)
{
    // The last frame is centred on the end of the take and counts as padding.
    m_mel.pad(SpeakerMel::window / 2);
    // For 16000 samples this is 100: frames 0 to 100 are computed, frame 100 is zeroed, and the
    // 101 frames stack into 13 rows. The zeroing has to come before stack(), which reads the
    // frames.
    const int last = int(m_mel.recorded / SpeakerMel::hop);
    m_mel.compute(last + 1, m_tables.filters, spectrum);
    std::fill_n(m_mel.frames.begin() + std::ptrdiff_t(last) * SpeakerMel::bands, SpeakerMel::bands, 0.0f);
    stack(true);

    const int c = m_cache.size();
    const int q = m_cache.fifoSize();
    const int total = rows();
    // Usually less than a chunk and its context remain, but chunks left over from failed calls add
    // to the tail.
    const int tail = c + q + (total - m_begun);
    if (tail > longest)
        throw SpeakerError(SpeakerError::Code::featureUnsupported,
            QStringLiteral("the take's tail has %1 rows, more than %2").arg(tail).arg(longest));
    const std::vector<float> output = models.diarize(input(m_begun, total), tail);
    const auto outputRow
        = [&output](int row) { return std::span(output).subspan(std::size_t(row) * channels, std::size_t(channels)); };
    for (int row = m_begun; row < total; ++row)
        setChances(row, outputRow(c + q + row - m_begun));

    // The rows the call saw again, in take order at the end of the cache and
    // FIFO, take the probabilities of this call, which had the most context.
    std::vector<int> seen = m_cache.at;
    seen.insert(seen.end(), m_cache.fifoAt.begin(), m_cache.fifoAt.end());
    if (!seen.empty() && seen.back() >= 0) {
        // Walks back over the unbroken run of row numbers at the end. For 3, −1, 7, 9, 10, 11 it
        // stops at index 3, so rows 9, 10 and 11 are updated. Index i is also the output row, as
        // the input began with these same rows.
        std::size_t start = seen.size() - 1;
        while (start > 0 && seen[start - 1] >= 0 && seen[start - 1] + 1 == seen[start])
            --start;
        for (std::size_t i = start; i < seen.size(); ++i)
            setChances(seen[i], outputRow(int(i)));
    }

    Settled settled;
    SpeakerFilter::Probabilities& probabilities = settled.take.probabilities;
    probabilities.resize(std::size_t(total));
    for (int row = 0; row < total; ++row)
        std::copy_n(
            m_chances.begin() + std::ptrdiff_t(row) * channels, channels, probabilities[std::size_t(row)].begin());
    const std::size_t heardRows = (m_heard.size() + SpeakerFilter::frame - 1) / SpeakerFilter::frame;
    // The result reaches at least one row past the audio: 16000 samples fill 13 rows, so a silent
    // 14th is added, while 12800 samples already stacked into 11 rows for 10 of audio.
    if (probabilities.size() < heardRows + 1)
        probabilities.resize(heardRows + 1, SpeakerFilter::Row {});

    for (std::size_t channel = 0; channel < std::size_t(channels); ++channel) {
        if (const std::optional<SpeakerFilter::Voice>& sum = m_sums[channel])
            settled.take.voices[channel] = SpeakerFilter::Voice { SpeakerFilter::unit(sum->vector), sum->frames };
    }
    // Channels without a full batch are embedded only when the profile is large enough to decide
    // the owner. Unlike in step(), an exception from embed() here ends settle().
    if (profile && profile->frames >= SpeakerFilter::enough) {
        for (const int channel : SpeakerFilter::missing(settled.take)) {
            const std::vector<int> rows = SpeakerFilter::frames(channel, probabilities);
            std::optional<std::vector<float>> vector = models.embed(samples(rows));
            if (vector)
                settled.take.voices[std::size_t(channel)]
                    = SpeakerFilter::Voice { std::move(*vector), int(rows.size()) };
        }
    }
    settled.owner = SpeakerFilter::owner(settled.take, profile);
    return settled;
}

bool SpeakerStream::invariantsHold() const
{
    if (m_embeds.size() != std::size_t(rows()) * width || m_begun % chunk != 0 || m_begun > rows())
        return false;
    if (!m_cache.invariantsHold())
        return false;
    // The FIFO ends with the newest diarized row, directly before the first row still to be
    // diarized.
    if (!m_cache.fifoAt.empty() && m_cache.fifoAt.back() != m_begun - 1)
        return false;
    return std::ranges::all_of(m_unread, [](const std::vector<int>& rows) { return rows.size() < std::size_t(piece); });
}

} // namespace veltrin
