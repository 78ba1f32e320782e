#pragma once
// A face the scripted face models always find: the detector's box and level
// marks, and a mesh with its eyes, nose tip and lips where a face has them,
// so that every step of the frame analysis succeeds.

#include "lipreading/tests/FaceModels.hpp"

#include <QPointF>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace veltrin::testing {

// Mesh points in its 192-pixel input: a 22 × 22 lattice over the input, with
// the eyes, nose tip and lips where a face has them.
inline std::vector<float> faceLandmarks()
{
    std::vector<float> landmarks(3 * 468, 0);
    const auto put = [&landmarks](std::size_t index, double x, double y) {
        landmarks[3 * index] = float(x);
        landmarks[3 * index + 1] = float(y);
    };
    for (std::size_t i = 0; i < 468; ++i)
        put(i, double(i % 22) * 192 / 21, double(i / 22) * 192 / 21);
    const auto ring
        = [&put](std::initializer_list<std::size_t> indices, QPointF centre, double rx, double ry, double from) {
              double angle = from;
              const double turn = 2 * std::numbers::pi / double(indices.size());
              for (const std::size_t index : indices) {
                  put(index, centre.x() + rx * std::cos(angle), centre.y() + ry * std::sin(angle));
                  angle += turn;
              }
          };
    ring({ 33, 160, 158, 133, 153, 144 }, { 48, 72 }, 8, 4, std::numbers::pi);
    ring({ 263, 373, 380, 362, 385, 387 }, { 144, 72 }, 8, 4, 0);
    put(1, 96, 110);
    ring({ 61, 39, 37, 0, 267, 269, 291, 405, 314, 17, 84, 181 }, { 96, 150 }, 26, 10, std::numbers::pi);
    ring({ 78, 82, 13, 312, 308, 317, 14, 87 }, { 96, 150 }, 18, 4, std::numbers::pi);
    return landmarks;
}

// A face the detector always finds at input (48, 48)-(80, 80) with level
// marks: in a 256 × 256 frame the box (96, 96)-(160, 160).
inline TestModel faceDetector()
{
    std::vector<float> regressors(896 * 16, 0);
    std::vector<float> logits(896, -1000);
    const std::array<float, 8> face { 60, 60, 32, 32, 0, 0, 10, 0 };
    std::copy(face.begin(), face.end(), regressors.begin());
    logits[0] = 5;
    return scriptedDetector(regressors, logits);
}

} // namespace veltrin::testing
