/*
 * Checks what a layer presents while animations run on it, and how layer values are set and
 * blended. The evaluator cases pair a function that puts animations on a layer with the opacities
 * expected at chosen times, and one parameterised test runs them; the tests after it cover start
 * times, copying, removal, partial key paths and value types. Tests that add animations first
 * create a ManualMediaClock, because an animation without a begin time starts at the shared
 * clock's present time. That clock then stands still: the time to evaluate is passed with each
 * call.
 */
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerValue.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace veltrin::platform;
using veltrin::testing::ManualMediaClock;

namespace {

constexpr double begin = 100.0; // the manual clock's start

// One evaluator case: a layer with "opacity" at 0 and one or more
// animations, and the presentation values expected at times after `begin`.
struct EvaluatorCase {
    const char* name;
    std::function<void(Layer&)> setUp;
    std::vector<std::pair<double, double>> expected; // (seconds after begin, opacity)
};

// The duration of one second makes times after `begin` equal to fractions of the animation, so key
// times and expected times can be compared directly. An empty `keyTimes` leaves the spacing to the
// calculation mode. The result is shared so that a case can still change it before adding it.
std::shared_ptr<KeyframeAnimation> keyframes(QList<double> values, QList<double> keyTimes, CalculationMode mode)
{
    auto a = std::make_shared<KeyframeAnimation>();
    a->keyPath = QStringLiteral("opacity");
    for (double v : values)
        a->values.append(v);
    a->keyTimes = keyTimes;
    a->calculationMode = mode;
    a->duration = 1.0;
    return a;
}

// Equal `from` and `to` give a constant, which the stacking cases use to tell which of two
// animations shows.
BasicAnimation basic(double from, double to, double duration = 1.0)
{
    BasicAnimation a;
    a.keyPath = QStringLiteral("opacity");
    a.from = from;
    a.to = to;
    a.duration = duration;
    return a;
}

class Evaluator : public ::testing::TestWithParam<EvaluatorCase> { };

TEST_P(Evaluator, presentsTheExpectedValues)
{
    // Must come before `setUp`, since animations added there with no begin time start at this
    // clock's time.
    ManualMediaClock clock(begin);
    const auto layer = Layer::make();
    layer->setOpacity(0.0);
    // Runs after the opacity is set to 0, so a case that needs another model value can set its
    // own.
    GetParam().setUp(*layer);
    for (const auto& [at, value] : GetParam().expected)
        EXPECT_NEAR(layer->presentationValue(u"opacity", begin + at).toDouble(), value, 1e-9) << "at " << at;
}

const EvaluatorCase evaluatorCases[] = {
    { "linearKeyframesEvenlySpaced",
        [](Layer& l) {
            // Three values without key times fall at 0, 0.5 and 1. At 0.99 the second segment is
            // 0.98 done, giving 1 − 0.5 · 0.98 = 0.51; at 1.0 the animation is already over and
            // the model's 0 shows.
            l.addAnimation(*keyframes({ 0, 1, 0.5 }, {}, CalculationMode::linear));
        },
        { { 0.0, 0.0 }, { 0.25, 0.5 }, { 0.5, 1.0 }, { 0.75, 0.75 }, { 0.99, 0.51 }, { 1.0, 0.0 } } },
    { "linearKeyframesWithKeyTimes",
        [](Layer& l) {
            // The first segment now takes 0.8 s, so 0.4 is its middle (0.5); 0.9 is the middle of
            // the second, halfway from 1 to 0.5.
            l.addAnimation(*keyframes({ 0, 1, 0.5 }, { 0, 0.8, 1 }, CalculationMode::linear));
        },
        { { 0.4, 0.5 }, { 0.8, 1.0 }, { 0.9, 0.75 } } },
    { "linearKeyframeSegmentTiming",
        [](Layer& l) {
            auto a = keyframes({ 0, 1 }, {}, CalculationMode::linear);
            // Timing functions belong to segments, not values: two values make one segment and
            // need one function.
            a->timingFunctions = { TimingFunction::easeIn() };
            l.addAnimation(*a);
        },
        { { 0.5, TimingFunction::easeIn().value(0.5) } } },
    { "discreteWithoutKeyTimes",
        [](Layer& l) {
            // Without key times each of the four values holds for a quarter of the duration, and a
            // boundary belongs to the value that starts there: 0.24 still gives 0.2, 0.25 gives
            // 0.4.
            l.addAnimation(*keyframes({ 0.2, 0.4, 0.6, 0.8 }, {}, CalculationMode::discrete));
        },
        { { 0.0, 0.2 }, { 0.24, 0.2 }, { 0.25, 0.4 }, { 0.74, 0.6 }, { 0.99, 0.8 } } },
    { "discreteOneKeyTimePerValue",
        [](Layer& l) {
            // With as many times as values, each value holds from its own time to the next, and
            // the last one to the end.
            l.addAnimation(*keyframes({ 0.2, 0.4, 0.6 }, { 0, 0.25, 0.75 }, CalculationMode::discrete));
        },
        { { 0.125, 0.2 }, { 0.25, 0.4 }, { 0.74, 0.4 }, { 0.875, 0.6 } } },
    { "discreteOneKeyTimeMore",
        [](Layer& l) {
            // With one time more than values, neighbouring times bound each value: 0.6 holds from
            // 0.6 to the closing time 1.
            l.addAnimation(*keyframes({ 0.2, 0.4, 0.6 }, { 0, 0.5, 0.6, 1 }, CalculationMode::discrete));
        },
        { { 0.49, 0.2 }, { 0.5, 0.4 }, { 0.65, 0.6 }, { 0.99, 0.6 } } },
    { "fillRemovedShowsTheModelOutsideTheSpan",
        [](Layer& l) {
            auto a = basic(0.5, 1.0);
            // A begin time is absolute on the media clock. The span is 1.0 to 2.0 after `begin`
            // with its end excluded, so 2.0 already shows the model's 0.
            a.beginTime = begin + 1.0;
            l.addAnimation(a);
        },
        { { 0.5, 0.0 }, { 1.0, 0.5 }, { 1.5, 0.75 }, { 2.0, 0.0 } } },
    { "fillBackwardsHoldsTheFirstValue",
        [](Layer& l) {
            auto a = basic(0.5, 1.0);
            a.beginTime = begin + 1.0;
            // Covers only the time before the start; at 2.5, after the end, the model shows again.
            a.fillMode = FillMode::backwards;
            l.addAnimation(a);
        },
        { { 0.5, 0.5 }, { 2.5, 0.0 } } },
    { "fillForwardsHoldsTheLastValueWhenKept",
        [](Layer& l) {
            auto a = basic(0.5, 1.0);
            a.fillMode = FillMode::forwards;
            // Needed along with the fill mode: the next case leaves it out and gets the model
            // value after the end.
            a.removedOnCompletion = false;
            l.addAnimation(a);
        },
        { { 3.0, 1.0 } } },
    { "fillForwardsIsDroppedWhenRemovedOnCompletion",
        [](Layer& l) {
            auto a = basic(0.5, 1.0);
            a.fillMode = FillMode::forwards;
            l.addAnimation(a);
        },
        { { 0.5, 0.75 }, { 3.0, 0.0 } } },
    { "repeatRestartsEachIteration",
        [](Layer& l) {
            auto a = basic(0.0, 1.0);
            // Iterations last a second each, so 2.25 lies a quarter into the third, which is cut
            // off at 2.5.
            a.repeatCount = 2.5;
            l.addAnimation(a);
        },
        { { 0.25, 0.25 }, { 1.25, 0.25 }, { 2.25, 0.25 }, { 2.5, 0.0 } } },
    { "endlessRepeat",
        [](Layer& l) {
            auto a = basic(0.0, 1.0);
            a.repeatCount = std::numeric_limits<double>::infinity();
            l.addAnimation(a);
        },
        { { 1000.5, 0.5 } } },
    { "laterKeyedAnimationReplacesTheEarlier",
        [](Layer& l) {
            // Sharing the key "fade" makes the second take the first's place.
            l.addAnimation(basic(0.2, 0.2), QStringLiteral("fade"));
            l.addAnimation(basic(0.6, 0.6), QStringLiteral("fade"));
        },
        { { 0.5, 0.6 } } },
    { "laterUnkeyedAnimationLiesAbove",
        [](Layer& l) {
            l.addAnimation(basic(0.6, 0.6));
            l.addAnimation(basic(0.2, 0.2));
        },
        { { 0.5, 0.2 } } },
    { "additiveAnimationsPileUp",
        [](Layer& l) {
            l.setOpacity(0.5);
            // Each offset runs down to 0 on top of the model's 0.5: 0.5 + 0.2 + 0.1 = 0.8 at the
            // start, 0.5 + 0.1 + 0.05 = 0.65 halfway.
            auto a = basic(0.2, 0.0);
            a.additive = true;
            l.addAnimation(a);
            auto b = basic(0.1, 0.0);
            b.additive = true;
            l.addAnimation(b);
        },
        { { 0.0, 0.8 }, { 0.5, 0.65 }, { 1.0, 0.5 } } },
    { "additiveSpringsSettleOnTheModel",
        [](Layer& l) {
            l.setOpacity(1.0);
            // Both springs follow the same curve, so their offsets add up to −0.5 · (1 − curve).
            // That gives 1 − 0.5 = 0.5 at the start; at 0.625 both are past their 0.6 s and the
            // model's 1 is left.
            for (double d : { -1.0, 0.5 }) {
                SpringAnimation s;
                s.keyPath = QStringLiteral("opacity");
                s.from = d;
                s.to = 0.0;
                s.additive = true;
                s.spring.stiffness = 190;
                s.spring.damping = 17;
                s.duration = 0.6;
                l.addAnimation(s);
            }
        },
        { { 0.0, 0.5 }, { 0.3, 1.0 - 0.5 * (1.0 - SpringCurve { 1, 190, 17, 0 }.value(0.3)) }, { 0.625, 1.0 } } },
    { "missingFromStartsAtTheValueBeneath",
        [](Layer& l) {
            l.setOpacity(0.4);
            // With `from` unset the animation starts at the model's 0.4, and halfway to 0.8 is
            // 0.6.
            BasicAnimation a;
            a.keyPath = QStringLiteral("opacity");
            a.to = 0.8;
            a.duration = 1.0;
            l.addAnimation(a);
        },
        { { 0.5, 0.6 } } },
    { "groupChildrenRunOnTheGroupsTime",
        [](Layer& l) {
            AnimationGroup g;
            g.duration = 2.0;
            auto child = std::make_shared<BasicAnimation>(basic(0.0, 1.0));
            // Counted from the group's start, not on the media clock. The group starts 1 s after
            // `begin`, so the child runs from 2 to 3 s after it: 1.5 is too early for the child,
            // 2.5 is its middle.
            child->beginTime = 1.0;
            g.animations.push_back(child);
            g.beginTime = begin + 1.0;
            l.addAnimation(g);
        },
        { { 0.5, 0.0 }, { 1.5, 0.0 }, { 2.5, 0.5 }, { 3.5, 0.0 } } },
};

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// new case's name must be too.
INSTANTIATE_TEST_SUITE_P(Layers, Evaluator, ::testing::ValuesIn(evaluatorCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Animations, zeroBeginTimeMeansWhenAdded)
{
    ManualMediaClock clock(50.0);
    const auto layer = Layer::make();
    layer->addAnimation(basic(0.0, 1.0));
    // A second before the start the model shows, here the opacity of 1 that a new layer has.
    EXPECT_NEAR(layer->presentationValue(u"opacity", 49.0).toDouble(), 1.0, 1e-9);
    EXPECT_NEAR(layer->presentationValue(u"opacity", 50.5).toDouble(), 0.5, 1e-9);
}

TEST(Animations, anAddedAnimationIsACopy)
{
    ManualMediaClock clock(begin);
    const auto layer = Layer::make();
    auto a = basic(0.0, 1.0);
    layer->addAnimation(a, QStringLiteral("k"));
    // If the layer kept a reference to `a`, this would turn the animation into a constant 0 and
    // the expected 0.5 would fail.
    a.to = 0.0;
    EXPECT_NEAR(layer->presentationValue(u"opacity", begin + 0.5).toDouble(), 0.5, 1e-9);
}

TEST(Animations, removalOnCompletionDropsOnlyFinishedOnes)
{
    ManualMediaClock clock(begin);
    const auto layer = Layer::make();
    layer->addAnimation(basic(0, 1, 1.0), QStringLiteral("short"));
    auto kept = basic(0, 1, 1.0);
    kept.removedOnCompletion = false;
    kept.fillMode = FillMode::forwards;
    layer->addAnimation(kept, QStringLiteral("kept"));
    layer->addAnimation(basic(0, 1, 5.0), QStringLiteral("long"));
    // Only "long" still runs at 2 s; "short" and "kept" both ended at 1 s.
    EXPECT_TRUE(layer->isAnimating(begin + 2.0));
    EXPECT_TRUE(layer->removeFinishedAnimations(begin + 2.0));
    EXPECT_EQ(layer->animationKeys(), QStringList({ QStringLiteral("kept"), QStringLiteral("long") }));
    // "kept" still holds its last value, but a held value does not count as animating.
    EXPECT_FALSE(layer->isAnimating(begin + 6.0));
}

TEST(Animations, subKeyPathsAnimateOnePart)
{
    ManualMediaClock clock(begin);
    const auto layer = Layer::make();
    layer->setPosition({ 10, 20 });
    layer->setBounds({ 0, 0, 50, 60 });
    BasicAnimation y;
    y.keyPath = QStringLiteral("position.y");
    y.from = 0.0;
    y.to = 100.0;
    y.duration = 1.0;
    layer->addAnimation(y);
    BasicAnimation width;
    width.keyPath = QStringLiteral("bounds.size.width");
    // No `from`: the width starts at the model's 50, so halfway to 150 it is 100, while the height
    // stays 60.
    width.to = 150.0;
    width.duration = 1.0;
    layer->addAnimation(width);
    BasicAnimation tilt;
    tilt.keyPath = QStringLiteral("transform.rotation.x");
    tilt.to = 1.0;
    tilt.duration = 1.0;
    layer->addAnimation(tilt);
    EXPECT_EQ(layer->presentationValue(u"position", begin + 0.5).toPointF(), QPointF(10, 50));
    EXPECT_EQ(layer->presentationValue(u"bounds", begin + 0.5).toRectF(), QRectF(0, 0, 100, 60));
    EXPECT_NEAR(layer->presentationValue(u"transform.rotation.x", begin + 0.5).toDouble(), 0.5, 1e-9);
    EXPECT_EQ(layer->position(), QPointF(10, 20)); // the model is untouched
}

TEST(LayerValues, refusesUnknownKeysAndWrongTypes)
{
    const auto layer = Layer::make();
    EXPECT_FALSE(layer->setValue(u"nonsense", 1.0));
    EXPECT_FALSE(layer->setValue(u"position", QStringLiteral("far")));
    // A position has only x and y, so a part it lacks is refused like an unknown key.
    EXPECT_FALSE(layer->setValue(u"position.z", 1.0));
    EXPECT_TRUE(layer->setValue(u"opacity", 1)); // integers are numbers
    // The integer is converted when set, so readers can count on finding a double.
    EXPECT_EQ(layer->value(u"opacity").metaType(), QMetaType::fromType<double>());
    EXPECT_FALSE(layer->presentationValue(u"nonsense", 0).isValid());
}

TEST(LayerValues, pathsOfTheSameShapeBlendOthersSwitch)
{
    QPainterPath a;
    a.moveTo(0, 0);
    a.lineTo(10, 0);
    QPainterPath b;
    b.moveTo(0, 10);
    b.lineTo(20, 10);
    const auto mid
        = layervalue::interpolated(QVariant::fromValue(a), QVariant::fromValue(b), 0.5).value<QPainterPath>();
    EXPECT_EQ(mid.elementAt(1).x, 15);
    EXPECT_EQ(mid.elementAt(1).y, 5);
    // A third element gives `c` another shape than `a`. Points can no longer be paired, so the
    // result is one whole path or the other, `a` at 0.4 and `c` at 0.6.
    QPainterPath c = b;
    c.lineTo(30, 30);
    EXPECT_EQ(layervalue::interpolated(QVariant::fromValue(a), QVariant::fromValue(c), 0.4).value<QPainterPath>(), a);
    EXPECT_EQ(layervalue::interpolated(QVariant::fromValue(a), QVariant::fromValue(c), 0.6).value<QPainterPath>(), c);
}

} // namespace
