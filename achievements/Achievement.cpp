/*
 * Holds the fixed table of badge rules and builds the values shown for them. Each rule pairs its
 * texts and emoji with a test over a Tally; Achievements::check runs those tests to find new
 * badges, and the second constructor turns a rule into the Achievement that the board draws.
 */
#include "achievements/Achievement.hpp"

namespace veltrin {

// The table is a local static, built once on the first call even when threads race for it, so
// references and pointers into it stay good. Its order matters: check() celebrates the first rule
// met. A longestRun of 7 meets rules 5 (7 > 2) and 6 (7 > 6), so rule 5 comes first.
const std::array<Achievement::Rule, 12>& Achievement::rules()
{
    using enum CelebrationEmoji;
    // Integer totals are compared strictly above the constant, the seconds
    // from the constant on.
    static const std::array<Rule, 12> rules { {
        { 1, hatchingChick, QStringLiteral("Baby steps"), QStringLiteral("First take without a sound"),
            [](const Tally& t) { return t.silentTakes > 0; } },
        { 2, speakingHead, QStringLiteral("Polyglot"), QStringLiteral("Dictated in two languages"),
            [](const Tally& t) { return t.languages > 1; } },
        { 3, compass, QStringLiteral("Explorer"), QStringLiteral("Dictated into five apps"),
            [](const Tally& t) { return t.apps > 4; } },
        { 4, studioMicrophone, QStringLiteral("Monologue"), QStringLiteral("500 words in one take"),
            [](const Tally& t) { return t.longestTake > 499; } },
        { 5, seedling, QStringLiteral("Warm-up"), QStringLiteral("Three days in a row"),
            [](const Tally& t) { return t.longestRun > 2; } },
        { 6, fire, QStringLiteral("On fire"), QStringLiteral("Seven days in a row"),
            [](const Tally& t) { return t.longestRun > 6; } },
        { 7, heartOnFire, QStringLiteral("Hooked"), QStringLiteral("Thirty active days"),
            [](const Tally& t) { return t.activeDays > 29; } },
        { 8, performingArts, QStringLiteral("Mime"), QStringLiteral("100 words in silence"),
            [](const Tally& t) { return t.silentWords > 99; } },
        { 9, medal, QStringLiteral("Marathon"), QStringLiteral("One hour in one day"),
            [](const Tally& t) { return t.busiestDay >= 3600.0; } },
        { 10, parrot, QStringLiteral("Chatterbox"), QStringLiteral("Ten hours of dictation"),
            [](const Tally& t) { return t.seconds >= 36000.0; } },
        { 11, shushing, QStringLiteral("Silent film"), QStringLiteral("Ten minutes in silence"),
            [](const Tally& t) { return t.silentSeconds >= 600.0; } },
        { 12, books, QStringLiteral("Novelist"), QStringLiteral("100,000 words dictated"),
            [](const Tally& t) { return t.words > 99999; } },
    } };
    return rules;
}

Achievement::Achievement(int number, QString emoji, QString title, QString subtitle, bool isLocked, bool isNew)
    : number(number)
    , emoji(std::move(emoji))
    , title(std::move(title))
    , subtitle(std::move(subtitle))
    , isLocked(isLocked)
    , isNew(isNew)
{
}

// The enum becomes its emoji string here, which is the key the board view uses to look up the art.
Achievement::Achievement(const Rule& rule, bool isLocked, bool isNew)
    : Achievement(rule.number, rule.emoji(), rule.title, rule.subtitle, isLocked, isNew)
{
}

size_t qHash(const Achievement& achievement, size_t seed) noexcept
{
    // Defaulted equality picks up a new field by itself, this list does not. A field left out only
    // costs collisions; hashing something that equality ignores would split equal values.
    return qHashMulti(seed, achievement.number, achievement.emoji, achievement.title, achievement.subtitle,
        achievement.isLocked, achievement.isNew);
}

} // namespace veltrin
