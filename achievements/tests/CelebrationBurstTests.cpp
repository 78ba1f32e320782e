// The celebration emoji and the seeded burst: raw values and symbols, the
// generator's sequence, equal seeds, the particles' motion at the moments the
// overlay relies on, and the spread of the targets.

#include "achievements/CelebrationBurst.hpp"
#include "ui/Mulberry32.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace veltrin {
namespace {

// The stored text, the enum and the drawn symbol must stay in step. Saved values are read back
// through `from`, so changing a raw value here would make text stored under the old one
// unreadable.
TEST(CelebrationEmoji, namesEachCaseByItsStoredRawValueAndSymbol)
{
    EXPECT_EQ(celebration::allCases.size(), 13u);
    EXPECT_EQ(celebration::allCases.front(), CelebrationEmoji::hatchingChick);
    EXPECT_EQ(celebration::cheer, CelebrationEmoji::party);
    EXPECT_EQ(celebration::rawValue(CelebrationEmoji::heartOnFire), QStringLiteral("heart-on-fire"));
    // Four code points that draw as one glyph: the heart, the emoji variation selector, a
    // zero-width joiner and the fire. Without the joiner it would show as two separate emoji.
    EXPECT_EQ(celebration::symbol(CelebrationEmoji::heartOnFire), QString::fromUtf8("\u2764\uFE0F\u200D\U0001F525"));
    EXPECT_EQ(celebration::symbol(CelebrationEmoji::speakingHead), QString::fromUtf8("\U0001F5E3\uFE0F"));
    EXPECT_EQ(celebration::symbol(CelebrationEmoji::party), QString::fromUtf8("\U0001F389"));
    // The round trip also proves the raw values distinct: if two cases shared one, `from` could
    // return only one of them and the other would fail here.
    for (const CelebrationEmoji emoji : celebration::allCases)
        EXPECT_EQ(celebration::from(celebration::rawValue(emoji)), emoji);
    // The lookup matches the stored text exactly. A capitalised name or an empty text gives no
    // value instead of falling back to a default case.
    EXPECT_EQ(celebration::from(u"Party"), std::nullopt);
    EXPECT_EQ(celebration::from(u""), std::nullopt);
}

TEST(Mulberry32, drawsThePublishedSequence)
{
    // Exact comparison is possible because a Mulberry32 draw is a 32-bit integer divided by 2^32,
    // which a double holds without rounding.
    Mulberry32 zero(0);
    EXPECT_EQ(zero.next(), 0.26642920868471265);
    EXPECT_EQ(zero.next(), 0.0003297457005828619);
    EXPECT_EQ(zero.next(), 0.2232720274478197);
    Mulberry32 one(1);
    EXPECT_EQ(one.next(), 0.6270739405881613);
    EXPECT_EQ(one.next(), 0.002735721180215478);
    EXPECT_EQ(one.next(), 0.5274470399599522);
}

TEST(Mulberry32, shufflesWithoutDrawingForShortLists)
{
    Mulberry32 random(7);
    // A second generator with the same seed shows where the sequence stands. Had `shuffled` drawn
    // a number for a list of one or none, `random` would be a step ahead and the next values would
    // differ.
    Mulberry32 untouched(7);
    EXPECT_EQ(random.shuffled(QList<int> { 4 }), QList<int> { 4 });
    EXPECT_EQ(random.shuffled(QList<int> {}), QList<int> {});
    EXPECT_EQ(random.next(), untouched.next());
    // Two elements: one draw j = ⌊d × 2⌋ decides the swap.
    Mulberry32 reference(7);
    // A draw below 0.5 gives j = 0 and swaps the two elements; from 0.5 up, j = 1 and the order
    // stays. The shuffle below starts from a fresh generator, so both use the first draw of seed
    // 7.
    const bool swaps = int(reference.next() * 2) == 0;
    EXPECT_EQ(Mulberry32(7).shuffled(QList<int> { 1, 2 }), swaps ? (QList<int> { 2, 1 }) : (QList<int> { 1, 2 }));
}

TEST(CelebrationBurst, isTheSameForEqualArgumentsAndDiffersForAnotherSeed)
{
    const CelebrationBurst first(CelebrationEmoji::fire, celebration::cheer, 0);
    const CelebrationBurst again(CelebrationEmoji::fire, celebration::cheer, 0);
    const CelebrationBurst other(CelebrationEmoji::fire, celebration::cheer, 1);
    EXPECT_EQ(first.particles, again.particles);
    EXPECT_NE(first.particles, other.particles);
    EXPECT_EQ(first.particles.size(), CelebrationBurst::count);
    int fires = 0;
    // Each match adds 1, since a true comparison converts to 1.
    for (const auto& particle : first.particles)
        fires += particle.emoji == CelebrationEmoji::fire;
    EXPECT_EQ(fires, 5);

    // With the same emoji given twice there is nothing to mix, so every particle must carry it.
    const CelebrationBurst single(CelebrationEmoji::books, CelebrationEmoji::books, 3);
    for (const auto& particle : single.particles)
        EXPECT_EQ(particle.emoji, CelebrationEmoji::books);
}

class BurstOfSeed : public ::testing::TestWithParam<std::uint32_t> { };

TEST_P(BurstOfSeed, waitsFliesToItsTargetsAndFadesOutInAWave)
{
    const CelebrationBurst burst(CelebrationEmoji::parrot, celebration::cheer, GetParam());
    // The size approaches its goal exponentially and has covered 1 - e^-3, about 95 %, when the
    // position arrives. A particle whose final size is 62 measures 42 + 0.95 × 20, about 61, at
    // that moment.
    const double grown = 1 - std::exp(-3.0);
    std::set<int> columns;
    std::set<int> rows;
    for (const auto& particle : burst.particles) {
        // Until 0.42 s, and for times before the start, a particle rests invisible at the origin
        // at size 42. The last value is the boundary itself, which still belongs to the wait.
        for (const double t : { -1.0, 0.0, 0.2, 0.42 }) {
            const auto sample = particle.sample(t);
            EXPECT_EQ(sample.position, QPointF(0, 0)) << t;
            EXPECT_EQ(sample.size, 42.0) << t;
            EXPECT_EQ(sample.opacity, 0.0) << t;
        }
        // At this shared moment the position has reached the target while the opacity is still the
        // particle's full value, so no particle fades before it has arrived.
        const auto arrived = particle.sample(CelebrationBurst::fadeStart);
        EXPECT_NEAR(arrived.position.x(), particle.target.x(), 1e-9);
        EXPECT_NEAR(arrived.position.y(), particle.target.y(), 1e-9);
        EXPECT_NEAR(arrived.size, 42 + grown * (particle.size - 42), 1e-9);
        EXPECT_DOUBLE_EQ(arrived.opacity, particle.opacity);

        EXPECT_GE(particle.fadeStart, 1.22);
        // The small allowance covers rounding: the wave is stored as slightly more than 0.3, so
        // its sum with 1.22 can land just above 1.52.
        EXPECT_LE(particle.fadeStart, 1.52 + 1e-12);
        EXPECT_EQ(particle.sample(CelebrationBurst::fadeEnd).opacity, 0.0);
        EXPECT_EQ(particle.sample(particle.fadeStart + CelebrationBurst::fade).opacity, 0.0);

        EXPECT_GE(particle.opacity, 0.55);
        EXPECT_LE(particle.opacity, 1.0);
        EXPECT_GE(particle.phase, 0.0);
        EXPECT_LT(particle.phase, 1.0);
        EXPECT_GE(particle.target.x(), -300.0);
        EXPECT_LE(particle.target.x(), 300.0);
        EXPECT_GE(particle.target.y(), 55.0);
        EXPECT_LE(particle.target.y(), 235.0);
        // Sorts the target into one of seven equal columns, each 600 / 7, about 85.7, wide. For
        // example, x = 0 gives 300 / 85.7 = 3.5, so column 3. The rows do the same over the height
        // of 180.
        columns.insert(int(std::floor((particle.target.x() + 300) / (600.0 / 7))));
        rows.insert(int(std::floor((particle.target.y() - 55) / (180.0 / 7))));
    }
    // The sets drop repeats, so seven entries mean that no column and no row was left without a
    // target.
    EXPECT_EQ(columns.size(), 7u);
    EXPECT_EQ(rows.size(), 7u);

    // The wave: the top target starts fading first, at 1.22 s; the bottom one last, at 1.52 s.
    const auto [top, bottom] = std::ranges::minmax(burst.particles, {}, [](const auto& p) { return p.target.y(); });
    EXPECT_EQ(top.fadeStart, 1.22);
    EXPECT_DOUBLE_EQ(bottom.fadeStart, 1.22 + CelebrationBurst::wave);
}

// The seeds include both ends of the 32-bit range, 0 and 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(CelebrationBurst, BurstOfSeed, ::testing::Values(0u, 1u, 42u, 0xFFFFFFFFu));

TEST(CelebrationBurst, keepsItsConstants)
{
    // These compare exact doubles. 0.1 + 0.2 gives this value, whereas the literal 0.3 is a
    // neighbouring double and would fail. In the same way, 0.2 × 0.8 gives 0.16000000000000003.
    EXPECT_EQ(CelebrationBurst::wave, 0.30000000000000004);
    EXPECT_EQ(0.2 * CelebrationBurst::flight, 0.16000000000000003);
    EXPECT_EQ(CelebrationBurst::fadeEnd, CelebrationBurst::fadeStart + CelebrationBurst::flight);
}

} // namespace
} // namespace veltrin
