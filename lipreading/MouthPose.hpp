#pragma once
// The mouth shape the live tracker reports and the live picture draws: how
// far the jaw is dropped and the lips parted (0…1), lip rounding (positive
// rounded or pushed forward, negative spread wide) and the lift of each
// mouth corner (−1…1; cornerL drives the side of the drawn mouth with
// positive x). The drawing clamps each field to its range and reads a value
// that is not finite as 0. Plain value, any thread.

namespace veltrin {

struct MouthPose {
    double jaw = 0;
    double apart = 0;
    double round = 0;
    double cornerL = 0;
    double cornerR = 0;

    // Closed, relaxed.
    [[nodiscard]] static constexpr MouthPose rest() { return {}; }

    friend bool operator==(const MouthPose&, const MouthPose&) = default;
};

} // namespace veltrin
