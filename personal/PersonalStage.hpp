#pragma once
// Where the user's personal model stands, as views show it: the service's
// side (collecting, training, ready, failed) and, once the service is done,
// the machine's (downloading, preparing, stalled, ready). A plain value;
// equality compares the case and its payload exactly.

#include "schemas/Personal.hpp"

#include <QString>

#include <optional>
#include <variant>

namespace veltrin {

namespace PersonalStage {

struct Collecting {
    double collected;
    double of; // required
    [[nodiscard]] static QString name() { return QStringLiteral("collecting"); }
    bool operator==(const Collecting&) const = default;
};
struct Training {
    double progress; // 0 to 1
    [[nodiscard]] static QString name() { return QStringLiteral("training"); }
    bool operator==(const Training&) const = default;
};
struct Downloading {
    std::optional<double> fraction; // absent: progress unknown
    [[nodiscard]] static QString name() { return QStringLiteral("downloading"); }
    bool operator==(const Downloading&) const = default;
};
struct Preparing {
    [[nodiscard]] static QString name() { return QStringLiteral("preparing"); }
    bool operator==(const Preparing&) const = default;
};
struct Stalled {
    [[nodiscard]] static QString name() { return QStringLiteral("stalled"); }
    bool operator==(const Stalled&) const = default;
};
struct Ready {
    [[nodiscard]] static QString name() { return QStringLiteral("ready"); }
    bool operator==(const Ready&) const = default;
};
struct Failed {
    [[nodiscard]] static QString name() { return QStringLiteral("failed"); }
    bool operator==(const Failed&) const = default;
};

using Stage = std::variant<Collecting, Training, Downloading, Preparing, Stalled, Ready, Failed>;

[[nodiscard]] QString name(const Stage& stage);

// The stage the service's training block maps to: "collecting" gives
// collected of required, "completed" ready, "failed" failed, and "training",
// any other text or no status the block's progress percent. An unknown text
// that spells one of those names maps like it.
[[nodiscard]] Stage reported(const Components::Schemas::Personal& block);

// What views show, from the parts: absent for another owner; ready while the
// user runs a personal model; the service's stage until it is ready; then
// the local work of the speech and lip-reading parts (absent parts left out):
// stalled when one is, ready when all are (or there are none), else
// downloading with the mean fraction (an unknown fraction counts 0, and all
// unknown gives an unknown fraction), or preparing when every part is whole.
[[nodiscard]] std::optional<Stage> composed(bool ownerMatches, bool chosen, const std::optional<Stage>& reported,
    const std::optional<Stage>& audio, const std::optional<Stage>& video);

} // namespace PersonalStage

} // namespace veltrin
