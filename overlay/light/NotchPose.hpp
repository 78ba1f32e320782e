#pragma once
// The animated shape of the notch: six numbers, each 0…1. As a vector it
// has eight lanes (the six fields, then two zeros), the form the painter's
// motion animates. Plain value, any thread.

#include <array>

namespace veltrin {

struct NotchPose {
    double expansion = 0; // how far the wings left and right of the notch are grown
    double completionProgress = 0; // right wing turns to the label's size, the left folds away
    double lock = 0; // right wing grows to the activity size, uncovering the cross
    double borderOpacity = 1; // the border ring
    double chin = 0; // the chin below the notch: wider, 44 points deeper, rounder
    double glint = 0; // a shine sweeping the level bars and the chin's heading

    using Vector = std::array<double, 8>;

    [[nodiscard]] Vector vector() const
    {
        return { expansion, completionProgress, lock, borderOpacity, chin, glint, 0, 0 };
    }
    [[nodiscard]] static NotchPose from(const Vector& v) { return { v[0], v[1], v[2], v[3], v[4], v[5] }; }

    friend bool operator==(const NotchPose&, const NotchPose&) = default;
};

} // namespace veltrin
