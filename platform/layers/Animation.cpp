/*
 * Turns a point in time into a property value in two steps. iterationTime() maps the parent's time
 * to a time inside the current iteration, or to nothing when the animation does not apply, and
 * apply() then lays the value for that time over what the caller passes in. Property animations
 * handle the key path and additive sum once and leave the value itself to valueAt(); a group runs
 * the same two steps on its children. Callers should ask iterationTime() first, since apply() does
 * not check the span.
 */
#include "platform/layers/Animation.hpp"

#include "platform/layers/LayerValue.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin::platform {

// Cuts at the first dot, so the result is a view into the argument and must not outlive its
// string.
QStringView baseKeyOf(QStringView keyPath)
{
    const auto dot = keyPath.indexOf(u'.');
    return dot < 0 ? keyPath : keyPath.left(dot);
}

QStringView subKeyOf(QStringView keyPath)
{
    const auto dot = keyPath.indexOf(u'.');
    return dot < 0 ? QStringView() : keyPath.mid(dot + 1);
}

Animation::~Animation() = default;

double Animation::activeDuration() const
{
    const double d = std::max(duration, 0.0);
    return d * std::max(repeatCount, 1.0);
}

// Works from the start of the span: the fill mode decides before and after it, and fmod wraps the
// time within it. removedOnCompletion is not consulted here.
std::optional<double> Animation::iterationTime(double parentTime) const
{
    const double local = parentTime - beginTime;
    const bool holdsBackwards = fillMode == FillMode::backwards || fillMode == FillMode::both;
    const bool holdsForwards = fillMode == FillMode::forwards || fillMode == FillMode::both;
    if (local < 0)
        return holdsBackwards ? std::optional(0.0) : std::nullopt;
    // Handled before the division-like fmod below, which needs a positive duration. Without a
    // forward hold, such an animation applies only at the exact instant it begins.
    if (duration <= 0)
        return holdsForwards || local == 0 ? std::optional(0.0) : std::nullopt;
    const double active = activeDuration();
    if (local >= active) {
        if (!holdsForwards)
            return std::nullopt;
        // A hold freezes where the last iteration stopped. With duration 0.25 and repeatCount 2.5
        // the span is 0.625 and the rest 0.125; with repeatCount 2 the rest is 0, which would show
        // the first value, so the full duration is returned instead.
        const double rest = std::fmod(active, duration);
        return rest == 0 ? duration : rest;
    }
    return std::fmod(local, duration);
}

bool Animation::isFinished(double parentTime) const
{
    const double active = activeDuration();
    return std::isfinite(active) && parentTime - beginTime >= active;
}

bool PropertyAnimation::touches(QStringView baseKey) const
{
    return layervalue::sameKey(baseKeyOf(keyPath), baseKey);
}

void PropertyAnimation::collectKeys(QList<QString>& keys) const
{
    const QString base = baseKeyOf(keyPath).toString();
    if (!keys.contains(base))
        keys.append(base);
}

// Rewrites `value` in place, so an animation applied later finds this result beneath it. With a
// sub key only that part is read and replaced; an invalid part leaves `value` untouched.
void PropertyAnimation::apply(double time, QStringView baseKey, QVariant& value) const
{
    if (!touches(baseKey))
        return;
    const QStringView sub = subKeyOf(keyPath);
    const QVariant beneath = layervalue::part(value, sub);
    if (!beneath.isValid())
        return;
    QVariant animated = valueAt(time, beneath);
    if (additive) {
        // When the two values cannot be added, the animated one replaces the value beneath.
        if (const auto sum = layervalue::added(beneath, animated))
            animated = *sum;
    }
    if (!layervalue::setPart(value, sub, animated))
        return; // a value of another type than the property's shows nothing
}

std::unique_ptr<Animation> BasicAnimation::clone() const
{
    return std::make_unique<BasicAnimation>(*this);
}

QVariant BasicAnimation::valueAtFraction(double fraction, const QVariant& beneath) const
{
    // `to` wins over `by`: from 10 with by 5 ends at 15, while by 5 alone runs from the value
    // beneath to 5 above it. If the sum fails, the end equals the start and nothing moves.
    const QVariant start = from.value_or(beneath);
    QVariant end = beneath;
    if (to)
        end = *to;
    else if (by)
        end = layervalue::added(start, *by).value_or(start);
    return layervalue::interpolated(start, end, fraction);
}

QVariant BasicAnimation::valueAt(double time, const QVariant& beneath) const
{
    const double fraction = duration > 0 ? timing.value(time / duration) : 1.0;
    return valueAtFraction(fraction, beneath);
}

std::unique_ptr<Animation> SpringAnimation::clone() const
{
    return std::make_unique<SpringAnimation>(*this);
}

QVariant SpringAnimation::valueAt(double time, const QVariant& beneath) const
{
    return valueAtFraction(spring.value(time), beneath);
}

std::unique_ptr<Animation> KeyframeAnimation::clone() const
{
    return std::make_unique<KeyframeAnimation>(*this);
}

QVariant KeyframeAnimation::valueAt(double time, const QVariant& beneath) const
{
    // Both calculations below index into `values` and rely on it not being empty.
    if (values.isEmpty())
        return beneath;
    const double fraction = duration > 0 ? timing.value(time / duration) : 1.0;
    return calculationMode == CalculationMode::linear ? linearAt(fraction) : discreteAt(fraction);
}

QVariant KeyframeAnimation::linearAt(double p) const
{
    const qsizetype n = values.size();
    if (n == 1)
        return values.front();
    auto keyTime = [&](qsizetype i) { return keyTimes.size() == n ? keyTimes[i] : double(i) / double(n - 1); };
    if (p <= keyTime(0))
        return values.front();
    if (p >= keyTime(n - 1))
        return values.back();
    // Finds the segment holding p, stopping at n - 2 so that i + 1 stays valid. With three evenly
    // spaced values, p = 0.75 gives i = 1 and local = 0.5. Where key times coincide, the search
    // moves past the empty segment.
    qsizetype i = 0;
    while (i + 2 < n && p >= keyTime(i + 1))
        ++i;
    const double span = keyTime(i + 1) - keyTime(i);
    double local = span > 0 ? (p - keyTime(i)) / span : 1.0;
    if (timingFunctions.size() == n - 1)
        local = timingFunctions[i].value(local);
    return layervalue::interpolated(values[i], values[i + 1], local);
}

QVariant KeyframeAnimation::discreteAt(double p) const
{
    const qsizetype n = values.size();
    if (keyTimes.size() == n || keyTimes.size() == n + 1) {
        // The last key time reached wins, and before the first one value 0 shows. An extra closing
        // key time is never read.
        qsizetype chosen = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (p >= keyTimes[i])
                chosen = i;
        }
        return values[chosen];
    }
    // Of three values, p = 0.5 picks index 1; p = 1 gives 3, which the clamp brings back to the
    // last index.
    const auto i = std::clamp(qsizetype(std::floor(p * double(n))), qsizetype(0), n - 1);
    return values[i];
}

// Copies the list of pointers, so both groups share the same const children.
std::unique_ptr<Animation> AnimationGroup::clone() const
{
    return std::make_unique<AnimationGroup>(*this);
}

bool AnimationGroup::touches(QStringView baseKey) const
{
    return std::any_of(
        animations.begin(), animations.end(), [&](const auto& child) { return child && child->touches(baseKey); });
}

// Children apply in list order, each over the result of those before it. `time` is the group's
// iteration time, so children start over with each repeat of the group.
void AnimationGroup::apply(double time, QStringView baseKey, QVariant& value) const
{
    for (const auto& child : animations) {
        if (!child || !child->touches(baseKey))
            continue;
        if (const auto t = child->iterationTime(time))
            child->apply(*t, baseKey, value);
    }
}

void AnimationGroup::collectKeys(QList<QString>& keys) const
{
    for (const auto& child : animations) {
        if (child)
            child->collectKeys(keys);
    }
}

} // namespace veltrin::platform
