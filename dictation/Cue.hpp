#pragma once
// The five short tones that mark the moments of a take: `start`, `lock`,
// `finish`, `cancel` and `error`. Each is synthesised from one or two
// decaying sine layers, wrapped as 16-bit mono WAV data at 48000 Hz in memory
// and played through one player per cue. The setting "sounds" (on when unset
// or not a Boolean) silences them.
//
// - samples() and wav() are pure and cannot fail.
// - CueSounds holds the players: preload() makes them once (later calls do
//   nothing while it holds any), prepares the `start` player, and a player
//   that cannot be made is silently missing; play() reads the setting on
//   every call, never makes a player, and restarts a cue that is still
//   playing instead of overlapping it. Main thread. The composition root
//   makes the program's one and hands out its play().

#include "platform/media/SoundPlayer.hpp"

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace veltrin {

namespace platform {
class Defaults;
}

enum class Cue { start, lock, finish, cancel, error };

namespace cue {

// One decaying sine layer of a cue.
struct Layer {
    double frequency; // Hz, at the start
    std::optional<double> to = std::nullopt; // Hz: target of an exponential glide; none for a steady tone
    double decay = 0.06; // seconds; the envelope's time constant is a third of it
    double gain = 0.3; // peak amplitude, full scale 1
    double delay = 0; // seconds after the start of the cue
};

inline const QString key = QStringLiteral("sounds");
inline constexpr bool on = true;
inline constexpr int rate = 48000; // Hz
inline constexpr double volume = 0.8; // applied to the mixed samples
inline constexpr double attack = 0.004; // seconds of linear attack
inline constexpr double tail = 0.1; // seconds after attack and decay
inline constexpr double fade = 0.002; // seconds of linear fade-out at each layer's end

inline constexpr std::array<Cue, 5> allCases { Cue::start, Cue::lock, Cue::finish, Cue::cancel, Cue::error };

[[nodiscard]] std::vector<Layer> layers(Cue cue);
// The mixed mono samples, full scale ±1.
[[nodiscard]] std::vector<double> samples(Cue cue);
// The samples as a 44-byte RIFF header and signed 16-bit little-endian samples.
[[nodiscard]] QByteArray wav(Cue cue);
[[nodiscard]] QByteArray wav(const std::vector<double>& samples);

// Whether sounds are on: the Boolean stored under "sounds", else true.
[[nodiscard]] bool isOn(const platform::Defaults& defaults);

} // namespace cue

// Virtual, so that the composition root's tests can hear which cue plays.
class CueSounds {
public:
    // Plays on the desktop's audio output.
    explicit CueSounds(const platform::Defaults& defaults);
    CueSounds(platform::SoundPlayer::MakeSink makeSink, const platform::Defaults& defaults);
    virtual ~CueSounds();
    CueSounds(const CueSounds&) = delete;
    CueSounds& operator=(const CueSounds&) = delete;

    virtual void preload();
    virtual void play(Cue cue);

private:
    platform::SoundPlayer::MakeSink m_makeSink; // none: the desktop's audio output
    const platform::Defaults& m_defaults;
    std::map<Cue, std::unique_ptr<platform::SoundPlayer>> m_players;
};

} // namespace veltrin
