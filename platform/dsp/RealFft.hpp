#pragma once
// The 512-point forward transform of real frames that the speech front ends
// take their power spectra from, over FFTW single precision.
//
// Contract
// - `power` gives the 257 bins k = 0 … 256 of the unscaled transform
//   X[k] = Σ x[n]·e^(−2πikn/512) as re² + im²: P[0] is the DC term, P[256]
//   the Nyquist term. Nothing is halved, packed or normalised.
// - Making a transform plans it; FFTW's planner is not thread-safe, so every
//   plan is made and destroyed under one process-wide lock. Transforms may be
//   made on any thread.
// - One object owns its plan and its aligned buffers: one thread at a time may
//   use it. Distinct objects may run on different threads at once.
// - A plan that cannot be made throws `FftError` from the constructor.

#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace veltrin::platform {

class FftError : public std::runtime_error {
public:
    explicit FftError(const std::string& reason);
};

class RealFft {
public:
    static constexpr int length = 512;
    static constexpr int bins = length / 2 + 1;

    RealFft();
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // The power spectrum of `frame` into `power`.
    void power(std::span<const float, length> frame, std::span<float, bins> power);

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};

} // namespace veltrin::platform
