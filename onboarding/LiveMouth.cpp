/*
 * Turns a mouth pose into lip dots and into the shift of the skin around them. The private
 * constructor reduces the pose to a few coefficients, from which the lip curves are computed as
 * functions of t, negative on one side of the mouth and positive on the other. It also tabulates
 * arc lengths along four curves, which warp() compares with those of the resting mouth to place
 * the dots. The public constructor adds a table of the outer lip edges and their shifts, which
 * skin() and clear() read, so a mouth made without that table can't serve them.
 */
#include "onboarding/LiveMouth.hpp"

#include "ui/Ease.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin {

using ease::clamp;
using ease::lerp;

namespace {

constexpr double Y = Head::mouthY;
constexpr double W = Head::mouthWidth;

// Applied before clamping, so that one NaN or infinite reading counts as 0 instead of spreading
// into every curve.
double finite(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// Keeps a lip's thickness factor from falling below 0.6. Between 0.54 and 0.66 a parabola joins
// the floor to the straight line without a kink: 0.60 gives 0.615 and 0.66 gives 0.66.
double soft(double w)
{
    if (w >= 0.66)
        return w;
    if (w <= 0.54)
        return 0.6;
    return 0.6 + (w - 0.54) * (w - 0.54) / 0.24;
}

// The sign is taken apart because a negative base with a fractional power gives NaN. Powers below
// 1 push values outwards: 0.2 becomes about 0.276 at power 0.8, so dots crowd towards the corners.
double signedPower(double t, double power)
{
    return (t < 0 ? -1.0 : t > 0 ? 1.0 : 0.0) * std::pow(std::abs(t), power);
}

} // namespace

const std::array<double, 11>& LiveMouth::outer()
{
    static const auto values = [] {
        std::array<double, 11> s;
        for (int i = 0; i <= 10; ++i)
            s[std::size_t(i)] = signedPower(2.0 * i / 10 - 1, 0.8);
        return s;
    }();
    return values;
}

const std::array<double, 9>& LiveMouth::inner()
{
    static const auto values = [] {
        std::array<double, 9> s;
        for (int i = 0; i <= 8; ++i)
            s[std::size_t(i)] = signedPower(2.0 * i / 8 - 1, 0.85);
        return s;
    }();
    return values;
}

const std::vector<LiveMouth::SurfaceEntry>& LiveMouth::surface()
{
    static const auto entries = [] {
        const std::pair<bool, double> rowsOf[]
            = { { true, 0.3 }, { true, 0.68 }, { false, 0.2 }, { false, 0.45 }, { false, 0.72 } };
        std::vector<SurfaceEntry> out;
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k <= 22; ++k) {
                // Odd rows are shifted by half a step of about 0.084, so neighbouring rows
                // interlock. Even rows run from -0.95 to about 0.908, odd ones from about -0.908
                // to 0.95.
                const double u = ((r % 2) * 0.5 + k) * 1.9 / 22.5 - 0.95;
                if (std::abs(u) <= 0.95)
                    out.push_back({ u, rowsOf[r].second, rowsOf[r].first });
            }
        return out;
    }();
    return entries;
}

LiveMouth::LiveMouth(const MouthPose& pose, WithoutFollows)
{
    const double j = clamp(finite(pose.jaw), 0, 1);
    const double a = clamp(finite(pose.apart), 0, 1);
    // The sign of round is split into two amounts, of which at least one is 0: -0.4 gives p = 0
    // and n = 0.4.
    const double p = clamp(finite(pose.round), 0, 1);
    const double n = clamp(-finite(pose.round), 0, 1);
    const double l = clamp(finite(pose.cornerL), -1, 1);
    const double r = clamp(finite(pose.cornerR), -1, 1);
    const double m = (l + r) / 2;
    // For small differences s is close to (l - r) / 2, so m + s and m - s give back l and r. Large
    // ones are held in: l = 1 and r = -1 give about 0.62 and -0.62 instead.
    const double s = 0.7 * std::tanh((l - r) / 1.4);
    const double g = 1 - 0.45 * p;
    const double cPos = g * (m + s), cNeg = g * (m - s);
    const double h0 = (1 + 0.08 * n - 0.2 * p - 0.05 * j - 0.03 * a) * W;
    J = 0.144 * j;
    liftPos = cPos * (cPos > 0 ? 0.042 : 0.034) - 0.12 * J;
    liftNeg = cNeg * (cNeg > 0 ? 0.042 : 0.034) - 0.12 * J;
    halfPos = h0 * (1 + 0.05 * std::max(cPos, 0.0));
    halfNeg = h0 * (1 + 0.05 * std::max(cNeg, 0.0));
    innerW = 0.88 + 0.04 * n - 0.1 * p;
    pw = 0.8 + 0.35 * n - 0.3 * p;
    eU = 0.9 + 0.25 * n - 0.35 * p;
    eL = 0.55 + 0.2 * n - 0.2 * p;
    openUp = 0.024 * j + 0.026 * a;
    openDown = 0.03 * a + 0.95 * J;
    kU = soft((1 - 0.2 * a) * (1 - 0.22 * j) * (1 + 0.15 * p - 0.3 * n));
    kL = soft((1 - 0.2 * a) * (1 + 0.12 * p - 0.22 * n));
    push = 0.05 * p;
    full = 0.02 * (1 + 0.5 * p - 0.35 * n);

    // Each curve has its own run of samples, holding the length from its start. The runs begin at
    // 0 and never fall, which the search in parameterAt() relies on. The curves read the
    // coefficients above, so those must be set first.
    m_arcs.resize(4 * samples);
    for (int c = 0; c < 4; ++c) {
        double total = 0;
        double px = 0, py = 0;
        for (int k = 0; k < samples; ++k) {
            const double t = range(c) * (2.0 * k / (samples - 1) - 1);
            const double qx = x(t), qy = curve(c, t);
            if (k > 0)
                total += std::hypot(qx - px, qy - py);
            m_arcs[std::size_t(samples * c + k)] = total;
            px = qx;
            py = qy;
        }
    }
}

LiveMouth::LiveMouth(const MouthPose& pose)
    : LiveMouth(pose, WithoutFollows {})
{
    const LiveMouth& rest = restMouth();
    m_follows.reserve(4 * rows);
    for (int k = 0; k < rows; ++k) {
        const double t = 2.0 * k / (rows - 1) - 1;
        m_follows.push_back(outerTop(t));
        m_follows.push_back(outerBottom(t));
        m_follows.push_back(outerTop(t) - rest.outerTop(t));
        // The jaw's share of the lower lip's shift is added back, because skin() lowers each point
        // by its own jaw weight and would otherwise count it twice.
        m_follows.push_back(outerBottom(t) - rest.outerBottom(t) + J * jawLow(t));
    }
}

// Built without the follow table: the public constructor calls this function, so using it here
// would re-enter the static's own initialisation.
const LiveMouth& LiveMouth::restMouth()
{
    static const LiveMouth mouth(MouthPose::rest(), WithoutFollows {});
    return mouth;
}

double LiveMouth::half(double t) const
{
    return t >= 0 ? halfPos : halfNeg;
}

// The corner lift is 0 in the middle and whole at t = 1 or -1; halfway out it is 0.25 * 0.7 =
// 0.175 of the lift.
double LiveMouth::base(double t) const
{
    const double lift = t >= 0 ? liftPos : liftNeg;
    return Y + lift * t * t * (0.6 + 0.4 * t * t);
}

namespace {

// Falls from 1 in the middle to 0 at the inner corners. The floor at 0 keeps open() from raising a
// negative number to a fractional power beyond them.
double closing(double t, double innerW)
{
    return std::max(1 - std::pow(t / innerW, 2), 0.0);
}

// The exponential is 1 at the centre and cancels the gap there, so it opens only to either side
// and stays below 0.004.
double restGap(double t, double innerW)
{
    return std::max(0.004 * (closing(t, innerW) - std::exp(-std::pow(0.88 * t / (0.12 * innerW), 2))), 0.0);
}

} // namespace

double LiveMouth::open(double t) const
{
    return std::pow(closing(t, innerW), pw);
}

double LiveMouth::gapUp(double t) const
{
    return openUp * open(t) + restGap(t, innerW);
}

double LiveMouth::thickUp(double t) const
{
    const double q = std::max(1 - std::pow(std::abs(t), 1.7), 0.0);
    // Shapes the upper lip's bow: two peaks of about 0.016 at |t| = 0.24 and a dip of about
    // -0.0135 in the middle.
    const double bow
        = 0.016 * std::exp(-std::pow((std::abs(t) - 0.24) / 0.13, 2)) - 0.014 * std::exp(-std::pow(t / 0.09, 2));
    return kU * std::max(0.05 * std::pow(q, eU) + bow * q - restGap(t, innerW), 0.0);
}

double LiveMouth::gapLow(double t) const
{
    return openDown * open(t) + 0.004 * closing(t, innerW);
}

double LiveMouth::jawLow(double t) const
{
    return std::max(std::pow(std::max(1 - t * t, 0.0), 0.7), 0.95 * open(t));
}

// The inner edge already carries 0.95 * open(t) of the jaw drop, so only the rest is added as
// thickness. jawLow() is never less than that share, so this term can't be negative.
double LiveMouth::thickLow(double t) const
{
    return J * (jawLow(t) - 0.95 * open(t))
        + kL * std::max(0.088 * std::pow(std::max(1 - t * t, 0.0), eL) - 0.004 * closing(t, innerW), 0.0);
}

// The part of a lower lip point's height that comes from the jaw: b = 0 is the inner edge, b = 1
// the outer one.
double LiveMouth::jawDrop(double t, double b) const
{
    return J * lerp(0.95 * open(t), jawLow(t), b);
}

double LiveMouth::curve(int c, double t) const
{
    switch (c) {
    case 0:
        return outerTop(t);
    case 1:
        return outerBottom(t);
    case 2:
        return innerTop(t);
    default:
        return innerBottom(t);
    }
}

// Finds the parameter at a given length along curve c by bisecting its table, then interpolating
// between two samples. A stretch of no length yields its lower sample instead of dividing by zero.
double LiveMouth::parameterAt(int c, double length) const
{
    const double* arc = m_arcs.data() + samples * c;
    int lo = 0, hi = samples - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (length >= arc[mid])
            lo = mid;
        else
            hi = mid;
    }
    const double span = arc[hi] - arc[lo];
    const double f = span == 0 ? 0 : (length - arc[lo]) / span;
    const auto parameter = [&](int k) { return range(c) * (2.0 * k / (samples - 1) - 1); };
    return lerp(parameter(lo), parameter(hi), f);
}

// Keeps a dot at the same fraction of its curve's length as on the resting mouth, so dots stay
// spread out as the lips stretch. Both A and B come from the tables, so their difference cancels
// table error: on the outer curves s is 1, and at rest A equals B and t comes back unchanged.
double LiveMouth::warp(int c, double t) const
{
    const LiveMouth& rest = restMouth();
    const bool outerCurve = c < 2;
    const double b = outerCurve ? 1 : 0.88;
    const double s = outerCurve ? 1 : innerW / 0.88;
    const double g = clamp((b + t / s) / (2 * b), 0, 1);
    const int i = std::min(int(std::floor((samples - 1) * g)), samples - 2);
    const double* restArc = rest.m_arcs.data() + samples * c;
    const double restLength = lerp(restArc[i], restArc[i + 1], (samples - 1) * g - i);
    double restTotal = restArc[samples - 1];
    if (restTotal == 0)
        restTotal = 1;
    const double f = clamp(restLength / restTotal, 0, 1);
    const double total = m_arcs[std::size_t(samples * c + samples - 1)];
    const double A = parameterAt(c, f * total);
    const double B = rest.parameterAt(c, f * restArc[samples - 1]);
    return t + A - s * B;
}

LiveMouth::Follow LiveMouth::follow(double t) const
{
    const double q = (t + 1) / 2 * (rows - 1);
    // The cap at rows - 2 leaves a next row to read at t = 1, where f is 1. Callers clamp t to
    // -1…1 first.
    const int i = std::clamp(int(std::floor(q)), 0, rows - 2);
    const double f = q - i;
    const double* a = m_follows.data() + 4 * i;
    const double* b = a + 4;
    return { lerp(a[0], b[0], f), lerp(a[1], b[1], f), lerp(a[2], b[2], f), lerp(a[3], b[3], f) };
}

double LiveMouth::clear(double px, double py) const
{
    const double h = half(px);
    const double r = std::abs(px / h);
    if (r >= 1.25 || py > Y + 0.2 || py < Y - 0.4)
        return 1;
    const Follow f = follow(clamp(px / h, -1, 1));
    // Takes the largest distance by which the point lies above, below or beside the lips. The
    // eased argument is 0 at 0.006 outside the outline and 1 at 0.018, so dots fade out just
    // before the lips reach them.
    return ease::ease((std::max({ py - f.top, f.bottom - py, h * (r - 1) }) - 0.006) / 0.012);
}

// Outside this box skin() applies nothing but the jaw drop. The scene counts on that to draw dots
// without jaw weight only once, so both must use the same bounds.
bool LiveMouth::moves(Vec3 p)
{
    return std::abs(p.x) < 0.66 && Y - 0.36 < p.y && p.y < Y + 0.25;
}

LiveMouth::Skin LiveMouth::skin(Vec3 p, double w) const
{
    using ease::ease;
    if (!moves(p))
        return { { p.x, p.y - w * J, p.z }, 1 };
    const double u = p.x / W;
    // The sideways stretch weakens away from the mouth; this argument reaches 1 at |x| = 0.66, the
    // side of the box in moves().
    const double ox = ease((std::abs(p.x) - 0.36) / 0.3);
    const double oy = ease((std::abs(p.y - Y) - 0.14) / 0.22);
    const double x2 = p.x * ((1 - ox) * (1 - oy) * (half(p.x) / W - 1) + 1);
    const double far = ease((std::abs(u) - 1.1) / 0.8);
    const Follow f = follow(clamp(u, -1, 1));
    const double v = p.x / (W + 0.04);
    const double arch = std::abs(v) < 1 ? std::pow(1 - v * v, 0.6) : 0;
    double d, shift;
    if (p.y >= Y) {
        // d is the distance from an arch standing in for the resting lip's edge. The lip's shift
        // is passed on whole at the edge and fades as d nears 0.13.
        d = p.y - (Y + 0.108 * arch);
        shift = f.up;
    } else {
        d = (Y - 0.135 * arch) - p.y;
        shift = f.down;
    }
    d = std::max(d, 0.0);
    const double dy = (1 - far) * shift * (1 - ease(d / 0.13));
    // An unmoved point keeps its given depth instead of a recomputed one, so the scene's exact
    // test for a dot at home can succeed.
    double depth = std::abs(x2 - p.x) + std::abs(dy) > 1e-6 ? Head::z(x2, p.y + dy) : p.z;
    depth += 0.5 * push * (1 - ease(d / 0.1)) * (1 - ease(2 * (std::abs(u) - 0.9)));
    const double y2 = p.y + dy - w * J;
    return { { x2, y2, depth }, clear(x2, y2) };
}

// The dots come in the same order for every pose, so an index always means the same dot. The lower
// rows skip both ends because the upper rows already hold the corners. Kind is 2 for the outer
// edge, 1 for the inner and 0 for the lip surface.
void LiveMouth::points(std::vector<Dot>& into) const
{
    into.clear();
    const auto forward = [&](double t) { return push * std::sqrt(std::max(1 - t * t, 0.0)); };
    const auto& o = outer();
    const auto& in = inner();
    for (double s : o) {
        const double px = warp(0, s);
        const double X = x(px), h = outerTop(px);
        into.push_back({ { X, h, forward(s) + Head::z(X, h) + 0.014 }, 2, s, h });
    }
    for (std::size_t i = 1; i + 1 < o.size(); ++i) {
        const double s = o[i];
        const double px = warp(1, s);
        // ny is the height before the jaw dropped, so the depth is taken from the part of the face
        // the dot belongs to. With jaw 1, the middle of the lower edge is looked up 0.144 higher
        // than it is drawn.
        const double X = x(px), h = outerBottom(px), ny = h + jawDrop(px, 1);
        into.push_back({ { X, h, forward(s) + Head::z(X, ny) + 0.014 }, 2, s, ny });
    }
    for (double s : in) {
        const double t = innerW * s;
        const double px = warp(2, t);
        const double X = x(px), h = innerTop(px);
        into.push_back({ { X, h, forward(t) + Head::z(X, h) + 0.004 }, 1, t, h });
    }
    for (std::size_t i = 1; i + 1 < in.size(); ++i) {
        const double t = innerW * in[i];
        const double px = warp(3, t);
        const double X = x(px), h = innerBottom(px), ny = h + jawDrop(px, 0);
        into.push_back({ { X, h, forward(t) + Head::z(X, ny) + 0.004 }, 1, t, ny });
    }
    for (const SurfaceEntry& e : surface()) {
        const double px = warp(e.upper ? 0 : 1, e.u);
        const double X = x(px);
        const double h = e.upper ? lerp(innerTop(px), outerTop(px), e.v) : lerp(innerBottom(px), outerBottom(px), e.v);
        const double ny = e.upper ? h : h + jawDrop(px, e.v);
        // The sine makes the lip bulge between its edges, where it is 0; the factor in px flattens
        // it towards the corners.
        const double depth
            = forward(e.u) + full * std::sin(std::numbers::pi * e.v) * (1 - px * px) + 0.012 + Head::z(X, ny);
        into.push_back({ { X, h, depth }, 0, e.u, ny });
    }
}

} // namespace veltrin
