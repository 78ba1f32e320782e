/*
 * Turns a stream of 16-bit mono samples into mono floats at the output rate, through libswresample
 * with its soxr engine. One context lives from construction to flush and holds samples between
 * calls, so pieces must arrive in stream order and a call may return less than its input amounts
 * to. Flushing drains what is held and drops the converter, after which both converting and
 * flushing throw.
 */
#include "platform/dsp/Resampler.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace veltrin::platform {

ResampleError::ResampleError(const std::string& reason)
    : std::runtime_error(reason)
{
}

namespace {

// soxr's precision in bits: 28 is its very-high-quality setting.
constexpr double precision = 28;

std::string describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

// Only negative results are errors; zero and above may be a count and pass.
void check(int result, const char* what)
{
    if (result < 0)
        throw ResampleError(std::string(what) + ": " + describe(result));
}

} // namespace

struct Resampler::Converter {
    SwrContext* context = nullptr;

    // This also frees the context when the Resampler constructor throws halfway, because the
    // member holding the converter is already built by then.
    ~Converter() { swr_free(&context); }

    // Converts `count` samples at `input` (none: drain what is held) and appends the output to `out`.
    void run(const qint16* input, int count, std::vector<float>& out)
    {
        // An upper bound that counts held samples too, so the vector is cut to the real number
        // afterwards.
        const int capacity = swr_get_out_samples(context, count);
        check(capacity, "the resampler cannot size its output");
        const std::size_t start = out.size();
        out.resize(start + std::size_t(capacity));
        auto* target = reinterpret_cast<uint8_t*>(out.data() + start);
        const auto* source = reinterpret_cast<const uint8_t*>(input);
        const int made = swr_convert(context, &target, capacity, input ? &source : nullptr, count);
        if (made < 0) {
            // The caller's vector gets its old size back before check throws.
            out.resize(start);
            check(made, "the resampler cannot convert");
        }
        out.resize(start + std::size_t(made));
    }
};

Resampler::Resampler()
    : m_converter(std::make_unique<Converter>())
{
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    check(swr_alloc_set_opts2(&m_converter->context, &mono, AV_SAMPLE_FMT_FLT, outputRate, &mono, AV_SAMPLE_FMT_S16,
              inputRate, 0, nullptr),
        "the resampler cannot be made");
    // The engine and its precision must be set before swr_init, which builds the converter from
    // them.
    check(av_opt_set_int(m_converter->context, "resampler", SWR_ENGINE_SOXR, 0), "the resampler has no soxr engine");
    check(av_opt_set_double(m_converter->context, "precision", precision, 0), "the resampler takes no precision");
    check(swr_init(m_converter->context), "the resampler does not start");
}

Resampler::~Resampler() = default;

std::vector<float> Resampler::convert(std::span<const qint16> samples)
{
    if (!m_converter)
        throw ResampleError("the resampler's stream has ended");
    std::vector<float> out;
    // An empty span may have a null pointer, which `run` would take as the order to drain the
    // stream.
    if (!samples.empty())
        m_converter->run(samples.data(), int(samples.size()), out);
    return out;
}

std::vector<float> Resampler::flush()
{
    if (!m_converter)
        throw ResampleError("the resampler's stream has ended");
    std::vector<float> out;
    // Starts at a size no vector has, so at least one pass runs, and ends when a pass adds
    // nothing. If the first pass yields 300 samples and the second none, it stops after two.
    for (std::size_t before = std::size_t(-1); out.size() != before;) {
        before = out.size();
        m_converter->run(nullptr, 0, out);
    }
    m_converter.reset();
    return out;
}

} // namespace veltrin::platform
