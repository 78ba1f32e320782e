#pragma once
// The live face tracker's own geometry, from the face mesh to the mouth pose:
// the smoothing of the mesh points, the head's pose (the similarity that
// carries a canonical face onto 16 rigid mesh points, found in closed form
// with unit quaternions and Jacobi's eigenvalue method), the mouth measures in
// the canonical frame, the resting mouth learnt over the last 10 seconds and
// the one-euro filters of the five pose values.
//
// Contract
// - Plain values, no locks: one owner steps them from one serial queue.
// - All arithmetic is in double precision on the processor; nothing throws.
// - Meshes are in frame pixels with y pointing down and depth growing away
//   from the viewer; the canonical frame has y up and z towards the viewer,
//   so a mesh point (x, y, z) is taken as (x, −y, −z) before it meets it.
// - A result that cannot be had (an empty or degenerate mesh, a measure that
//   is not finite) is an absent optional, never a value that is not finite.

#include "lipreading/Mesh.hpp"
#include "lipreading/MouthPose.hpp"

#include <QRectF>

#include <array>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace veltrin {

using Vector3 = std::array<double, 3>;
using Matrix4 = std::array<std::array<double, 4>, 4>;

// The axis-aligned rectangle of the points' x and y; coordinates that are
// not numbers are skipped, and no points give an infinite, inverted rectangle.
[[nodiscard]] QRectF boundsOf(std::span<const Mesh::Point> points);

// Follows the mesh points with a one-euro filter per point and coordinate,
// whose rate is measured in face sizes per second.
struct MarkSmoothing {
    std::vector<Mesh::Point> x; // smoothed points
    std::vector<Mesh::Point> raw; // the unsmoothed points of the previous frame
    std::vector<Mesh::Point> dx; // smoothed rate of change, face sizes per second
    std::optional<double> last; // time of the previous frame, seconds

    // The smoothed mesh of a frame at `t` seconds: absent without a mesh (null);
    // the mesh itself when smoothing (re)starts, because there was no mesh
    // before or the time did not advance, or when the mesh has no size. The
    // span points into `mesh` or into `x` and lives until the next step.
    [[nodiscard]] std::optional<std::span<const Mesh::Point>> step(const std::vector<Mesh::Point>* mesh, double t);
};

// The similarity that carries the canonical face onto the observed one:
// observed = scale × R canonical + translation.
struct HeadPose {
    std::array<double, 4> rotation; // unit quaternion, scalar first
    double scale; // > 0
    Vector3 translation;

    // The mesh points of the fit (forehead and nose line, the corners of both
    // eyes) and their canonical positions.
    static constexpr std::array<int, 16> stable { 10, 151, 168, 6, 197, 195, 5, 4, 33, 133, 263, 362, 130, 359, 243,
        463 };
    static const std::array<Vector3, 16> canon;

    // Fits the stable points of a mesh of 468 points; absent when the scale
    // comes out not positive or not finite.
    [[nodiscard]] static std::optional<HeadPose> fit(std::span<const Mesh::Point> mesh);

    // The unit eigenvector of the largest eigenvalue of a symmetric matrix,
    // by cyclic Jacobi rotations; on a tie the lower index wins.
    [[nodiscard]] static std::array<double, 4> topEigenvector(const Matrix4& matrix);

    // The rotation as a matrix, and a mesh point in the canonical frame.
    [[nodiscard]] std::array<Vector3, 3> matrix() const;
    [[nodiscard]] Vector3 inFace(const Mesh::Point& point) const;
};

// The five pose values of the mouth, shaped from how its measures differ from
// the resting mouth and filtered.
struct MouthMapper {
    // Lip gap, jaw, width, right corner, left corner; over the eye distance.
    using Measures = std::array<double, 5>;
    // Jaw, apart, round, right corner, left corner.
    using Values = std::array<double, 5>;

    struct OneEuro {
        std::optional<double> x; // filtered value, absent before the first sample
        double dx = 0; // smoothed rate of change per second
    };

    struct Entry {
        double t; // seconds
        Measures m;
    };

    std::array<OneEuro, 5> filters {};
    Values params {}; // the filtered values
    std::optional<double> last; // time of the previous frame, seconds
    std::deque<Entry> history; // oldest first, the last 10 seconds
    std::optional<Measures> rest; // the measures of the resting mouth

    // The mouth measures of a smoothed mesh under a head pose; absent when
    // one is not finite.
    [[nodiscard]] static std::optional<Measures> measure(const HeadPose& pose, std::span<const Mesh::Point> mesh);

    // The step since the previous frame, at most 0.25 s and 0 when time did
    // not advance; `last` becomes t.
    [[nodiscard]] double advance(double t);
    // Records the measures, updates `rest` and gives the unfiltered targets.
    [[nodiscard]] Values shape(const Measures& m, double dt, double t);
    // Filters the targets into `params`; a target that is not finite counts as 0.
    void filter(const Values& targets, double dt);
    // A frame without a reading: the values decay with a time constant of 0.15 s.
    void decay(double dt);
    // jaw and apart in 0 … 0.8, the rest in −1 … 1.
    [[nodiscard]] MouthPose pose() const;

    // How many of the least open history entries the rest is the median of.
    [[nodiscard]] static std::size_t restCount(std::size_t entries);
    [[nodiscard]] static double soft(double y);
    [[nodiscard]] static double bipolar(double x);
};

} // namespace veltrin
