/*
 * Decides which words of a take to keep, from the speech probability of each channel in each row
 * and a learned owner voice. frames() and missing() find the rows and channels a voice can still
 * be taken from, owner() matches the voices with the profile, and Decision::kept() turns the
 * owner's channels into one flag per word. teacher() names a channel fit to learn from, taught()
 * and added() grow the profile, and encoded() and decoded() carry it as JSON. Without an owner or
 * any rows, each word is kept.
 */
#include "speech/SpeakerFilter.hpp"

#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrin {

namespace {

constexpr float speaking = 0.5f; // a channel speaks in a row above this
constexpr int fewestRows = 6; // rows a channel's voice needs in frames()
constexpr int activeRows = 3; // rows that make a channel active for owner()
constexpr float alike = 0.4f; // least cosine of a voice with the owner's
constexpr float rowSeconds = 0.08f;

namespace stored {
const QString frames = QStringLiteral("frames");
const QString vector = QStringLiteral("vector");
}

float dot(std::span<const float> a, std::span<const float> b)
{
    // Extra values of the longer vector are ignored, and an empty vector gives 0.
    const std::size_t count = std::min(a.size(), b.size());
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

int activeCount(int channel, const SpeakerFilter::Probabilities& probabilities)
{
    return int(std::ranges::count_if(
        probabilities, [channel](const SpeakerFilter::Row& row) { return row[std::size_t(channel)] > speaking; }));
}

} // namespace

QByteArray SpeakerFilter::Voice::encoded() const
{
    platform::json::Array values;
    values.reserve(vector.size());
    // A double holds each float exactly, so the widening loses nothing before decoded() narrows it
    // again.
    for (const float value : vector)
        values.emplace_back(double(value));
    return platform::json::write(platform::json::Object {
        { stored::frames, platform::json::Value(frames) },
        { stored::vector, platform::json::Value(std::move(values)) },
    });
}

std::optional<SpeakerFilter::Voice> SpeakerFilter::Voice::decoded(QByteArrayView json)
{
    platform::json::Value value;
    try {
        value = platform::json::parse(json);
    } catch (const platform::json::ParseError&) {
        return std::nullopt;
    }
    const platform::json::Object* object = value.object();
    if (!object)
        return std::nullopt;
    const auto frames = object->find(stored::frames);
    const auto vector = object->find(stored::vector);
    if (frames == object->end() || vector == object->end() || !frames->second.toInteger() || !vector->second.array())
        return std::nullopt;
    // Checked in 64 bits before the cast to int, so an oversized count is refused and not cut
    // down.
    const qint64 count = *frames->second.toInteger();
    if (count < 0 || count > std::numeric_limits<int>::max())
        return std::nullopt;
    Voice voice { {}, int(count) };
    for (const platform::json::Value& element : *vector->second.array()) {
        const std::optional<double> number = element.toDouble();
        if (!number)
            return std::nullopt;
        voice.vector.push_back(float(*number));
    }
    return voice;
}

std::optional<int> SpeakerFilter::alone(const Row& row)
{
    std::optional<int> found;
    for (int channel = 0; channel < channels; ++channel) {
        if (row[std::size_t(channel)] <= speaking)
            continue;
        // A second speaking channel settles it: 0.9 and 0.6 in one row give no lone speaker.
        if (found)
            return std::nullopt;
        found = channel;
    }
    return found;
}

std::vector<int> SpeakerFilter::frames(int channel, const Probabilities& probabilities)
{
    std::vector<int> active;
    std::vector<int> solo;
    for (std::size_t row = 0; row < probabilities.size(); ++row) {
        if (probabilities[row][std::size_t(channel)] <= speaking)
            continue;
        active.push_back(int(row));
        if (alone(probabilities[row]) == channel)
            solo.push_back(int(row));
    }
    // Rows where the channel speaks alone are preferred, but only when there are six. Four solo
    // rows among nine active ones return all nine, and five active rows return none.
    std::vector<int>& chosen = solo.size() >= fewestRows ? solo : active;
    return chosen.size() >= fewestRows ? std::move(chosen) : std::vector<int> {};
}

namespace {

// The channels with a voice or with rows that show one, ascending.
std::vector<int> readable(const SpeakerFilter::Take& take)
{
    std::vector<int> result;
    for (int channel = 0; channel < SpeakerFilter::channels; ++channel) {
        if (take.voices[std::size_t(channel)] || !SpeakerFilter::frames(channel, take.probabilities).empty())
            result.push_back(channel);
    }
    return result;
}

} // namespace

std::vector<int> SpeakerFilter::missing(const Take& take)
{
    const std::vector<int> channels = readable(take);
    // A lone readable channel needs no voice, because owner() gives it a similarity of 1 without
    // one.
    if (channels.size() < 2)
        return {};
    std::vector<int> result;
    std::ranges::copy_if(
        channels, std::back_inserter(result), [&](int channel) { return !take.voices[std::size_t(channel)]; });
    return result;
}

std::vector<float> SpeakerFilter::unit(std::span<const float> vector)
{
    // The floor avoids a division by zero: (3, 4) becomes (0.6, 0.8), and an all-zero vector stays
    // zero.
    const float length = std::max(std::sqrt(dot(vector, vector)), 1e-12f);
    std::vector<float> result(vector.begin(), vector.end());
    for (float& value : result)
        value /= length;
    return result;
}

std::vector<int> SpeakerFilter::owner(const Take& take, const std::optional<Voice>& profile)
{
    // An empty owner list makes kept() keep each word, so a profile still short of rows filters
    // nothing.
    if (!profile || profile->frames < enough)
        return {};
    // Only the profile is scaled here, so the products below are cosines as long as the take's
    // voices have unit length.
    const std::vector<float> direction = unit(profile->vector);
    std::array<std::optional<float>, channels> similarity;
    for (std::size_t channel = 0; channel < std::size_t(channels); ++channel) {
        if (take.voices[channel])
            similarity[channel] = dot(take.voices[channel]->vector, direction);
    }
    // A lone speaker without an embedding is taken as the owner.
    if (const std::vector<int> lone = readable(take); lone.size() == 1 && !similarity[std::size_t(lone[0])])
        similarity[std::size_t(lone[0])] = 1.0f;

    std::optional<int> best;
    for (int channel = 0; channel < channels; ++channel) {
        const std::optional<float> score = similarity[std::size_t(channel)];
        // The best channel needs three active rows but no least similarity; on a tie the lower
        // channel stays.
        if (!score || activeCount(channel, take.probabilities) < activeRows)
            continue;
        if (!best || *score > *similarity[std::size_t(*best)])
            best = channel;
    }
    if (!best)
        return {};
    std::vector<int> result { *best };
    for (int channel = 0; channel < channels; ++channel) {
        const std::optional<float> score = similarity[std::size_t(channel)];
        // Further channels need the similarity but no row count: 0.7, 0.45 and 0.3 on channels 0,
        // 1 and 2 give channels 0 and 1.
        if (channel != *best && score && *score >= alike)
            result.push_back(channel);
    }
    return result;
}

std::optional<int> SpeakerFilter::teacher(const Take& take)
{
    std::array<float, channels> seconds {};
    for (int channel = 0; channel < channels; ++channel)
        seconds[std::size_t(channel)] = float(activeCount(channel, take.probabilities)) * rowSeconds;
    const int best = int(std::ranges::max_element(seconds) - seconds.begin());
    // Two seconds are 25 rows of 0.08 s.
    if (seconds[std::size_t(best)] < 2.0f)
        return std::nullopt;
    for (int channel = 0; channel < channels; ++channel) {
        // Six rows of another channel (0.48 s) are tolerated, seven (0.56 s) are not.
        if (channel != best && seconds[std::size_t(channel)] >= 0.5f)
            return std::nullopt;
    }
    return best;
}

SpeakerFilter::Voice SpeakerFilter::added(const Voice& voice, const std::optional<Voice>& sum)
{
    Voice result = sum.value_or(Voice { std::vector<float>(voice.vector.size(), 0.0f), 0 });
    const std::size_t count = std::min(result.vector.size(), voice.vector.size());
    result.vector.resize(count);
    // Weighted by rows and left unscaled: 10 rows of (1, 0) and 30 of (0, 1) give (10, 30) with 40
    // frames, so a comparison has to pass the sum through unit() first.
    for (std::size_t i = 0; i < count; ++i)
        result.vector[i] += float(voice.frames) * voice.vector[i];
    result.frames += voice.frames;
    return result;
}

std::optional<SpeakerFilter::Voice> SpeakerFilter::taught(const std::optional<Voice>& profile, const Voice& voice)
{
    // Below enough rows a profile takes a voice unchecked; from there on, one that is empty or
    // less than 0.4 alike is refused.
    if (profile && profile->frames >= enough) {
        if (voice.vector.empty() || dot(voice.vector, unit(profile->vector)) < alike)
            return std::nullopt;
    }
    return added(voice, profile);
}

std::vector<bool> SpeakerFilter::held(std::span<const float> probabilities)
{
    const std::size_t count = probabilities.size();
    std::vector<bool> on(count);
    // A row switches on at 0.3 and holds down to 0.1: 0.2, 0.3, 0.15, 0.05 gives off, on, on, off.
    for (std::size_t row = 0; row < count; ++row)
        on[row] = probabilities[row] >= (row > 0 && on[row - 1] ? 0.1f : 0.3f);

    // Runs of `value` of one or two rows, as [start, end) pairs.
    const auto shortRuns = [&on, count](bool value) {
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t start = 0; start < count;) {
            std::size_t end = start;
            while (end < count && on[end] == on[start])
                ++end;
            if (on[start] == value && end - start <= 2)
                runs.emplace_back(start, end);
            start = end;
        }
        return runs;
    };
    // Gaps are filled before short runs are cleared: on, off, on becomes three rows that survive,
    // while the other order would clear both single rows.
    for (const auto& [start, end] : shortRuns(false)) {
        // A gap at either end of the take has speech on one side only and stays open.
        if (start > 0 && end < count)
            std::fill(on.begin() + std::ptrdiff_t(start), on.begin() + std::ptrdiff_t(end), true);
    }
    for (const auto& [start, end] : shortRuns(true))
        std::fill(on.begin() + std::ptrdiff_t(start), on.begin() + std::ptrdiff_t(end), false);
    return on;
}

std::vector<bool> SpeakerFilter::Decision::kept(std::span<const Span> words) const
{
    const qint64 rows = qint64(probabilities.size());
    if (owner.empty() || rows == 0)
        return std::vector<bool>(words.size(), true);
    std::vector<float> owners(probabilities.size(), 0.0f);
    std::vector<float> others(probabilities.size(), 0.0f);
    for (std::size_t row = 0; row < probabilities.size(); ++row) {
        for (int channel = 0; channel < channels; ++channel) {
            const float value = probabilities[row][std::size_t(channel)];
            // Owner channels share one curve and the rest the other, each row holding the highest
            // value, so an owner split over channels counts as one speaker.
            float& curve = std::ranges::find(owner, channel) != owner.end() ? owners[row] : others[row];
            curve = std::max(curve, value);
        }
    }
    const std::vector<bool> ownerHeld = held(owners);
    const std::vector<bool> othersHeld = held(others);

    std::vector<bool> result;
    result.reserve(words.size());
    // Tokens in rows 10 and 12 make a word look at rows 11 to 15. Division truncates towards zero,
    // so a first position above -2 * frame gives row 0 or later, and lower ones are set to 0.
    for (const Span& word : words) {
        // From the row after the word's first token to three rows after its last.
        qint64 start = word.first <= -2 * frame ? 0 : word.first / frame + 1;
        start = std::min(start, rows - 1);
        // At least one row remains, even for a word beyond the last row.
        const qint64 end = std::min(std::max(start + 1, word.last / frame + 4), rows);
        bool someoneElse = false;
        bool ownerSpoke = false;
        for (qint64 row = start; row < end; ++row) {
            someoneElse = someoneElse || othersHeld[std::size_t(row)];
            ownerSpoke = ownerSpoke || ownerHeld[std::size_t(row)];
        }
        // A word goes only when someone else speaks and the owner does not; one over silence
        // stays.
        result.push_back(!someoneElse || ownerSpoke);
    }
    return result;
}

} // namespace veltrin
