#pragma once
// The speech recogniser: one serial worker ("speech.recognition"), made once
// by the composition root, that holds the loaded speech reader and turns the
// microphone audio of one take into text.
//
// The capture side calls open() when a take starts, hear() once per captured
// buffer (16-bit signed samples, 24000 Hz, one channel) in capture order, and
// read() when the take ends. The speech model holder loads readers with use(),
// proves a freshly compiled folder with check(), unloads with reset(), and
// keeps older model files while behind() is true.
//
// Every call hops onto the worker, runs there one at a time, and comes back
// to the caller's executor (the caller must be on one). Only the building of
// a reader in use() and check() runs elsewhere, on the global thread pool; a
// built reader is installed only if its folder is still the one last asked
// for, so an older load never replaces a newer one. Destroying the recogniser
// waits for the builds still on the pool, which hand their readers back
// through its worker; the caller of such a use() resumes afterwards, on its
// own executor, and must not touch the recogniser then.
//
// States and the calls that move between them:
//
//   | from               | event                          | to                                   | in      |
//   |--------------------|--------------------------------|--------------------------------------|---------|
//   | idle               | a reader is built and warmed   | idle, the reader loaded              | use()   |
//   | taking             | a reader is built and warmed   | taking, the reader waiting (behind)  | use()   |
//   | idle               | a take starts                  | taking; a waiting reader is loaded   | open()  |
//   | taking             | the take ends                  | idle                                 | read()  |
//   | any                | unload                         | idle, no reader, nothing asked       | reset() |
//
// The owner-word filter, when it is given: a take read by a reader that
// places its tokens (SaidTokens, the Parakeet reader) also feeds the speaker
// analysis, when its begin() agrees; at the end of the take the recogniser
// waits at most `grace` for the decision and keeps only the owner's words.
// A decision that comes later keeps every word and logs "speaker filter
// late" ("model") at level warning; a failed read() does not wait.
//
// A reader is warmed once, when it is built, and keeps its warm state: its
// models run on the processor, where quiet cools nothing, so a take after a
// quiet spell is not held behind a warm-up (a whole window of the Parakeet
// encoder) that would cost more than it saves.
//
// Failures: a reader's hear() failure during a take is ignored
// (the next buffer is tried); a failing read() gives the reader's settled
// text; a buffer the resampler cannot take is dropped. use() and check()
// throw the reader's building or warm-up error unchanged, and use() then
// leaves the loaded and waiting readers as they were.

#include "catalog/Engine.hpp"
#include "core/TelemetrySink.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/ml/ComputeUnits.hpp"
#include "speech/Reader.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veltrin {

namespace platform {
class Defaults;
class Resampler;
}

class Deciding;
class Routing;
class SpeakerAnalysis;

class AudioRecognition {
public:
    // What read() gives: `text` is the text to use, `heard` the reader's whole
    // text (both trimmed), `model` the reader's model; all empty without a reader.
    struct Reading {
        QString text;
        QString heard;
        QString model;
        bool operator==(const Reading&) const = default;
    };

    // Builds the reader of `engine` for the model folder `folder`, opened
    // under the identifier `name`. Runs on a pool thread; throws when the
    // folder cannot serve.
    using Build = std::function<std::unique_ptr<Reader>(
        const QString& folder, platform::ComputeUnits units, Engine engine, const QString& name)>;

    // The readers this program has, one per engine.
    [[nodiscard]] static std::unique_ptr<Reader> reader(
        const QString& folder, platform::ComputeUnits units, Engine engine, const QString& name);

    // The speaker analysis a filtered take feeds, and where a late decision
    // is logged; both must outlive the recogniser.
    struct OwnerFilter {
        SpeakerAnalysis& speakers;
        TelemetrySink& telemetry;
    };

    // The longest wait for the speaker decision at the end of a take.
    static constexpr std::chrono::milliseconds grace { 20 };

    // The favoured words each take leans towards are read from `defaults`,
    // and its language prompt from `routing`; both outlive the recogniser.
    AudioRecognition(const platform::Defaults& defaults, const Routing& routing, Build build = reader,
        std::optional<OwnerFilter> filter = std::nullopt);
    ~AudioRecognition();
    AudioRecognition(const AudioRecognition&) = delete;
    AudioRecognition& operator=(const AudioRecognition&) = delete;

    QCoro::Task<> open();
    QCoro::Task<> hear(QByteArray audio);
    QCoro::Task<Reading> read();
    // Whether a take is open while a newer reader waits to take over.
    QCoro::Task<bool> behind();
    // Builds, warms and installs a reader for `folder`: at once between takes,
    // else from the next take's open(). Returns without error when a later
    // use() or a reset() came first; the new reader is then dropped.
    QCoro::Task<> use(QString folder, platform::ComputeUnits units, Engine engine, QString name);
    QCoro::Task<> reset();

    // Builds a reader for `folder` as use() does (named ""), warms it and
    // drops it; touches no recogniser.
    static QCoro::Task<> check(QString folder, platform::ComputeUnits units, Engine engine, Build build = reader);

private:
    struct Building;

    // Builds (and, when `warmed`, warms) a reader on the global thread pool;
    // the caller resumes on its own executor. `building`, when given, counts
    // the build while it runs.
    static QCoro::Task<std::unique_ptr<Reader>> built(Build build, QString folder, platform::ComputeUnits units,
        Engine engine, QString name, bool warmed, std::shared_ptr<Building> building);
    void opened();
    void heard(const QByteArray& audio);
    Reading finished();
    // The words of `reader`'s take that the decision keeps; `heard`, its
    // whole text, when the reader places no tokens or the decision is late.
    QString ownerWords(const Reader& reader, const QString& heard, const std::shared_ptr<Deciding>& deciding) const;
    QCoro::Task<> install(QString folder, platform::ComputeUnits units, Engine engine, QString name);
    void unload();
    // The take's audio at 16 kHz; an empty buffer flushes the resampler.
    // Nothing when the resampler fails.
    std::optional<std::vector<float>> resampled(const QByteArray& audio);

    const platform::Defaults& m_defaults;
    const Routing& m_routing;
    Build m_build;
    std::optional<OwnerFilter> m_filter;
    bool m_diarizing = false; // this take also feeds the speaker analysis
    std::optional<QString> m_asked; // the folder of the latest use(); none after reset()
    std::unique_ptr<Reader> m_loaded; // serves takes
    std::unique_ptr<Reader> m_waiting; // built during a take; loaded at the next open()
    bool m_taking = false; // between open() and read()
    std::unique_ptr<platform::Resampler> m_converter; // of the current take, made at its first buffer
    bool m_converterFailed = false; // the take's resampler could not be made: its buffers give nothing
    std::shared_ptr<Building> m_building; // shared with the builds on the pool
    // Last, so that it drains before the state its items touch goes.
    platform::SerialQueue m_queue { QStringLiteral("speech.recognition") };
};

} // namespace veltrin
