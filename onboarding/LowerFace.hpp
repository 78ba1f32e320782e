#pragma once
// The dotted lower face shared by the silence scene and the live face
// picture: an analytic head (Head, with its profile curves), a cloud of dots
// on its surface computed once per run (LowerFace), the camera pose over time
// (Pose), the projection (View), the visibility and light maps with the
// per-dot look-up (Maps), and the rules by which both pictures draw a skin
// dot, a lip dot and the four corner brackets around the mouth.
//
// Model space: x across the face (positive x drawn to the right), y upward
// (lip line at −0.66, chin near −1.2), z toward the viewer. Scene space is
// the 272 × 280 point layer, y downward: the y-up model is turned over once,
// in the projection. Pure values; the maps are made and read on the main
// thread, LowerFace::shared() on any.

#include "platform/layers/Layer.hpp"
#include "ui/Mulberry32.hpp"

#include <QPainterPath>
#include <QPointF>

#include <array>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace veltrin {

struct Vec3 {
    double x = 0, y = 0, z = 0;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
    friend Vec3 operator*(double s, Vec3 a) { return { s * a.x, s * a.y, s * a.z }; }
    [[nodiscard]] double dot(Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
    [[nodiscard]] Vec3 cross(Vec3 o) const { return { y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x }; }
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// A cubic Hermite spline through control points, slopes by central
// differences; the end values beyond its ends.
class Curve {
public:
    Curve(std::initializer_list<std::pair<double, double>> points);
    [[nodiscard]] double operator()(double x) const;

private:
    std::vector<double> m_x, m_y, m_slope;
};

struct Head {
    static constexpr double mouthY = -0.66;
    static constexpr double mouthWidth = 0.29;

    [[nodiscard]] static const Curve& width(); // half width at height y
    [[nodiscard]] static const Curve& depth(); // how far the sides fall back
    [[nodiscard]] static const Curve& profile(); // z of the centre line

    // The three curves read at one height.
    struct Section {
        double y, width, depth, profile;
        explicit Section(double y);
    };

    [[nodiscard]] static double bump(double x, double y, double cx, double cy, double sx, double sy);
    [[nodiscard]] static double relief(double x, double y);
    [[nodiscard]] static double z(double x, double y);
    [[nodiscard]] static double z(double x, const Section& section);
    [[nodiscard]] static Vec3 at(double angle, double y);
    [[nodiscard]] static Vec3 at(double angle, const Section& section);
    [[nodiscard]] static Vec3 normal(double angle, const Section& section);
    [[nodiscard]] static Vec3 normalAt(double x, double y);
    // Fades everything above the nose base.
    [[nodiscard]] static double top(double y, double x);
    [[nodiscard]] static bool inMouth(double x, double y);
};

struct LowerFace {
    struct Dot {
        Vec3 p;
        Vec3 n; // unit surface normal
        double fade = 1; // 0…1 weight
        bool mark = false; // one of the seven nose-base marks
        double jaw = 0; // share of the jaw's drop the dot follows
    };

    static constexpr double around = 1.32; // half range of the angle around the head
    static constexpr quint32 seed = 388821;

    std::vector<Dot> skin;
    std::vector<Vec3> surface; // a dense grid of the head, for the maps
    QPointF anchor; // where the mouth centre is drawn
    std::vector<int> shown; // indices into skin that any frame can show

    // Computed once, on first use (any thread; later callers wait).
    [[nodiscard]] static const LowerFace& shared();
    // The nine points of the nose base.
    [[nodiscard]] static const std::array<Vec3, 9>& nose();

    // The cloud computed from nothing (what shared() holds).
    [[nodiscard]] static LowerFace make();
};

struct Pose {
    double yaw = -0.44, pitch = 0.07, zoom = 1;

    Pose() = default;
    Pose(double yaw, double pitch, double zoom)
        : yaw(yaw)
        , pitch(pitch)
        , zoom(zoom)
    {
    }
    // The head turns and comes closer during the first 1.4 s, then rests.
    explicit Pose(double t);

    friend bool operator==(const Pose&, const Pose&) = default;
};

struct View {
    double cy, sy, cp, sp; // cosine and sine of yaw and pitch
    Vec3 mouth; // the rotated mouth centre
    double zoomed; // points per model unit
    QPointF anchor;

    View(const Pose& pose, QPointF anchor);
    [[nodiscard]] Vec3 rotate(Vec3 p) const;
    // Scene position of a rotated point.
    [[nodiscard]] QPointF place(Vec3 rotated) const;
};

class Maps {
public:
    static constexpr int cell = 2, columns = 136, rows = 140, lightSize = 160;
    static constexpr double lightCell = 0.02, near = 0.35, far = -0.75;
    static constexpr Vec3 light { 0.4212, 0.5215, 0.7421 };

    struct Look {
        double sx, sy, seen, k, ink, fs;
    };

    Maps(const Pose& pose, const LowerFace& face);
    // The maps of another pose, made in the same buffers.
    void reset(const Pose& pose, const LowerFace& face);

    [[nodiscard]] const Pose& pose() const { return m_pose; }
    [[nodiscard]] const View& view() const { return m_view; }
    [[nodiscard]] Look look(Vec3 p, Vec3 n, bool dark) const;
    // The parts of a look-up, for a rotated point: 1 where nothing of the
    // surface lies in front of it (and outside the grid), and the share of
    // its 5 × 5 light cells that reach it (1 outside the light map).
    [[nodiscard]] double uncovered(QPointF scene, double z, double facing) const;
    [[nodiscard]] double lit(Vec3 rotated) const;
    [[nodiscard]] static double vignette(double x, double y);
    [[nodiscard]] static Vec3 lu();
    [[nodiscard]] static Vec3 lv();

private:
    Pose m_pose;
    View m_view;
    Vec3 m_lu, m_lv;
    std::vector<float> m_seen; // rows × columns, the nearest z′ per cell
    std::vector<float> m_lit; // lightSize², the most lit depth per cell
};

// The 2 × 2 round dot of both pictures, in `color`, at the scene's origin.
class DotLayer final : public platform::Layer {
public:
    [[nodiscard]] static std::shared_ptr<DotLayer> make(const QColor& color);
};

// A scene colour as three 0…255 values, rounded half away from zero.
using Rgb = std::array<double, 3>;
[[nodiscard]] Rgb rgb(const QColor& color);

// How both pictures draw a skin dot from its look-up and weight e.
void drawSkinDot(platform::Layer& layer, const Maps::Look& look, double e, bool mark, bool dark);

// How both pictures draw a lip dot: kind 2 outer line, 1 inner line, 0 lip
// surface; p is (x, y, depth), `reference` the height whose normal it
// takes, f the colour level; the colour is written only when it differs
// from `last`, which is then updated.
struct LipColours {
    Rgb ink, accent, accent2;
};
void drawLipDot(platform::Layer& layer, const Maps& maps, Vec3 p, int kind, double u, double reference, double f,
    const LipColours& colours, bool dark, Rgb& last);

// The four rounded corners framing a box of scene points at closing level e.
struct Box {
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    void add(QPointF p);
};
[[nodiscard]] std::array<QPainterPath, 4> cornerBrackets(const Box& box, double e);

} // namespace veltrin
