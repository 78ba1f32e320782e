/*
 * Turns a face mesh into five mouth values in stages: MarkSmoothing steadies the points,
 * HeadPose::fit finds the head's scale, rotation and translation, and MouthMapper measures the
 * mouth with these undone. For each frame the caller runs advance to get dt, then shape and filter
 * for a reading or decay without one, and reads pose last. Smoothing and mapper carry state from
 * frame to frame, so frames should come in time order; a time that did not advance restarts the
 * smoothing and gives the mapper a step of 0.
 */
#include "lipreading/FaceTrackerGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace veltrin {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// The three coordinates of a mesh point, to walk them in one loop.
constexpr std::array<double Mesh::Point::*, 3> coordinates { &Mesh::Point::x, &Mesh::Point::y, &Mesh::Point::depth };

Vector3 observed(const Mesh::Point& point)
{
    return { point.x, -point.y, -point.depth };
}

Vector3 rotate(const std::array<Vector3, 3>& r, const Vector3& v)
{
    return { r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2], r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
        r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2] };
}

// Reorders the caller's values and needs at least one of them; shape meets this by recording its
// entry before it counts.
double median(std::span<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

QRectF boundsOf(std::span<const Mesh::Point> points)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double left = infinity;
    double top = infinity;
    double right = -infinity;
    double bottom = -infinity;
    for (const Mesh::Point& point : points) {
        if (!std::isnan(point.x)) {
            left = std::min(left, point.x);
            right = std::max(right, point.x);
        }
        if (!std::isnan(point.y)) {
            top = std::min(top, point.y);
            bottom = std::max(bottom, point.y);
        }
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::optional<std::span<const Mesh::Point>> MarkSmoothing::step(const std::vector<Mesh::Point>* mesh, double t)
{
    if (mesh == nullptr) {
        x.clear();
        raw.clear();
        dx.clear();
        last.reset();
        return std::nullopt;
    }
    if (!last || !(*last < t) || mesh->size() != x.size()) {
        x = *mesh;
        raw = *mesh;
        dx.assign(mesh->size(), Mesh::Point { 0, 0, 0 });
        last = t;
        return std::span<const Mesh::Point>(x);
    }
    const double rate = 1 / (t - *last);
    last = t;
    const QRectF bounds = boundsOf(*mesh);
    const double size = (bounds.width() + bounds.height()) * 0.5;
    // A mesh without extent passes through unsmoothed and leaves x, raw and dx as they were, since
    // dividing by its size would ruin the rates; the negation also catches NaN.
    if (!(size > 1e-6))
        return std::span<const Mesh::Point>(*mesh);
    // At 30 frames a second this is 1 / (1 + 30 / 6.28), so the rate moves about 17% towards each
    // new sample.
    const double ad = 1 / (1 + rate / twoPi); // a 1 Hz low-pass of the rate
    for (std::size_t i = 0; i < mesh->size(); ++i) {
        for (const auto coordinate : coordinates) {
            const double p = (*mesh)[i].*coordinate;
            double& rateOf = dx[i].*coordinate;
            double& value = x[i].*coordinate;
            const double d = (p - raw[i].*coordinate) / size * rate;
            rateOf += ad * (d - rateOf);
            // The cutoff rises with speed, which trades jitter for lag. At 30 frames a second a
            // still point has a cutoff of 0.25 Hz and moves 5% of the way to its new position; at
            // 0.1 face sizes per second the cutoff is about 40 Hz and the step 89%.
            const double cutoff = (0.05 + 80 * std::abs(rateOf)) / 0.2;
            value += (p - value) / (1 + rate / (twoPi * cutoff));
            raw[i].*coordinate = p;
        }
    }
    return std::span<const Mesh::Point>(x);
}

// Row i is the place of mesh point stable[i], so the two arrays must change together: row 8 is
// point 33 at x −4.4459 and row 10 its mirror, point 263 at x 4.4459.
const std::array<Vector3, 16> HeadPose::canon { {
    { 0, 8.2618, 4.4815 },
    { 0, 6.5454, 5.0273 },
    { 0, 3.271, 5.236 },
    { 0, 2.4733, 5.7886 },
    { 0, 1.7284, 6.3167 },
    { 0, 1.0594, 6.7746 },
    { 0, 0.3657, 7.2429 },
    { 0, -0.4632, 7.5866 },
    { -4.4459, 2.664, 3.1734 },
    { -1.8564, 2.5852, 3.7579 },
    { 4.4459, 2.664, 3.1734 },
    { 1.8564, 2.5852, 3.7579 },
    { -4.671, 2.6645, 3.0841 },
    { 4.671, 2.6645, 3.0841 },
    { -1.6396, 2.5563, 3.8637 },
    { 1.6396, 2.5563, 3.8637 },
} };

// Each rotation zeroes one off-diagonal pair of a and is multiplied into v. As the sweeps go on,
// the diagonal of a tends to the eigenvalues and the columns of v to their eigenvectors, in
// matching order.
std::array<double, 4> HeadPose::topEigenvector(const Matrix4& matrix)
{
    Matrix4 a = matrix;
    Matrix4 v {};
    for (int i = 0; i < 4; ++i)
        v[i][i] = 1;
    constexpr std::array<std::array<int, 2>, 6> pairs { { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 },
        { 2, 3 } } };
    for (int sweep = 0; sweep < 30; ++sweep) {
        double off = 0;
        for (const auto& [p, q] : pairs)
            off += a[p][q] * a[p][q];
        // The limit of 30 sweeps ends the loop when this test cannot pass, as with NaN entries.
        if (off < 1e-18)
            break;
        for (const auto& [p, q] : pairs) {
            if (std::abs(a[p][q]) < 1e-30)
                continue;
            // u is the tangent of the rotation angle, the smaller root of u² + 2θu − 1 = 0, which
            // keeps the turn within 45 degrees; equal diagonal entries give θ = 0 and u = 1. The
            // skip above keeps the division away from zero.
            const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
            const double sign = theta < 0 ? -1 : 1;
            const double u = sign / (std::abs(theta) + std::sqrt(theta * theta + 1));
            const double c = 1 / std::sqrt(u * u + 1);
            const double s = u * c;
            // A J: columns p and q turn.
            for (int k = 0; k < 4; ++k) {
                const double kp = a[k][p];
                const double kq = a[k][q];
                a[k][p] = c * kp - s * kq;
                a[k][q] = s * kp + c * kq;
            }
            // Jᵀ (A J): rows p and q turn.
            for (int k = 0; k < 4; ++k) {
                const double pk = a[p][k];
                const double qk = a[q][k];
                a[p][k] = c * pk - s * qk;
                a[q][k] = s * pk + c * qk;
            }
            // Rounding leaves a tiny remainder here; writing exact zeros keeps it out of later
            // rotations.
            a[p][q] = 0;
            a[q][p] = 0;
            for (int k = 0; k < 4; ++k) {
                const double kp = v[k][p];
                const double kq = v[k][q];
                v[k][p] = c * kp - s * kq;
                v[k][q] = s * kp + c * kq;
            }
        }
    }
    int top = 0;
    for (int i = 1; i < 4; ++i) {
        if (a[i][i] > a[top][top])
            top = i;
    }
    return { v[0][top], v[1][top], v[2][top], v[3][top] };
}

// Centres both point sets, takes the rotation from their cross products, then the scale from the
// rotated points and last the translation from the centres. Each step needs the one before it.
std::optional<HeadPose> HeadPose::fit(std::span<const Mesh::Point> mesh)
{
    std::array<Vector3, 16> b;
    Vector3 observedCentre {};
    Vector3 canonCentre {};
    for (std::size_t i = 0; i < stable.size(); ++i) {
        b[i] = observed(mesh[std::size_t(stable[i])]);
        for (int j = 0; j < 3; ++j) {
            observedCentre[j] += b[i][j] / double(stable.size());
            canonCentre[j] += canon[i][j] / double(stable.size());
        }
    }
    std::array<Vector3, 16> a;
    std::array<Vector3, 3> s {};
    for (std::size_t i = 0; i < stable.size(); ++i) {
        for (int j = 0; j < 3; ++j) {
            a[i][j] = canon[i][j] - canonCentre[j];
            b[i][j] -= observedCentre[j];
        }
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                s[j][k] += a[i][j] * b[i][k];
    }
    const auto& [sx, sy, sz] = s;
    // For a unit quaternion q, qᵀ n q is how well the turned canonical points line up with the
    // observed ones, so the top eigenvector is the best rotation. When the head is not turned, s
    // is symmetric, the first row keeps just its diagonal entry and the result is (1, 0, 0, 0) up
    // to sign.
    const Matrix4 n { {
        { sx[0] + sy[1] + sz[2], sy[2] - sz[1], sz[0] - sx[2], sx[1] - sy[0] },
        { sy[2] - sz[1], sx[0] - sy[1] - sz[2], sx[1] + sy[0], sz[0] + sx[2] },
        { sz[0] - sx[2], sx[1] + sy[0], -sx[0] + sy[1] - sz[2], sy[2] + sz[1] },
        { sx[1] - sy[0], sz[0] + sx[2], sy[2] + sz[1], -sx[0] - sy[1] + sz[2] },
    } };
    // The scale can start at 0 because matrix() reads nothing but the rotation.
    HeadPose pose { topEigenvector(n), 0, {} };
    const auto r = pose.matrix();
    double along = 0;
    double spread = 0;
    for (std::size_t i = 0; i < stable.size(); ++i) {
        const Vector3 turned = rotate(r, a[i]);
        along += b[i][0] * turned[0] + b[i][1] * turned[1] + b[i][2] * turned[2];
        spread += a[i][0] * a[i][0] + a[i][1] * a[i][1] + a[i][2] * a[i][2];
    }
    // The least-squares scale: points that are the canonical ones turned and enlarged 20 times
    // give along = 20 × spread, hence 20 pixels per canonical unit.
    pose.scale = along / spread;
    // A mesh collapsed to one point gives 0 here; inFace divides by the scale, so such a pose must
    // not get out.
    if (!(pose.scale > 0) || !std::isfinite(pose.scale))
        return std::nullopt;
    const Vector3 turnedCentre = rotate(r, canonCentre);
    for (int j = 0; j < 3; ++j)
        pose.translation[j] = observedCentre[j] - pose.scale * turnedCentre[j];
    return pose;
}

std::array<Vector3, 3> HeadPose::matrix() const
{
    const auto& [w, x, y, z] = rotation;
    return { { { 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y) },
        { 2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x) },
        { 2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y) } } };
}

// Undoes the fit in reverse order: translation, then rotation, then scale.
Vector3 HeadPose::inFace(const Mesh::Point& point) const
{
    const auto r = matrix();
    const Vector3 p = observed(point);
    const Vector3 d { p[0] - translation[0], p[1] - translation[1], p[2] - translation[2] };
    // R⁻¹ is Rᵀ.
    return { (r[0][0] * d[0] + r[1][0] * d[1] + r[2][0] * d[2]) / scale,
        (r[0][1] * d[0] + r[1][1] * d[1] + r[2][1] * d[2]) / scale,
        (r[0][2] * d[0] + r[1][2] * d[1] + r[2][2] * d[2]) / scale };
}

std::optional<MouthMapper::Measures> MouthMapper::measure(const HeadPose& pose, std::span<const Mesh::Point> mesh)
{
    const auto at = [&](std::size_t n) { return pose.inFace(mesh[n]); };
    const Vector3 p33 = at(33);
    const Vector3 p133 = at(133);
    const Vector3 p263 = at(263);
    const Vector3 p362 = at(362);
    // du is the distance between the midpoints of the two eyes, about 6.3 on the canonical face.
    // Should it be 0, the divisions below give infinity or NaN and the final test rejects the
    // measures.
    double du = 0;
    for (int j = 0; j < 3; ++j) {
        const double d = (p33[j] + p133[j]) / 2 - (p263[j] + p362[j]) / 2;
        du += d * d;
    }
    du = std::sqrt(du);
    const double y13 = at(13)[1];
    const double y14 = at(14)[1];
    const Vector3 p291 = at(291);
    const Vector3 p61 = at(61);
    // The corners are measured from a height 18% of the way from point 13 to point 14: with y13 =
    // −3 and y14 = −4, h is −3.18.
    const double h = y13 - 0.18 * (y13 - y14);
    const Measures m {
        ((at(82)[1] - at(87)[1]) + (y13 - y14) + (at(312)[1] - at(317)[1])) / 3 / du,
        (at(2)[1] - at(17)[1]) / du,
        std::hypot(p291[0] - p61[0], p291[1] - p61[1]) / du,
        (p291[1] - h) / du,
        (p61[1] - h) / du,
    };
    if (!std::all_of(m.begin(), m.end(), [](double value) { return std::isfinite(value); }))
        return std::nullopt;
    return m;
}

double MouthMapper::advance(double t)
{
    // A pause of one second counts as 0.25, so a stall does not become one huge filter step.
    const double dt = last && *last < t ? std::min(t - *last, 0.25) : 0;
    last = t;
    return dt;
}

std::size_t MouthMapper::restCount(std::size_t entries)
{
    // Two entries give 2, ten give 3 and 300 give 30.
    return std::min(entries, std::max<std::size_t>(3, std::size_t(std::lround(double(entries) / 10))));
}

MouthMapper::Values MouthMapper::shape(const Measures& m, double dt, double t)
{
    history.push_back({ t, m });
    // Needs no test for an empty history, since the entry just added is never older than the
    // limit.
    while (history.front().t < t - 10)
        history.pop_front();

    std::vector<const Measures*> sorted;
    sorted.reserve(history.size());
    for (const Entry& entry : history)
        sorted.push_back(&entry.m);
    // Ranks entries from least to most open by lip gap plus half the jaw measure. The pointers
    // stay valid because the history does not change again in this call.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const Measures* a, const Measures* b) { return (*a)[0] + 0.5 * (*a)[1] < (*b)[0] + 0.5 * (*b)[1]; });
    const std::size_t k = restCount(history.size());
    Measures resting;
    std::vector<double> column(k);
    for (std::size_t i = 0; i < resting.size(); ++i) {
        for (std::size_t j = 0; j < k; ++j)
            column[j] = (*sorted[j])[i];
        resting[i] = median(column);
    }
    // The first reading is its own rest, so its targets are all 0.
    if (!rest) {
        rest = resting;
    } else {
        // The rest adapts fast at first and slower as history builds up: with 5 seconds of it the
        // time constant is 0.5 s, and a step of 1/30 s moves the rest about 6%. The 1e-6 avoids
        // dividing by zero when the history holds a single entry.
        const double span = std::min((t - history.front().t) / 10, 1.0);
        const double share = 1 - std::exp(-dt / (span + 1e-6));
        for (std::size_t i = 0; i < resting.size(); ++i)
            (*rest)[i] += (resting[i] - (*rest)[i]) * share;
    }

    Measures d;
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = m[i] - (*rest)[i];
    d[0] *= 1.3;
    // Narrowing counts nearly twice as much as widening. A width 0.075 under rest becomes −0.15,
    // and dividing by −0.15 below makes a narrower mouth a positive round value.
    d[2] *= d[2] < 0 ? 2 : 1.1;
    d[3] *= 1.25;
    d[4] *= 1.25;
    // Jaw comes first here although it is measure 1. Apart leaves out the part of the lip gap that
    // goes with a lowered jaw: a scaled gap of 0.12 with a jaw change of 0.1 leaves 0.06, which is
    // 0.5 before soft.
    return {
        std::tanh(soft(d[1] / 0.17)),
        std::tanh(soft((d[0] - 0.6 * std::max(d[1], 0.0)) / 0.12)),
        bipolar(d[2] / -0.15),
        bipolar(d[3] / 0.08),
        bipolar(d[4] / 0.08),
    };
}

void MouthMapper::filter(const Values& targets, double dt)
{
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const double v = std::isfinite(targets[i]) ? targets[i] : 0;
        OneEuro& f = filters[i];
        // Without an earlier value or a time step there is no rate to compute, so the target is
        // taken as it is.
        if (f.x && dt > 0) {
            const double ad = 1 / (1 / (twoPi * dt) + 1);
            f.dx += ad * ((v - *f.x) / dt - f.dx);
            // At rest the cutoff is 7.5 Hz, which at 30 frames a second moves the value 61% of the
            // way to its target.
            const double cutoff = 7.5 + 2 * std::abs(f.dx);
            *f.x += (v - *f.x) / (1 / (twoPi * cutoff * dt) + 1);
        } else {
            f.dx = 0;
            f.x = v;
        }
        params[i] = *f.x;
    }
}

void MouthMapper::decay(double dt)
{
    const double factor = std::exp(-dt / 0.15);
    for (std::size_t i = 0; i < params.size(); ++i) {
        params[i] *= factor;
        // The filters restart from the decayed value, so the next reading moves on from the pose
        // last given instead of jumping.
        filters[i] = { params[i], 0 };
    }
}

MouthPose MouthMapper::pose() const
{
    // The corner indices cross over because params holds the right corner before the left.
    return {
        .jaw = 0.8 * params[0], .apart = 0.8 * params[1], .round = params[2], .cornerL = params[4], .cornerR = params[3]
    };
}

double MouthMapper::soft(double y)
{
    if (!(y > 0))
        return 0;
    // Flattens small changes so that noise around rest hardly shows. The branches meet at 0.08
    // with the same value, 0.04, and the same slope, 1, so there is no visible step.
    return y < 0.08 ? y * y / 0.16 : y - 0.04;
}

double MouthMapper::bipolar(double x)
{
    return x >= 0 ? std::tanh(soft(x)) : -std::tanh(soft(-x));
}

} // namespace veltrin
