#include "platform/dsp/RealFft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace veltrin::platform {

FftError::FftError(const std::string& reason)
    : std::runtime_error(reason)
{
}

namespace {

// FFTW's planner keeps global state (wisdom, the twiddle cache): making and
// destroying plans must not overlap across threads; executing them may.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

struct RealFft::Plan {
    // Allocated with fftwf_malloc so the buffers have the SIMD alignment
    // the plan was made for.
    float* input = nullptr; // `length` values
    fftwf_complex* output = nullptr; // `bins` values
    fftwf_plan plan = nullptr;

    Plan()
    {
        input = static_cast<float*>(fftwf_malloc(sizeof(float) * length));
        output = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins));
        if (!input || !output) {
            release();
            throw FftError("the transform's buffers cannot be allocated");
        }
        {
            // Estimating leaves the buffers alone; measuring would overwrite them.
            const std::lock_guard guard(plannerLock());
            plan = fftwf_plan_dft_r2c_1d(length, input, output, FFTW_ESTIMATE);
        }
        if (!plan) {
            release();
            throw FftError("the 512-point transform cannot be planned");
        }
    }

    ~Plan() { release(); }

    void release()
    {
        if (plan) {
            const std::lock_guard guard(plannerLock());
            fftwf_destroy_plan(plan);
            plan = nullptr;
        }
        fftwf_free(input);
        fftwf_free(output);
        input = nullptr;
        output = nullptr;
    }
};

RealFft::RealFft()
    : m_plan(std::make_unique<Plan>())
{
}

RealFft::~RealFft() = default;

void RealFft::power(std::span<const float, length> frame, std::span<float, bins> power)
{
    std::copy(frame.begin(), frame.end(), m_plan->input);
    fftwf_execute(m_plan->plan);
    for (int k = 0; k < bins; ++k) {
        const float re = m_plan->output[k][0];
        const float im = m_plan->output[k][1];
        power[std::size_t(k)] = re * re + im * im;
    }
}

} // namespace veltrin::platform
