#pragma once
// The formatting runtime: a small local chat model that rewrites one take's
// text at a time within a time budget. Opening evaluates the two prompt
// prefixes (with and without the few-shot examples) once and keeps them as
// key-value caches; each answer continues a copy of one of them by greedy
// decoding whose drafts, copied from the input, are verified several tokens
// per pass. An answer that runs out of time, tokens or cache is dropped; one
// that fails the acceptance test gives way to the attempt without examples;
// when neither is accepted the caller gets its text back.
//
// The prefixes' caches are kept after the first open in the compiled-model
// cache as "format-prefix-<digest>.kv", the digest (SHA-256) naming the cache
// format, the model folder's files (names, sizes, modification times and the
// config's text) and the prefix's tokens; a later open uses a kept file the
// model accepts (Model::kept) and evaluates and keeps again any other, and
// removes kept prefixes of other digests.
//
// Contract
// - A serial worker on the queue "formatting": open, close and the formatting
//   of a text run there one at a time. format() itself runs on the caller's
//   executor and enters the worker only when the model is open, so while an
//   open is running it returns the text at once.
// - The deadline is read on the shared continuous clock; `took` on the wall
//   clock. The limits are tested before each forward pass, and the model
//   tests the deadline between its layers (Model::runUntil), so an answer
//   never runs more than one layer past it; a pass cut short counts as late.
// - The live input is encoded with added-token matching off: a text holding
//   "<|im_end|>" stays text and cannot close the user turn. The prefixes and
//   the reply header are encoded with it on.
// - open() throws the loader's error and stays closed; format() never fails
//   (a model that throws on an input leaves the text as it was); nothing here
//   logs.
// - Callers must be on an executor (the main queue, a serial queue).
// - The queue's thread, and with it the decoder's worker threads, run
//   `belowCapture` nice steps below the thread that made the runtime, so a
//   pass never takes the processors from capture and recognition.

#include "platform/concurrency/SerialQueue.hpp"
#include "platform/lm/LanguageModel.hpp"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace veltrin {

class Formatting {
public:
    using Duration = std::chrono::nanoseconds;
    struct Result {
        QString text;
        // Seconds that formatting took; none when it was not attempted.
        std::optional<double> took;
        bool operator==(const Result&) const = default;
    };

    // Positions of one answer (input, reply header and output) that a cache
    // holds beyond its prefix.
    static constexpr std::int64_t room = 1024;
    // How many tokens a draft proposes after a wholly accepted one, and after
    // any other pass.
    static constexpr qsizetype longDraft = 24;
    static constexpr qsizetype shortDraft = 3;
    // Nice steps of the queue's thread and the decoder's workers above the
    // thread that made the runtime (a weight of about a third beside it).
    static constexpr int belowCapture = 5;

    // `keptIn`: the folder where the prefixes' caches are kept between runs
    // (the compiled-model cache); none when empty.
    explicit Formatting(platform::lm::Loader loader = platform::lm::load, QString keptIn = {});
    Formatting(const Formatting&) = delete;
    Formatting& operator=(const Formatting&) = delete;

    QCoro::Task<> open(QString folder);
    QCoro::Task<> close();
    QCoro::Task<Result> format(QString text, Duration within);

    // The reply header after the live input: an assistant turn with an empty
    // thinking block.
    [[nodiscard]] static const QString& replyHeader();
    // The prompt prefix with or without the examples; it ends inside an open
    // user turn.
    [[nodiscard]] static QString prefix(bool examples);
    // Caches holding each of `prompts`, each with `room` to spare, from
    // evaluating them on `model`; the tokens all of them begin with are
    // evaluated once, for all.
    [[nodiscard]] static std::vector<std::unique_ptr<platform::lm::Cache>> evaluate(
        platform::lm::Model& model, const std::vector<std::vector<std::int32_t>>& prompts);

private:
    [[nodiscard]] QString formatted(const QString& text, Duration within);
    [[nodiscard]] std::optional<QString> answer(const QString& input, bool examples, Duration until);
    void load(const QString& folder);
    void unload();
    [[nodiscard]] bool isOpened() const;

    platform::lm::Loader m_loader;
    QString m_keptIn;
    // On the worker:
    std::optional<platform::lm::Context> m_context;
    std::map<bool, std::unique_ptr<platform::lm::Cache>> m_prefixes;
    std::vector<std::int32_t> m_reply;
    std::set<std::int32_t> m_stop;

    mutable std::mutex m_openedLock;
    bool m_opened = false; // guarded by m_openedLock
    platform::SerialQueue m_queue { QStringLiteral("formatting") };
};

} // namespace veltrin
