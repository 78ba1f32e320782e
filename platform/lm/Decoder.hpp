#pragma once
// A decoder-only chat model run on the CPU from its folder's weights, read
// in place: per layer RMSNorm, the q, k and v projections, per-head RMSNorm of
// q and k (when every layer has q_norm and k_norm), rotary embedding over
// head_dim with halves rotated, grouped-query causal attention scaled by
// head_dim^-1/2, o_proj and the residual, RMSNorm, down(silu(gate) * up) and
// the residual; then the final norm and lm_head (or the tied embedding).
//
// Contract
// - open() refuses (LoadError) a folder whose config the decoder cannot run,
//   or whose weights lack a tensor, hold one of another shape or dtype, or
//   hold one the decoder would not use. Linear layers stay packed in the
//   mapping (QuantizedLinear) or, stored as plain floats, are converted once.
// - Caches are `KVCache`s: half-precision keys and values per layer and
//   key-value head, read in place by the attention (never converted as a
//   whole), fp32 arithmetic. copy() shares the positions held so far, which no
//   cache writes again; truncate() forgets positions from the end.
// - A pass runs on a WorkerPool made on the first pass, on that thread; its
//   threads end with the decoder. A pass of one position runs on as many of
//   them as make such passes fastest: the first passes of one position are
//   timed on a few counts in turn and the fastest is kept, and the choice is
//   timed again beside its neighbours soon after it is made, when the passes
//   grow slower or faster than its own figure, and now and then
//   (ThreadChoice); every other pass
//   runs on all. The count never changes a result: each
//   row of a product, each head's attention, is one thread's whole.
//   The kernels are the widest this processor
//   runs (Kernels.hpp), unless open() is given a build: products of many
//   positions on the matrix unit where there is one, else those of a long
//   prefill in 16-bit fixed point where the processor has the integer
//   products (and those of one position from inputs held as two bytes),
//   attention by key-value head and block of positions (8, 24 on
//   AVX-512, 64 on the matrix unit).
// - A pass counts subnormal floats as zero (flush to zero, denormals are
//   zero): always on the pool's threads, and on the calling thread for the
//   length of the pass, whose mode is then restored.
// - runUntil() asks its `expired` between layers and after the last.
// - keep() writes a 128-byte header (format, byte order, shape, the key, a
//   checksum of the rest) and the held keys and values; kept() maps such a
//   file read-only and uses it in place as the cache's shared positions,
//   after checking its size against its shape, the shape against this
//   model's, the key and the checksum.
// - One thread at a time (see LanguageModel.hpp).

#include "platform/lm/DecoderConfig.hpp"
#include "platform/lm/LanguageModel.hpp"

#include <memory>

namespace veltrin::platform::lm {

class ThreadChoice;
class WorkerPool;
struct Kernels;

class Decoder final : public Model {
public:
    // On the widest kernels this processor runs, or on a given build (one
    // of Kernels.hpp's, living as long as the program).
    [[nodiscard]] static std::unique_ptr<Decoder> open(const QString& folder);
    [[nodiscard]] static std::unique_ptr<Decoder> open(const QString& folder, const Kernels& kernels);
    ~Decoder() override;

    [[nodiscard]] const DecoderConfig& config() const;
    // The bytes of the weights one pass reads.
    [[nodiscard]] std::int64_t weightBytes() const;
    // The bytes one cached position takes, all layers.
    [[nodiscard]] std::int64_t bytesPerPosition() const;

    // The threads a pass runs on, the calling one included.
    [[nodiscard]] int threads();
    // Those a pass of one position runs on: the count its passes found
    // fastest, or 0 while the first are still timed. setOnePositionThreads()
    // fixes it for good (the benchmarks compare counts); 0 chooses afresh.
    [[nodiscard]] int onePositionThreads();
    void setOnePositionThreads(int threads);

    [[nodiscard]] std::unique_ptr<Cache> cache(std::int64_t capacity) override;
    [[nodiscard]] Logits run(std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows) override;
    [[nodiscard]] Logits runUntil(std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows,
        const std::function<bool()>& expired) override;
    bool keep(const Cache& cache, const QString& path, QByteArrayView key) override;
    [[nodiscard]] std::unique_ptr<Cache> kept(const QString& path, QByteArrayView key, std::int64_t capacity) override;

private:
    struct Weights;
    explicit Decoder(std::unique_ptr<Weights> weights);
    [[nodiscard]] WorkerPool& pool();

    std::unique_ptr<Weights> m_weights;
    std::unique_ptr<WorkerPool> m_pool;
    std::unique_ptr<ThreadChoice> m_onePosition; // made with m_pool
};

} // namespace veltrin::platform::lm
