#pragma once
// The twelve achievement rules, fixed for the life of the product: each has
// its number (the badge's identity in the store), its celebration emoji, the
// texts shown on the badge and a test over the lifetime tally. Achievement is
// what the views show for a rule. Pure values; the tests hold no state and
// run on any thread.

#include "achievements/CelebrationEmoji.hpp"
#include "insights/Tally.hpp"

#include <QHashFunctions>
#include <QString>

#include <array>

namespace veltrin {

struct Achievement {
    struct Rule {
        int number = 0; // 1…12, stored as the badge's number
        CelebrationEmoji celebration = veltrin::celebration::cheer; // rule n has the n-th emoji
        QString title;
        QString subtitle;
        bool (*met)(const Tally&) = nullptr;

        [[nodiscard]] QString emoji() const { return veltrin::celebration::symbol(celebration); }
    };

    // The twelve rules in number order.
    [[nodiscard]] static const std::array<Rule, 12>& rules();

    Achievement(int number, QString emoji, QString title, QString subtitle, bool isLocked = true, bool isNew = false);
    explicit Achievement(const Rule& rule, bool isLocked = true, bool isNew = false);

    int number = 0; // the identity
    QString emoji;
    QString title;
    QString subtitle;
    bool isLocked = true;
    bool isNew = false;

    bool operator==(const Achievement&) const = default;
};

// Covers all six fields, as equality does.
[[nodiscard]] size_t qHash(const Achievement& achievement, size_t seed = 0) noexcept;

} // namespace veltrin
