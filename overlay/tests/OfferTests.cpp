/*
 * Exercises the offer card's state and its countdown as plain objects, with no window and no real
 * clock. A card starts hidden, is shown by present(), may be marked as closing by
 * beginDismissal(), and loses its content only in dismiss(). The card tests drive these steps in
 * order and read the flags back, or count the signals each step sends. The countdown tests pass
 * the time in as a number, so each result follows from arithmetic alone.
 */
#include "overlay/NotchOffer.hpp"

#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

// Every notification of the card, counted per signal.
struct OfferSpies {
    // Counting starts here: a test first brings the card into the state it needs and then builds
    // the spies, so the signals of the preparation are left out.
    explicit OfferSpies(NotchOffer& offer)
        : content(&offer, &NotchOffer::contentChanged)
        , began(&offer, &NotchOffer::beganChanged)
        , closing(&offer, &NotchOffer::closingChanged)
        , interactive(&offer, &NotchOffer::interactiveChanged)
        , hovered(&offer, &NotchOffer::hoveredChanged)
        , pressed(&offer, &NotchOffer::pressedChanged)
    {
    }
    // Zero means that none of the six signals fired, which comparing the final values could not
    // show.
    [[nodiscard]] qsizetype total() const
    {
        return content.count() + began.count() + closing.count() + interactive.count() + hovered.count()
            + pressed.count();
    }
    QSignalSpy content, began, closing, interactive, hovered, pressed;
};

TEST(NotchOfferContent, theUpdateTextsJoinTheVersionWithoutFurtherSpaces)
{
    const auto update = NotchOfferContent::update(QStringLiteral("2.4.1"));
    EXPECT_EQ(update.title, QStringLiteral("Version 2.4.1 is ready"));
    EXPECT_EQ(update.help, QStringLiteral("Install version 2.4.1 and open it again"));
    EXPECT_EQ(update.action, NotchOfferContent::Action::update);

    NotchOffer offer;
    EXPECT_EQ(offer.label(), std::nullopt);
    offer.present(update, 1);
    EXPECT_EQ(offer.label(), QStringLiteral("Update Veltrin"));
    EXPECT_EQ(offer.help(), update.help);
}

TEST(NotchOffer, aNewOfferReplacesTheOldWithEveryFlagReset)
{
    NotchOffer offer;
    offer.present(NotchOfferContent::personalModel(), 10);
    offer.setInteractive(true);
    offer.setHovered(true);
    offer.setPressed(true);
    // The next offer arrives while this one is closing, so present() has to clear that state too.
    offer.beginDismissal();
    ASSERT_TRUE(offer.isClosing());

    offer.present(NotchOfferContent::update(QStringLiteral("3.0")), 12.5);
    EXPECT_EQ(offer.content(), NotchOfferContent::update(QStringLiteral("3.0")));
    EXPECT_EQ(offer.began(), 12.5);
    EXPECT_TRUE(offer.isVisible());
    EXPECT_FALSE(offer.isClosing());
    EXPECT_FALSE(offer.interactive());
    EXPECT_FALSE(offer.hovered());
    EXPECT_FALSE(offer.pressed());
}

TEST(NotchOffer, closingKeepsTheCardVisibleUntilDismissed)
{
    NotchOffer offer;
    offer.present(NotchOfferContent::personalModel(), 4);
    offer.setInteractive(true);
    offer.setHovered(true);
    offer.beginDismissal();
    EXPECT_TRUE(offer.isClosing());
    EXPECT_TRUE(offer.isVisible());
    EXPECT_EQ(offer.content(), NotchOfferContent::personalModel());
    EXPECT_FALSE(offer.interactive());
    EXPECT_FALSE(offer.hovered());

    offer.dismiss();
    EXPECT_FALSE(offer.isVisible());
    EXPECT_FALSE(offer.isClosing());
    EXPECT_EQ(offer.content(), std::nullopt);
}

TEST(NotchOffer, beginDismissalOnAHiddenOrClosingCardChangesNothing)
{
    NotchOffer hidden;
    OfferSpies quiet(hidden);
    hidden.beginDismissal();
    EXPECT_EQ(quiet.total(), 0);
    EXPECT_FALSE(hidden.isClosing());

    NotchOffer closing;
    closing.present(NotchOfferContent::personalModel(), 1);
    closing.beginDismissal();
    // Built after the first beginDismissal(), whose own signals would otherwise be counted.
    OfferSpies again(closing);
    closing.beginDismissal();
    EXPECT_EQ(again.total(), 0);
    EXPECT_TRUE(closing.isClosing());
}

TEST(NotchOffer, equalWritesWakeNoObserver)
{
    NotchOffer offer;
    offer.present(NotchOfferContent::personalModel(), 2);
    offer.setInteractive(true);
    offer.setHovered(true);
    offer.setPressed(true);
    OfferSpies spies(offer);
    offer.setInteractive(true);
    offer.setHovered(true);
    offer.setPressed(true);
    EXPECT_EQ(spies.total(), 0);

    offer.setHovered(false);
    EXPECT_EQ(spies.hovered.count(), 1);
    // The total equals the hovered count, so leaving the card touches no other property.
    EXPECT_EQ(spies.total(), 1);

    NotchOffer hidden;
    OfferSpies none(hidden);
    hidden.dismiss();
    EXPECT_EQ(none.total(), 0);
}

// One call of advance(): the state before it, its two arguments and the state expected after it.
// The braces of a state give remaining first, then previous, both in seconds.
struct CountdownCase {
    const char* name;
    NotchOfferCountdown start;
    double now;
    bool paused;
    NotchOfferCountdown end;
};

class NotchOfferCountdownStep : public testing::TestWithParam<CountdownCase> { };

TEST_P(NotchOfferCountdownStep, advances)
{
    auto countdown = GetParam().start;
    countdown.advance(GetParam().now, GetParam().paused);
    EXPECT_DOUBLE_EQ(countdown.remaining, GetParam().end.remaining);
    EXPECT_DOUBLE_EQ(countdown.previous, GetParam().end.previous);
}

// Running takes 10.05 - 10 = 0.05 off 3.2. Paused keeps 3.2 but still moves previous to 12, so the
// pause is not charged on the next step. A clock going back to 9 adds no time, and 1 s taken from
// 0.1 stops at 0.
INSTANTIATE_TEST_SUITE_P(NotchOfferCountdown, NotchOfferCountdownStep,
    testing::Values(CountdownCase { "running", { 3.2, 10 }, 10.05, false, { 3.15, 10.05 } },
        CountdownCase { "paused", { 3.2, 10 }, 12, true, { 3.2, 12 } },
        CountdownCase { "backwards", { 3.2, 10 }, 9, false, { 3.2, 9 } },
        CountdownCase { "neverNegative", { 0.1, 10 }, 11, false, { 0, 11 } },
        CountdownCase { "standingStill", { 1, 10 }, 10, false, { 1, 10 } }),
    [](const auto& info) { return std::string(info.param.name); });

// The halo's use: steps of 0.05 s, with the pointer on the button from 1 s
// to 3 s; the card closes 2 s later than it would untouched.
TEST(NotchOfferCountdown, aTwoSecondHoverKeepsTheOfferTwoSecondsLonger)
{
    // Returns the time at which nothing remains, or -1 if 399 steps (19.95 s) do not get there.
    const auto closesAt = [](bool hover) {
        NotchOfferCountdown countdown { 3.2, 0 };
        for (int step = 1; step < 400; ++step) {
            const double now = step * 0.05;
            // Each call charges the span ending at now, so the 40 steps after 1 s up to 3 s are
            // free: 2.2 s remain at 1 s, are still there at 3 s and run out at 5.2 s.
            countdown.advance(now, hover && now > 1 && now <= 3);
            // Repeated subtraction of 0.05 can leave a tiny rest; a comparison with exact zero
            // could then report the end one step late.
            if (countdown.remaining <= 1e-9)
                return now;
        }
        return -1.0;
    };
    EXPECT_NEAR(closesAt(false), 3.2, 1e-6);
    EXPECT_NEAR(closesAt(true), 5.2, 1e-6);
}

} // namespace
