#pragma once
// Layer animations, as values: a basic animation (from/to/by), a keyframe
// animation (linear or discrete, with key times and per-segment timing
// functions), a spring animation and a group. A layer copies an animation
// when it is added, so changing the original afterwards changes nothing on
// screen.
//
// Timing. `beginTime` is a media time (MediaClock) for an animation added to
// a layer (0 means "when added"), and an offset into the group for a child.
// The active span is duration × max(1, repeatCount) (repeatCount may be
// infinite). Before the span the animation applies only when its fill mode
// holds backwards (its first value); after the span only when it holds
// forwards and it is not removed on completion (its last value). An animation
// removed on completion stops applying the moment its span ends, whatever
// its fill mode.
//
// Values. An animation sets the value of its key path; an additive one adds
// its value to what lies beneath (LayerValue::added), so several additive
// springs on one property pile up. A missing `from` or `to` stands for the
// value beneath. Main thread only, like layers.

#include "platform/layers/SpringCurve.hpp"
#include "platform/layers/TimingFunction.hpp"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace veltrin::platform {

enum class FillMode { removed, forwards, backwards, both };

class Animation {
public:
    virtual ~Animation();
    [[nodiscard]] virtual std::unique_ptr<Animation> clone() const = 0;

    double beginTime = 0.0; // seconds; see the header
    double duration = 0.25; // seconds of one iteration; ≤ 0 jumps to the end
    double repeatCount = 0.0; // iterations; 0 counts as 1, may be infinite
    FillMode fillMode = FillMode::removed;
    bool removedOnCompletion = true;
    TimingFunction timing = TimingFunction::linear();

    [[nodiscard]] double activeDuration() const;
    // The time inside the current iteration (0…duration) at `parentTime`, or
    // nothing when the animation does not apply then.
    [[nodiscard]] std::optional<double> iterationTime(double parentTime) const;
    // Its span ended by `parentTime` (never, for an endless animation).
    [[nodiscard]] bool isFinished(double parentTime) const;

    // Whether it animates the property `baseKey` (a key path's first part).
    [[nodiscard]] virtual bool touches(QStringView baseKey) const = 0;
    // Lays this animation's value at iteration time `time` over `value`, the
    // value of `baseKey` beneath it.
    virtual void apply(double time, QStringView baseKey, QVariant& value) const = 0;
    // Collects the base keys it animates.
    virtual void collectKeys(QList<QString>& keys) const = 0;
};

// One property, named by a key path such as "position.y".
class PropertyAnimation : public Animation {
public:
    QString keyPath;
    bool additive = false;

    [[nodiscard]] bool touches(QStringView baseKey) const override;
    void apply(double time, QStringView baseKey, QVariant& value) const override;
    void collectKeys(QList<QString>& keys) const override;

protected:
    // The animated value at iteration time `time`, given the value beneath.
    [[nodiscard]] virtual QVariant valueAt(double time, const QVariant& beneath) const = 0;
};

class BasicAnimation : public PropertyAnimation {
public:
    std::optional<QVariant> from;
    std::optional<QVariant> to;
    std::optional<QVariant> by; // to = from + by when `to` is missing

    [[nodiscard]] std::unique_ptr<Animation> clone() const override;

protected:
    [[nodiscard]] QVariant valueAt(double time, const QVariant& beneath) const override;
    [[nodiscard]] QVariant valueAtFraction(double fraction, const QVariant& beneath) const;
};

// Moves from `from` to `to` along a spring; time runs in real seconds (no
// timing function), so set `duration` to settlingDuration() to see it rest.
class SpringAnimation : public BasicAnimation {
public:
    SpringCurve spring;

    [[nodiscard]] double settlingDuration() const { return spring.settlingDuration(); }
    [[nodiscard]] std::unique_ptr<Animation> clone() const override;

protected:
    [[nodiscard]] QVariant valueAt(double time, const QVariant& beneath) const override;
};

enum class CalculationMode { linear, discrete };

class KeyframeAnimation : public PropertyAnimation {
public:
    QList<QVariant> values;
    // Fractions 0…1, ascending. Linear: one per value. Discrete: one per value
    // (value i from keyTimes[i] on) or one more (value i in [keyTimes[i],
    // keyTimes[i+1])). Any other count is ignored and the values are spaced
    // evenly.
    QList<double> keyTimes;
    QList<TimingFunction> timingFunctions; // one per segment, else ignored
    CalculationMode calculationMode = CalculationMode::linear;

    [[nodiscard]] std::unique_ptr<Animation> clone() const override;

protected:
    [[nodiscard]] QVariant valueAt(double time, const QVariant& beneath) const override;

private:
    [[nodiscard]] QVariant linearAt(double fraction) const;
    [[nodiscard]] QVariant discreteAt(double fraction) const;
};

// Children run on the group's time: a child's beginTime is an offset into
// the group, and nothing of a child shows outside the group's own span.
class AnimationGroup : public Animation {
public:
    std::vector<std::shared_ptr<const Animation>> animations;

    [[nodiscard]] std::unique_ptr<Animation> clone() const override;
    [[nodiscard]] bool touches(QStringView baseKey) const override;
    void apply(double time, QStringView baseKey, QVariant& value) const override;
    void collectKeys(QList<QString>& keys) const override;
};

// The first part of a key path ("position" of "position.y") and the rest.
[[nodiscard]] QStringView baseKeyOf(QStringView keyPath);
[[nodiscard]] QStringView subKeyOf(QStringView keyPath);

} // namespace veltrin::platform
