/*
 * Models a dotted lower face as a height field and turns it into dots on layers. Splines over y
 * give half width, depth and profile, and Head adds relief bumps to get z and a normal.
 * LowerFace::make scatters, thins and weights the skin dots once, and shared() hands out that one
 * result. For a Pose, View rotates and projects points, and Maps::reset fills two depth maps from
 * the dense surface samples, one seen by the viewer and one by the light. Maps::look reads both,
 * so reset must have run for the current pose before the draw functions place and shade dots.
 */
#include "onboarding/LowerFace.hpp"

#include "platform/layers/LayerTransform.hpp"
#include "ui/Ease.hpp"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace veltrin {

using ease::clamp;
using ease::lerp;

namespace {

double sq(double x)
{
    return x * x;
}

double roundAway(double x)
{
    return std::round(x); // std::round rounds halves away from zero
}

Vec3 normalized(Vec3 v)
{
    double length = std::sqrt(v.dot(v));
    // A zero vector comes back as zero instead of dividing by zero and spreading NaN.
    if (length == 0)
        length = 1;
    return (1 / length) * v;
}

} // namespace

// ---- Curve

Curve::Curve(std::initializer_list<std::pair<double, double>> points)
{
    for (const auto& [x, y] : points) {
        m_x.push_back(x);
        m_y.push_back(y);
    }
    // Each knot's slope is the rise over run between its two neighbours; an end knot uses its
    // single neighbour. In Head::width the first slope is 0.2 / 0.04 = 5 and the second is 0.36 /
    // 0.12 = 3. The x values must increase strictly, or this divides by zero.
    const std::size_t n = m_x.size();
    m_slope.resize(n, 0.0);
    for (std::size_t i = 0; i < n && n > 1; ++i) {
        const std::size_t h = i == 0 ? 0 : i - 1;
        const std::size_t j = std::min(i + 1, n - 1);
        m_slope[i] = (m_y[j] - m_y[h]) / (m_x[j] - m_x[h]);
    }
}

// Cubic Hermite interpolation through the knots, using the stored slopes. Outside the knots the
// end value is held, and an empty curve gives 0.
double Curve::operator()(double x) const
{
    if (m_x.empty())
        return 0;
    if (x <= m_x.front())
        return m_y.front();
    if (x >= m_x.back())
        return m_y.back();
    std::size_t i = 0;
    // Stopping at i + 2 keeps i + 1 a valid knot for the reads below.
    while (i + 2 < m_x.size() && x > m_x[i + 1])
        ++i;
    const double d = m_x[i + 1] - m_x[i];
    const double t = (x - m_x[i]) / d;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * m_y[i] + (t3 - 2 * t2 + t) * d * m_slope[i] + (3 * t2 - 2 * t3) * m_y[i + 1]
        + (t3 - t2) * d * m_slope[i + 1];
}

// ---- Head

const Curve& Head::width()
{
    // This is half the width: Head::at multiplies it by sin(angle), so x spans -0.9 to 0.9 at y =
    // 0.1. It is 0 at y = -1.2, which is why users of the value avoid or guard that height.
    static const Curve curve { { -1.2, 0 }, { -1.16, 0.2 }, { -1.08, 0.36 }, { -0.95, 0.54 }, { -0.75, 0.7 },
        { -0.5, 0.82 }, { -0.2, 0.89 }, { 0.1, 0.9 }, { 0.45, 0.88 }, { 0.8, 0.82 }, { 1.1, 0.72 } };
    return curve;
}

const Curve& Head::depth()
{
    static const Curve curve { { -1.2, 0.35 }, { -1.08, 0.65 }, { -0.9, 0.9 }, { -0.5, 1.02 }, { 0, 1.08 },
        { 0.5, 1.02 }, { 1.1, 0.85 } };
    return curve;
}

const Curve& Head::profile()
{
    static const Curve curve { { -1.2, -0.32 }, { -1.12, -0.14 }, { -1, -0.04 }, { -0.86, -0.08 }, { -0.66, 0 },
        { -0.45, 0 }, { -0.2, -0.03 }, { 0.1, -0.06 }, { 0.3, 0 }, { 0.55, -0.03 }, { 0.8, -0.13 }, { 1.1, -0.32 } };
    return curve;
}

// Evaluates the three splines once for a height, so z and at can be called for many x on the same
// row without repeating the lookup.
Head::Section::Section(double y)
    : y(y)
    , width(Head::width()(y))
    , depth(Head::depth()(y))
    , profile(Head::profile()(y))
{
}

// A Gaussian hill: 1 at the centre, exp(-1) at a distance of sx or sy along an axis. Past an
// exponent of 60 the value is negligible, so exp is skipped.
double Head::bump(double x, double y, double cx, double cy, double sx, double sy)
{
    const double e = sq((x - cx) / sx) + sq((y - cy) / sy);
    return e > 60 ? 0 : std::exp(-e);
}

double Head::relief(double x, double y)
{
    using ease::ease;
    double sum = 0;
    // The nose ridge. b grows from 0 at y = 0.22 to 1 at y = -0.33, widening and raising the
    // ridge. There the upper branch gives 0.36 + 0.08 = 0.44, the same factor the lower branch
    // starts from, so changing one constant alone would put a step in the surface.
    if (y > -0.47 && y < 0.34) {
        const double b = clamp((0.22 - y) / 0.55, 0, 1);
        const double height = y > -0.33 ? 0.36 * std::pow(b, 1.2) + 0.08 : 0.44 * (1 - ease((-0.33 - y) / 0.13));
        sum += std::exp(-sq(x / (0.07 * b + 0.065))) * height * ease((0.34 - y) / 0.14);
    }
    // Using |x| lets one term shape both cheeks or both nostrils, and keeps the relief symmetric.
    const double ax = std::abs(x);
    sum += 0.12 * bump(ax, y, 0.14, -0.37, 0.07, 0.06);
    sum += 0.05 * bump(x, y, 0, -0.3, 0.08, 0.07);
    sum += 0.07 * bump(ax, y, 0.55, -0.08, 0.18, 0.15);
    sum += -0.04 * bump(ax, y, 0.55, -0.55, 0.15, 0.15);
    sum += 0.14 * bump(x, y, 0, -0.66, 0.36, 0.24);
    sum += 0.04 * bump(x, y, 0, -0.6, 0.22, 0.04);
    sum += 0.04 * bump(x, y, 0, -0.72, 0.2, 0.045);
    sum += -0.035 * bump(x, y, 0, -0.83, 0.2, 0.05);
    sum += 0.07 * bump(x, y, 0, -1.0, 0.17, 0.1);
    // A shallow crease on each side, deepest at y = -0.58. Its centre line moves outward from |x|
    // = 0.27 at y = -0.4 to 0.37 at y = -0.75.
    const double foldExponent = sq((y + 0.58) / 0.18);
    const double fold = foldExponent > 60 ? 0 : std::exp(-foldExponent);
    sum += -0.018 * fold * std::exp(-sq((ax - (0.27 + 0.1 * clamp((-0.4 - y) / 0.35, 0, 1))) / 0.035));
    return sum;
}

double Head::z(double x, const Section& s)
{
    // The cross-section is a quarter ellipse on each side: z is the profile at x = 0 and falls by
    // the full depth at the edge. The floor of 0.0001 covers zero width, and the cap of 1 keeps
    // the square root real for x beyond the edge.
    const double r = std::min(std::abs(x) / std::max(s.width, 0.0001), 1.0);
    return s.profile - s.depth * (1 - std::sqrt(1 - r * r)) + relief(x, s.y);
}

double Head::z(double x, double y)
{
    return z(x, Section(y));
}

Vec3 Head::at(double angle, const Section& s)
{
    const double x = std::sin(angle) * s.width;
    return { x, s.y, z(x, s) };
}

Vec3 Head::at(double angle, double y)
{
    return at(angle, Section(y));
}

// Crosses two central differences, one along the angle and one along y, so the relief bends the
// normal too. The result is flipped when needed so that z is never negative.
Vec3 Head::normal(double angle, const Section& s)
{
    constexpr double e = 0.004;
    const Vec3 u = at(angle + e, s) - at(angle - e, s);
    const Vec3 v = at(angle, Section(s.y + e)) - at(angle, Section(s.y - e));
    Vec3 n = normalized(u.cross(v));
    if (n.z < 0)
        n = -1.0 * n;
    return n;
}

Vec3 Head::normalAt(double x, double y)
{
    const Section s(y);
    // Inverts x = sin(angle) * width. The clamp keeps asin defined when x lies outside the head.
    return normal(std::asin(clamp(x / s.width, -1, 1)), s);
}

// Fades dots out towards the top. At x = 0 the fade starts at y = -0.3 and its ease argument
// reaches 1 at y = 0.1; at x = 0.5 both heights are 0.075 lower, so the upper edge curves down at
// the sides.
double Head::top(double y, double x)
{
    return std::pow(1 - ease::ease((y + 0.3 + 0.3 * x * x) / 0.4), 1.5);
}

// The lens-shaped hole that skin dots leave for the lips. At x = 0 it runs from y = -0.795 to
// -0.552. The early return also keeps a negative base out of pow.
bool Head::inMouth(double x, double y)
{
    const double a = x / 0.33;
    if (std::abs(a) >= 1)
        return false;
    const double c = std::pow(1 - a * a, 0.6);
    return -0.66 - 0.135 * c < y && y < -0.66 + 0.108 * c;
}

// ---- The dot cloud

const std::array<Vec3, 9>& LowerFace::nose()
{
    static const std::array<Vec3, 9> points = [] {
        const double xy[9][2] = { { -0.16, -0.29 }, { -0.2, -0.35 }, { -0.16, -0.41 }, { -0.08, -0.445 }, { 0, -0.44 },
            { 0.08, -0.445 }, { 0.16, -0.41 }, { 0.2, -0.35 }, { 0.16, -0.29 } };
        std::array<Vec3, 9> out;
        for (int i = 0; i < 9; ++i)
            out[std::size_t(i)] = { xy[i][0], xy[i][1], Head::z(xy[i][0], xy[i][1]) + 0.012 };
        return out;
    }();
    return points;
}

LowerFace LowerFace::make()
{
    using ease::ease;
    struct Candidate {
        double angle, y, x, z, fade;
    };
    Mulberry32 random(seed);
    std::vector<Candidate> candidates;
    candidates.reserve(120000);
    for (int i = 0; i < 300; ++i) {
        const double rowY0 = i;
        for (int j = 0; j < 560; ++j) {
            // Both numbers are drawn before any rejection, so each cell uses exactly two. Moving
            // or skipping a draw would shift the sequence and change the whole face for the same
            // seed.
            const double r1 = random.next();
            const double r2 = random.next();
            // One jittered point per cell, which spreads candidates more evenly than free random
            // points. The grid covers angles from -1.32 to 1.32 and heights from -1.19 to 0.16.
            const double angle = (r1 + j) * 2.64 / 560 - 1.32;
            const double y = (r2 + rowY0) * 1.35 / 300 - 1.19;
            const Head::Section s(y);
            const double x = s.width * std::sin(angle);
            if (Head::inMouth(x, y))
                continue;
            // The two sides fade differently: positive angles between 0.5 and 1.05, negative ones
            // between -0.8 and -1.25.
            const double side = angle > 0 ? 1 - ease((angle - 0.5) / 0.55) : 1 - ease((-0.8 - angle) / 0.45);
            const double fade = side * Head::top(y, x);
            if (fade <= 0.02)
                continue;
            candidates.push_back({ angle, y, x, Head::z(x, s), fade });
        }
    }
    // A Fisher-Yates shuffle. The thinning below keeps whichever point comes first, so without it
    // the survivors would favour the row order of the scan.
    for (std::size_t k = candidates.size() - 1; k >= 1; --k) {
        const double r = random.next();
        std::swap(candidates[k], candidates[std::size_t(std::floor(r * double(k + 1)))]);
    }

    LowerFace face;
    // Thinning: no two kept points closer than 0.027.
    constexpr double spacing = 0.027;
    constexpr double minimum = spacing * spacing;
    std::unordered_map<qint64, std::vector<Vec3>> grid;
    const auto cellOf = [](double v) { return qint64(std::floor(v / spacing)); };
    // Different cells may share a key. That only merges their lists, and the exact distance test
    // still decides, so a collision costs time but never changes the result.
    const auto key = [](qint64 a, qint64 b, qint64 c) { return (a * 73856093) ^ (b * 19349663) ^ (c * 83492791); };
    for (const Candidate& c : candidates) {
        const Vec3 p { c.x, c.y, c.z };
        const qint64 gx = cellOf(p.x), gy = cellOf(p.y), gz = cellOf(p.z);
        bool near = false;
        // A cell is as wide as the spacing, so any point that is too close must lie in this cell
        // or one of its 26 neighbours.
        for (qint64 dx = -1; dx <= 1 && !near; ++dx)
            for (qint64 dy = -1; dy <= 1 && !near; ++dy)
                for (qint64 dz = -1; dz <= 1 && !near; ++dz) {
                    const auto found = grid.find(key(gx + dx, gy + dy, gz + dz));
                    if (found == grid.end())
                        continue;
                    for (const Vec3& q : found->second) {
                        const Vec3 d = p - q;
                        if (d.dot(d) < minimum) {
                            near = true;
                            break;
                        }
                    }
                }
        if (near)
            continue;
        grid[key(gx, gy, gz)].push_back(p);
        face.skin.push_back({ p, Head::normal(c.angle, Head::Section(c.y)), c.fade, false, 0 });
    }

    // These are added after the thinning, so they stay however close a skin dot is, and they sit
    // 0.01 in front of the surface.
    const double marks[7][2] = { { -0.19, -0.35 }, { -0.16, -0.41 }, { -0.08, -0.445 }, { 0, -0.44 }, { 0.08, -0.445 },
        { 0.16, -0.41 }, { 0.19, -0.35 } };
    for (const auto& m : marks)
        face.skin.push_back(
            { { m[0], m[1], Head::z(m[0], m[1]) + 0.01 }, Head::normalAt(m[0], m[1]), Head::top(m[1], m[0]), true, 0 });

    // The jaw weight, left at 0 above y = -0.66. It builds up between y = -0.69 and -0.79 and
    // fades sideways between |x| = 0.18 and 0.78, so the chin follows the jaw most.
    for (Dot& d : face.skin)
        if (d.p.y <= -0.66)
            d.jaw = ease((-0.69 - d.p.y) / 0.1) * (1 - ease((std::abs(d.p.x) - 0.18) / 0.6));

    // A regular grid with no fading, thinning or mouth hole, so the depth maps see a closed
    // surface where the skin dots leave gaps.
    face.surface.reserve(201 * 121);
    for (int k = 0; k <= 200; ++k) {
        const double angle = k * 2.64 / 200 - 1.32;
        for (int m = 0; m <= 120; ++m) {
            const double y = m * 1.55 / 120 - 1.21;
            const double x = std::sin(angle) * Head::width()(y);
            face.surface.push_back({ x, y, Head::z(x, y) });
        }
    }

    // The anchor: the final view's box of clearly visible dots, centred on (136, 100).
    {
        const View view(Pose(9.0), QPointF(0, 0));
        Box box;
        for (const Dot& d : face.skin)
            if (view.rotate(d.n).z >= 0.12 && d.fade >= 0.4)
                box.add(view.place(view.rotate(d.p)));
        // The view above used a zero anchor, and place only adds the anchor, so the shift is a
        // plain difference. A box from x = -60 to 40 has its centre at -10 and gives an anchor x
        // of 146.
        face.anchor = QPointF(136 - (box.minX + box.maxX) / 2, 100 - (box.minY + box.maxY) / 2);
    }

    // Samples the opening movement at 29 times from 0 to 1.4. A dot is listed in shown if in at
    // least one of them it faces the viewer and lies in the frame, either at rest or lowered by
    // the jaw. This needs the anchor and the jaw weights set above.
    std::vector<View> views;
    for (int i = 0; i <= 28; ++i)
        views.emplace_back(Pose(i * 0.05), face.anchor);
    const auto inside = [](QPointF s) { return 16 < s.x() && s.x() < 256 && 16 < s.y() && s.y() < 224; };
    for (std::size_t i = 0; i < face.skin.size(); ++i) {
        const Dot& d = face.skin[i];
        const Vec3 lowered { d.p.x, d.p.y - 0.096 * d.jaw, d.p.z };
        const bool visible = std::any_of(views.begin(), views.end(), [&](const View& view) {
            return view.rotate(d.n).z > 0
                && (inside(view.place(view.rotate(d.p))) || inside(view.place(view.rotate(lowered))));
        });
        if (visible)
            face.shown.push_back(int(i));
    }
    return face;
}

const LowerFace& LowerFace::shared()
{
    // call_once lets one thread build the face while others wait. The optional delays construction
    // until then.
    static std::once_flag once;
    static std::optional<LowerFace> face;
    std::call_once(once, [] { face = make(); });
    return *face;
}

// ---- Pose and view

Pose::Pose(double t)
{
    // One eased value drives yaw, pitch and zoom, so they move together; its input reaches 1 at t
    // = 1.4.
    const double a = ease::out(t / 1.4, 3);
    yaw = lerp(-0.2, -0.44, a);
    pitch = lerp(0.02, 0.07, a);
    zoom = lerp(0.9, 1, a);
}

View::View(const Pose& pose, QPointF anchor)
    : cy(std::cos(pose.yaw))
    , sy(std::sin(pose.yaw))
    , cp(std::cos(pose.pitch))
    , sp(std::sin(pose.pitch))
    , zoomed(142 * pose.zoom)
    , anchor(anchor)
{
    // Set in the body because rotate reads the sines and cosines initialised above.
    mouth = rotate({ 0, Head::mouthY, Head::z(0, Head::mouthY) });
}

// Yaw about the vertical axis, then pitch about the horizontal one; larger z is nearer the viewer.
// There is no translation, so normals can go through it as well as points.
Vec3 View::rotate(Vec3 p) const
{
    const double x = cy * p.x + sy * p.z;
    const double z1 = cy * p.z - sy * p.x;
    return { x, cp * p.y - sp * z1, sp * p.y + cp * z1 };
}

QPointF View::place(Vec3 r) const
{
    return { anchor.x() + zoomed * (r.x - mouth.x), anchor.y() - zoomed * (r.y - mouth.y) };
}

// ---- Maps

Vec3 Maps::lu()
{
    // Builds a horizontal unit vector at right angles to the light; lv crosses the light with it
    // for the second map axis. The light must not point straight along y, or the length is 0.
    const double length = std::sqrt(light.x * light.x + light.z * light.z);
    return { light.z / length, 0, -light.x / length };
}

Vec3 Maps::lv()
{
    return light.cross(lu());
}

Maps::Maps(const Pose& pose, const LowerFace& face)
    : m_pose(pose)
    , m_view(pose, face.anchor)
    , m_lu(lu())
    , m_lv(lv())
{
    reset(pose, face);
}

// Rebuilds both depth maps for a pose. Cells start at -1e9, meaning nothing there, and keep the
// largest depth, which is the surface nearest the viewer or the light. The light axes do not
// depend on the pose and stay as they are.
void Maps::reset(const Pose& pose, const LowerFace& face)
{
    m_pose = pose;
    m_view = View(pose, face.anchor);
    m_seen.assign(std::size_t(rows * columns), -1e9f);
    m_lit.assign(std::size_t(lightSize * lightSize), -1e9f);
    for (const Vec3& point : face.surface) {
        const Vec3 r = m_view.rotate(point);
        const QPointF s = m_view.place(r);
        if (s.x() >= 0 && s.x() < 272 && s.y() >= 0 && s.y() < 280) {
            float& cellZ = m_seen[std::size_t(int(s.y() / cell) * columns + int(s.x() / cell))];
            cellZ = std::max(cellZ, float(r.z));
        }
        // floor, not truncation, because these coordinates can be negative: -0.5 cells must go to
        // cell -1, not share cell 0 with +0.5. Half the map size then puts the origin in the
        // middle.
        const int iu = int(std::floor(m_lu.dot(r) / lightCell)) + lightSize / 2;
        const int iv = int(std::floor(m_lv.dot(r) / lightCell)) + lightSize / 2;
        if (iu >= 0 && iu < lightSize && iv >= 0 && iv < lightSize) {
            float& depth = m_lit[std::size_t(iu + lightSize * iv)];
            depth = std::max(depth, float(light.dot(r)));
        }
    }
}

double Maps::vignette(double x, double y)
{
    using ease::ease;
    // The ease arguments are 0 on the frame's edges and reach 1 at x = 42 and 230, y = 38 and 208.
    return ease((x - 16) / 26) * ease((256 - x) / 26) * ease((y - 16) / 22) * ease((224 - y) / 16);
}

double Maps::uncovered(QPointF s, double z, double f) const
{
    const double column = std::floor(s.x() / cell), row = std::floor(s.y() / cell);
    if (column < 0 || column >= columns || row < 0 || row >= rows)
        return 1;
    const double stored = m_seen[std::size_t(row * columns + column)];
    // A dot facing the viewer (f = 1) counts fully at the stored depth and vanishes 0.04 behind
    // it. Edge-on (f = 0) it vanishes only at 0.12, since a steep surface spans more depth within
    // one cell.
    return clamp((z - stored + 0.04 + 0.08 * (1 - clamp(f, 0, 1))) / 0.04, 0, 1);
}

double Maps::lit(Vec3 r) const
{
    const double d = light.dot(r);
    const int iu = int(std::floor(m_lu.dot(r) / lightCell)) + lightSize / 2;
    const int iv = int(std::floor(m_lv.dot(r) / lightCell)) + lightSize / 2;
    double sum = 0;
    // Averages 25 cells to soften shadow edges. A point level with its cell's stored depth scores
    // 0.06 / 0.08 = 0.75 there; cells outside the map count as lit.
    for (int v = iv - 2; v <= iv + 2; ++v)
        for (int u = iu - 2; u <= iu + 2; ++u) {
            const double cellLit = (u >= 0 && u < lightSize && v >= 0 && v < lightSize)
                ? double(m_lit[std::size_t(u + lightSize * v)])
                : -1e9;
            sum += clamp((d - (cellLit - 0.06)) / 0.08, 0, 1);
        }
    return sum / 25;
}

Maps::Look Maps::look(Vec3 p, Vec3 n, bool dark) const
{
    const Vec3 r = m_view.rotate(p);
    const Vec3 rn = m_view.rotate(n);
    const QPointF s = m_view.place(r);
    const double f = rn.z;
    const double seen = uncovered(s, r.z, f) * ease::ease((f - 0.02) / 0.45) * vignette(s.x(), s.y());
    const double k = clamp((r.z - far) / (near - far), 0, 1);
    // The 0.5 offset lets light wrap past the edge of the lit side, and a full shadow only cuts
    // the result to 0.55.
    const double base = std::pow(clamp((rn.dot(light) + 0.5) / 1.5, 0, 1), 1.4) * lerp(0.55, 1, lit(r));
    // In dark mode ink grows with light, from 0.15 to 1; otherwise it grows with shade, from 0.04
    // to 1.
    const double ink
        = dark ? clamp(0.15 + 0.85 * std::pow(base, 1.1), 0, 1) : clamp(0.04 + 0.96 * std::pow(1 - base, 1.25), 0, 1);
    const double fs = std::sqrt(clamp(f, 0.2, 1));
    return { s.x(), s.y(), seen, k, ink, fs };
}

// ---- Dots and brackets

std::shared_ptr<DotLayer> DotLayer::make(const QColor& color)
{
    auto dot = std::make_shared<DotLayer>();
    // A 2 by 2 box with corner radius 1 is a circle of radius 1, so the layer's scale equals the
    // dot's radius.
    dot->setBounds(QRectF(0, 0, 2, 2));
    dot->setCornerRadius(1);
    dot->setPosition(QPointF(0, 0));
    dot->setBackgroundColor(color);
    return dot;
}

Rgb rgb(const QColor& color)
{
    const QColor c = color.toRgb();
    return { roundAway(255 * c.redF()), roundAway(255 * c.greenF()), roundAway(255 * c.blueF()) };
}

namespace {

void place(platform::Layer& layer, double sx, double sy, double scale, double opacity)
{
    platform::LayerTransform transform;
    transform.translationX = sx;
    transform.translationY = sy;
    transform.scaleX = scale;
    transform.scaleY = scale;
    layer.setTransform(transform);
    // Snapping faint values to 0 lets the comparison below skip repeated updates for dots that
    // stay invisible.
    if (opacity < 0.01)
        opacity = 0;
    if (layer.opacity() != opacity)
        layer.setOpacity(opacity);
}

} // namespace

// Opacity comes from e and the shading alone; l.seen is not applied here, so a caller that wants
// hidden dots to vanish must include it in e.
void drawSkinDot(platform::Layer& layer, const Maps::Look& l, double e, bool mark, bool dark)
{
    double scale, opacity;
    if (mark) {
        scale = 0.95 + 0.3 * l.k;
        opacity = e * (0.6 + 0.3 * l.k);
    } else if (dark) {
        scale = 0.2 * l.k + l.fs * (0.4 + 0.9 * std::pow(l.ink, 1.2));
        opacity = e * (0.3 + 0.2 * l.k + 0.4 * l.ink) * lerp(0.3, 1, l.fs);
    } else {
        scale = 0.12 * l.k + l.fs * (0.4 + 0.9 * std::pow(l.ink, 1.1));
        opacity = e * (0.55 + 0.12 * l.k + 0.33 * l.ink) * lerp(0.4, 1, l.fs);
    }
    place(layer, l.sx, l.sy, scale, opacity);
}

void drawLipDot(platform::Layer& layer, const Maps& maps, Vec3 p, int kind, double u, double reference, double f,
    const LipColours& colours, bool dark, Rgb& last)
{
    // The normal is taken at the reference height rather than at p, so a moved lip dot can keep
    // another height's shading. The limit of -1.19 stays clear of y = -1.2, where the head's width
    // is 0.
    const Maps::Look l = maps.look(p, Head::normalAt(p.x, clamp(reference, -1.19, 0)), dark);
    double base, size;
    if (kind == 2) {
        base = 0.95;
        size = 1.404;
    } else if (kind == 1) {
        base = 0.8;
        size = 1.026;
    } else {
        base = dark ? 0.7 + 0.25 * l.ink : 0.82 + 0.15 * l.ink;
        size = 1.08 * l.fs * (0.7 + 0.3 * l.ink);
    }
    place(layer, l.sx, l.sy, (0.9 + 0.15 * l.k) * size, l.seen * clamp(1.15 * base, 0, 1));
    // u = -1 gives 0 and u = 1 gives 0.7, so the gradient stops at 70% of the way to accent2.
    const double g = 0.35 * (u + 1);
    Rgb step;
    for (std::size_t i = 0; i < 3; ++i) {
        const double ink = colours.ink[i];
        const double accent = colours.accent[i] + g * (colours.accent2[i] - colours.accent[i]);
        step[i] = std::floor(ink + f * (accent - ink) + 0.5);
    }
    // Colour is rounded to whole steps and sent only when a step changes. last must therefore
    // belong to this layer alone and persist between calls.
    if (step != last) {
        last = step;
        layer.setBackgroundColor(QColor::fromRgbF(float(step[0] / 255), float(step[1] / 255), float(step[2] / 255)));
    }
}

void Box::add(QPointF p)
{
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
}

std::array<QPainterPath, 4> cornerBrackets(const Box& box, double e)
{
    const auto hundredths = [](double v) { return std::round(v * 100) / 100; };
    const double cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
    // e moves the frame from wide (0) to snug (1). For a box from x = 100 to 172 the centre is
    // 136, so the half width goes from min(118, 118, 96) = 96 to 36 + 15 = 51.
    const double hw = lerp(std::min({ cx - 18, 254 - cx, 96.0 }), (box.maxX - box.minX) / 2 + 15, e);
    const double hh = lerp(std::min(cy - 18, 80.0), (box.maxY - box.minY) / 2 + 12, e);
    const double L = hundredths(cx - hw), R = hundredths(cx + hw), T = hundredths(cy - hh), B = hundredths(cy + hh);
    const double arm = hundredths(lerp(22, 10, e));
    const auto corner = [](QPointF a, QPointF b, QPointF control, QPointF c, QPointF d) {
        QPainterPath path(a);
        path.lineTo(b);
        path.quadTo(control, c);
        path.lineTo(d);
        return path;
    };
    // Clockwise from the top left. The arm is 22 shrinking to 10 as e goes from 0 to 1, longer
    // than the 4 units taken by the rounded corner.
    return { corner({ L, T + arm }, { L, T + 4 }, { L, T }, { L + 4, T }, { L + arm, T }),
        corner({ R - arm, T }, { R - 4, T }, { R, T }, { R, T + 4 }, { R, T + arm }),
        corner({ R, B - arm }, { R, B - 4 }, { R, B }, { R - 4, B }, { R - arm, B }),
        corner({ L + arm, B }, { L + 4, B }, { L, B }, { L, B - 4 }, { L, B - arm }) };
}

} // namespace veltrin
