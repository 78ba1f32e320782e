#pragma once
// A vector of N numbers that animates itself toward the targets it is given
// and is sampled once per displayed frame (times in seconds on the media
// clock). Lane by lane:
// - set() with a curve starts a run at the next shown frame (or, while in
//   flight, at the latest sample). Eased runs stack: each blends from what
//   the runs before it give toward its own destination. A spring replaces
//   the runs in flight, or retargets a lone spring keeping its velocity.
// - set() without a curve, or with a curve that does not animate
//   (NotchCurve::animates), jumps: the whole motion shifts by the change and
//   runs keep their progress.
// - value(at) integrates springs in fixed steps of 1/300 s up to the last
//   whole step, retires finished runs (and every run before the latest
//   finished one) and returns to rest when none is left.
// Invariant: moving exactly while runs are in flight; at rest base, shown
// and target are equal. Plain value without locking: the painter keeps its
// motions on its own thread, views keep theirs on the main thread.

#include "overlay/light/NotchCurve.hpp"

#include "platform/layers/TimingFunction.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

namespace veltrin {

template <std::size_t N> class NotchMotion {
public:
    using Vector = std::array<double, N>;

    static constexpr double step = 1.0 / 300.0; // seconds per spring step

    explicit NotchMotion(const Vector& value = {})
        : m_target(value)
        , m_base(value)
        , m_shown(value)
    {
    }

    [[nodiscard]] bool isMoving() const { return !m_runs.empty(); }
    [[nodiscard]] const Vector& target() const { return m_target; }
    [[nodiscard]] const Vector& shown() const { return m_shown; }

    // `next` is when the next frame will be shown.
    void set(const Vector& value, std::optional<NotchCurve> curve, double next)
    {
        if (value == m_target)
            return;
        if (!curve || !curve->animates()) {
            jump(value);
            return;
        }
        if (m_runs.empty())
            m_clock = next;
        const double t = m_clock;
        if (curve->kind == NotchCurve::Kind::smooth) {
            if (m_runs.size() == 1 && m_runs.front().curve.kind == NotchCurve::Kind::smooth) {
                m_runs.front().curve = *curve;
                m_runs.front().to = value;
            } else {
                m_base = m_runs.empty() ? m_target : m_shown;
                m_runs.assign(1, Run { *curve, t, value, t, {}, {} });
            }
        } else {
            if (m_runs.empty())
                m_base = m_target;
            m_runs.push_back(Run { *curve, t, value, t, {}, {} });
        }
        m_target = value;
    }

    Vector value(double time)
    {
        m_clock = std::max(m_clock, time);
        Vector acc = m_base;
        std::optional<std::size_t> finished;
        for (std::size_t i = 0; i < m_runs.size(); ++i) {
            Run& run = m_runs[i];
            Vector delta;
            for (std::size_t k = 0; k < N; ++k)
                delta[k] = run.to[k] - acc[k];
            if (run.curve.kind == NotchCurve::Kind::smooth) {
                if (advanceSpring(run, delta, time)) {
                    acc = run.to;
                    finished = i;
                } else {
                    for (std::size_t k = 0; k < N; ++k)
                        acc[k] += run.moved[k];
                }
                continue;
            }
            const double p = time >= run.start ? (time - run.start) / run.curve.duration : 0.0;
            if (p < 1) {
                const double eased = timing(run.curve.kind).value(p);
                for (std::size_t k = 0; k < N; ++k)
                    acc[k] += delta[k] * eased;
            } else {
                acc = run.to;
                finished = i;
            }
        }
        if (finished) {
            m_base = m_runs[*finished].to;
            m_runs.erase(m_runs.begin(), m_runs.begin() + std::ptrdiff_t(*finished + 1));
        }
        m_shown = acc;
        return acc;
    }

private:
    struct Run {
        NotchCurve curve;
        double start; // seconds
        Vector to;
        double time; // a spring's integrated time
        Vector moved; // a spring's displacement from where it started
        Vector speed; // a spring's velocity, per second
    };

    void jump(const Vector& value)
    {
        for (std::size_t k = 0; k < N; ++k) {
            const double delta = value[k] - m_target[k];
            m_base[k] += delta;
            m_shown[k] += delta;
            for (Run& run : m_runs)
                run.to[k] += delta;
        }
        m_target = value;
    }

    // Steps the spring up to `time`; true once it has come to rest.
    static bool advanceSpring(Run& run, const Vector& delta, double time)
    {
        const double omega = 2 * std::numbers::pi / run.curve.duration;
        const double stiffness = omega * omega;
        const double damping = 4 * std::numbers::pi / run.curve.duration;
        while (run.time + step <= time) {
            for (std::size_t k = 0; k < N; ++k) {
                const double force = stiffness * (delta[k] - run.moved[k]) - damping * run.speed[k];
                run.speed[k] += force * step;
                run.moved[k] += run.speed[k] * step;
            }
            run.time += step;
        }
        double offset = 0, speed = 0;
        for (std::size_t k = 0; k < N; ++k) {
            offset = std::max(offset, (delta[k] - run.moved[k]) * (delta[k] - run.moved[k]));
            speed = std::max(speed, run.speed[k] * run.speed[k]);
        }
        return offset < 5.29e-8 && speed < 1.6e-5;
    }

    static platform::TimingFunction timing(NotchCurve::Kind kind)
    {
        return kind == NotchCurve::Kind::easeOut ? platform::TimingFunction::easeOut()
                                                 : platform::TimingFunction::easeInEaseOut();
    }

    Vector m_target;
    Vector m_base;
    std::vector<Run> m_runs; // oldest first
    double m_clock = 0; // latest sample, or the start given to a motion at rest
    Vector m_shown;
};

} // namespace veltrin
