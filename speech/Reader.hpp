#pragma once
// A speech reader: one recognition engine that turns the 16 kHz audio of one
// take into text. The recogniser owns its readers and touches each on its
// worker only; a reader is not thread-safe.
//
// Contract
// - `model` is the identifier the reader was opened under.
// - `ran` is when the reader last ran its models, on the shared continuous
//   clock; warm-up counts.
// - `settled` is the text the reader can give without running its models
//   (what a failed `read()` falls back to).
// - `warm()` runs the models once on dummy input; `forget()` drops the audio
//   and text of the previous take; `learn` sets the favoured words and
//   `prompt` the language prompt (a language code, "auto", or none) for the
//   next take.
// - `hear` appends 16 kHz mono samples and runs the models on what is
//   complete; `read()` finishes the take and returns its whole text,
//   untrimmed.
// - `warm`, `hear` and `read` throw the models' errors.

#include "platform/concurrency/ContinuousClock.hpp"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace veltrin {

class Reader {
public:
    using Instant = platform::ContinuousClock::Duration; // since the clock's fixed point

    virtual ~Reader();

    [[nodiscard]] virtual QString model() const = 0;
    [[nodiscard]] virtual Instant ran() const = 0;
    [[nodiscard]] virtual QString settled() const = 0;

    virtual void warm() = 0;
    virtual void forget() = 0;
    virtual void learn(const QStringList& words) = 0;
    virtual void prompt(const std::optional<QString>& language) = 0;
    virtual void hear(std::span<const float> samples) = 0;
    [[nodiscard]] virtual QString read() = 0;
};

} // namespace veltrin
