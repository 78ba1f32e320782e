#pragma once
// The rules of the owner-voice filter, pure and stateless: which speaker
// channels of a take are the owner, which take may teach the owner's voice
// profile and how the profile grows, and which recognised words the owner
// spoke.
//
// Contract
// - A row is 80 ms of the take (`frame` samples at 16 kHz) with one
//   probability per speaker channel; a channel speaks in a row when its
//   probability exceeds 0.5. Voices are compared by the cosine of their unit
//   vectors, over the shorter of two vectors.
// - Nothing here fails, allocates beyond its result or touches anything
//   outside its arguments; any thread may call it.
// - The owner profile is stored as JSON, {"frames": n, "vector": [...]}
//   (`Voice::encoded`); text that is not such an object reads as no profile.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace veltrin {

namespace SpeakerFilter {

inline constexpr int frame = 1280; // samples of 16 kHz audio per row (80 ms)
inline constexpr int channels = 8; // speaker channels of the diarizer
inline constexpr int enough = 250; // profile frames needed to decide the owner (20 s of solo speech)

using Row = std::array<float, channels>; // one probability per channel, channel 0 first
using Probabilities = std::vector<Row>; // one row per 80 ms of the take

// A voice embedding, or a frame-weighted sum of unit embeddings.
struct Voice {
    std::vector<float> vector;
    int frames = 0; // rows of speech behind it

    bool operator==(const Voice&) const = default;

    // Stored form: {"frames": n, "vector": [...]}.
    [[nodiscard]] QByteArray encoded() const;
    // None unless `json` is an object with an integer "frames" and an
    // array of numbers "vector".
    [[nodiscard]] static std::optional<Voice> decoded(QByteArrayView json);
};

struct Take {
    Probabilities probabilities;
    // Per channel: its unit voice vector, or none without an embedding.
    std::array<std::optional<Voice>, channels> voices;
};

// The sample positions (16 kHz, from the start of the take) of a word's
// first and last token, both included.
struct Span {
    qint64 first = 0;
    qint64 last = 0;
};

struct Decision {
    Probabilities probabilities;
    // The owner's channels, the most similar first; empty keeps every word.
    std::vector<int> owner;

    // One flag per word, in order: false when someone else held the floor
    // during the word and the owner did not.
    [[nodiscard]] std::vector<bool> kept(std::span<const Span> words) const;
};

// The only channel above 0.5 in `row`; none when no channel or several are.
[[nodiscard]] std::optional<int> alone(const Row& row);
// The rows that show this channel's voice: its solo rows when there are at
// least 6, else its active rows; nothing when fewer than 6 remain.
[[nodiscard]] std::vector<int> frames(int channel, const Probabilities& probabilities);
// Readable channels that still need an embedding, ascending; nothing when
// fewer than two channels are readable.
[[nodiscard]] std::vector<int> missing(const Take& take);
// `vector` scaled to length 1 (an empty vector stays empty).
[[nodiscard]] std::vector<float> unit(std::span<const float> vector);
[[nodiscard]] std::vector<int> owner(const Take& take, const std::optional<Voice>& profile);
// The channel that spoke at least 2 s while every other spoke under 0.5 s.
[[nodiscard]] std::optional<int> teacher(const Take& take);
// `sum` plus the voice weighted by its frames; not normalised.
[[nodiscard]] Voice added(const Voice& voice, const std::optional<Voice>& sum);
// The grown profile, or none when a profile of `enough` frames refuses
// a voice unlike it (cosine under 0.4, or no vector at all).
[[nodiscard]] std::optional<Voice> taught(const std::optional<Voice>& profile, const Voice& voice);
// Speaking or not per row: hysteresis, then gaps of one or two rows filled,
// then runs of one or two rows dropped.
[[nodiscard]] std::vector<bool> held(std::span<const float> probabilities);

} // namespace SpeakerFilter

} // namespace veltrin
