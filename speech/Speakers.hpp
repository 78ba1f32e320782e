#pragma once
// The speaker filter, one per run, made by the composition root: while the
// user dictates a Parakeet take it diarizes the take's 16 kHz audio as it
// streams (a diarizer model gives, per 80 ms row, the probability that each
// of 8 speaker channels speaks), embeds the voice of every channel that
// speaks alone long enough, and at the end of the take decides which
// channels are the owner's by their likeness to the owner's voice profile.
// Takes in which one person clearly spoke alone teach the profile, which is
// kept in the user default "speakerProfile".
//
// Contract
// - Every call returns at once except open() (it awaits the loading) and
//   Deciding::wait() (it blocks for at most the given time); all the work,
//   the models, the take and the profile live on the serial queue
//   "speakers", one item after another in calling order. `opened` alone is
//   also read on the caller's thread (by begin()), under a mutex.
// - Callers: the speech recogniser (begin(), hear() and finish() for each
//   take; hear() only after begin() gave true), the model holder (open(),
//   close(), forget()) and the account (forget(), when the user changes).
// - The model folder holds "Diarizer.mlmodelc" (functions "t64", "t128" and
//   "t192": "packed" [1, L, 512] and "mask" [1, L] of float16 to "probs"
//   [1, L, C ≥ 8]), "Embedder.mlmodelc" ("feats" [1, T, 80], 32 ≤ T ≤ 3000,
//   to "embs") and its three tables (SpeakerTables). Both models are loaded
//   once, accelerated.
// - Failures: open() throws what loading throws (the model layer's MLError,
//   the tables' FileError or SpeakerError, a failed warm-up) and leaves the
//   filter closed. During a take a failing model costs the take its filter:
//   the decision then keeps every word and nothing is taught. The stored
//   profile that cannot be read is no profile; one that cannot be written
//   stays in memory only.
// - The defaults and the clock must outlive the filter.
//
// States: closed → open by open(); open → closed by close() (the models go,
// the tables and the profile stay). A take runs from begin() to the end of
// finish()'s work; consecutive takes cannot overlap on the queue.

#include "platform/concurrency/SerialQueue.hpp"
#include "speech/SpeakerAnalysis.hpp"
#include "speech/SpeakerFilter.hpp"
#include "speech/SpeakerStream.hpp"
#include "speech/SpeakerTables.hpp"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <vector>

namespace veltrin {

namespace platform {
class ContinuousClock;
class Defaults;
class Model;
}

class Spectrum;

// The handle of a decision being made at the end of a take.
class Deciding {
public:
    // The decision, when it is made within `timeout`; a second wait on the
    // same handle waits out its timeout and gives none.
    [[nodiscard]] std::optional<SpeakerFilter::Decision> wait(std::chrono::milliseconds timeout);

private:
    friend class Speakers;

    std::counting_semaphore<1> m_made { 0 };
    std::optional<SpeakerFilter::Decision> m_decision; // written once, before m_made is released
};

class Speakers final : public SpeakerAnalysis {
public:
    static inline const QString key = QStringLiteral("speakerFilter"); // the switch; absent or not a Boolean: on
    static inline const QString profileKey = QStringLiteral("speakerProfile");
    static constexpr std::array lengths { 64, 128, 192 }; // rows of the diarizer's functions
    // A take that starts after this long without a diarizer call warms the models again.
    static constexpr std::chrono::seconds idle { 5 };

    Speakers(platform::Defaults& defaults, platform::ContinuousClock& clock);
    ~Speakers() override;
    Speakers(const Speakers&) = delete;
    Speakers& operator=(const Speakers&) = delete;

    // Loads the models and tables of `folder` and warms them; nothing when open.
    QCoro::Task<> open(QString folder);
    void close();
    // Drops the owner's voice profile and its stored copy.
    void forget();

    // Starts a take's analysis; false (and nothing starts) when closed or
    // switched off.
    [[nodiscard]] bool begin() override;
    void hear(std::vector<float> samples) override;
    // Ends the take's analysis; the decision follows on the handle.
    [[nodiscard]] std::shared_ptr<Deciding> finish() override;

private:
    struct Models;

    void load(const QString& folder);
    void warm();
    // The diarizer over `rows` embed rows: `rows` × 8 probabilities in [0, 1].
    [[nodiscard]] std::vector<float> call(std::span<const float> embeds, int rows);
    // The unit voice vector of `samples`, or none with fewer than 3 embedder
    // frames or no embedder.
    [[nodiscard]] std::optional<std::vector<float>> voice(std::span<const float> samples);
    void end(Deciding& deciding);
    void teach(const SpeakerFilter::Take& take);
    [[nodiscard]] bool isOpened() const;
    void setOpened(bool opened);

    platform::Defaults& m_defaults;
    platform::ContinuousClock& m_clock;
    mutable std::mutex m_openedLock;
    bool m_opened = false; // guarded by m_openedLock

    // On the queue only:
    std::unique_ptr<Spectrum> m_spectrum;
    std::unique_ptr<Models> m_models;
    SpeakerTables m_tables;
    std::chrono::nanoseconds m_ran; // when the diarizer was last called, on m_clock
    std::optional<SpeakerStream> m_take;
    std::optional<SpeakerFilter::Voice> m_profile;

    // Last, so that it drains before the state its items touch goes.
    platform::SerialQueue m_queue { QStringLiteral("speakers") };
};

} // namespace veltrin
