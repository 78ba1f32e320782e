// The formatting model's decoder at full size: a synthetic folder of the
// shipped shape (28 layers, hidden 1024, 16/8 heads of 128, MLP 3072,
// vocabulary 151,936, untied, 4-bit groups of 64: about 0.75 B parameters)
// with random weights, timed for what an answer costs, first with the process
// pinned to two processors and then on all it may use. Every figure stands
// beside a reference measured in the same run with the same threads; each is
// the median and range of several rounds.
//
// - Read bound: the mapped weights read once by the decoder's worker pool,
//   divided by the bytes one token reads (weights and cached keys/values).
// - Bare kernel: the packed products of one pass alone, for one position.
// - Matrix-product rate: an fp32 product of 512 x 1024 by 1024 x 1024 on
//   LibTorch's BLAS with the same number of threads, for the prefill; and
//   the fp32 multiply-add peak of the decoder's threads, which bounds it.
// - Decode, a pass of 25 beside a pass of 1, the faithful 30-word answer
//   (prefill 50, passes 25, 25, 4: target <= 0.55 s, half its 1.09 s
//   budget), all drafts rejected, opening with both prefixes, memory.
// - Decode with a busy loop on every processor, begun before the open and
//   after it, on the count the decoder chose and revisited, beside every
//   candidate count fixed in the same rounds.
//
// First, a check: the greedy tokens after each real prompt are those of the
// plain vector build run one token a pass (the bench fails otherwise).
//
// --short: prefixes of 64 and 16 tokens in place of the prompts, for a
// quick look, without the check.

#include "formatting/Formatting.hpp"
#include "platform/lm/Decoder.hpp"
#include "platform/lm/Kernels.hpp"
#include "platform/lm/QuantizedLinear.hpp"
#include "platform/lm/SafeTensors.hpp"
#include "platform/lm/ThreadChoice.hpp"
#include "platform/lm/Tokenizer.hpp"
#include "platform/lm/WorkerPool.hpp"
#include "tests/support/TinyDecoder.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <immintrin.h>

#include <ATen/ATen.h>
#include <ATen/Parallel.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <time.h>

using namespace veltrin;
namespace lm = veltrin::platform::lm;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

// The processor time of every thread of the process, in seconds.
double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.front(), values.back() };
}

// The processor time of the last timed() work, all threads: beside the
// wall time it shows how much of a figure is waiting for a processor on a
// loaded machine.
Spread lastProcessorTime;

// `rounds` timings of `work`, in seconds.
Spread timed(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    std::vector<double> processor;
    for (int i = 0; i < rounds; ++i) {
        const double used = processorSeconds();
        const auto start = Clock::now();
        work();
        times.push_back(seconds(start));
        processor.push_back(processorSeconds() - used);
    }
    lastProcessorTime = spread(processor);
    return spread(times);
}

Spread rate(double amount, const Spread& time)
{
    return { amount / time.median, amount / time.high, amount / time.low };
}

std::string show(const Spread& s, double unit, const char* format = "%.2f")
{
    char text[160];
    const std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), s.median / unit, s.low / unit, s.high / unit);
    return text;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

std::string load()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

// Pins the process to the first `count` processors it may use (all for 0).
int pin(const cpu_set_t& allowed, int count)
{
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && (count == 0 || taken < count); ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof chosen, &chosen);
    at::set_num_threads(taken);
    return taken;
}

// Seconds to read every mapped tensor once on `pool`'s threads.
std::function<void()> readAll(const lm::SafeTensors& tensors, lm::WorkerPool& pool)
{
    struct Piece {
        const std::uint64_t* words;
        std::size_t count;
    };
    auto pieces = std::make_shared<std::vector<Piece>>();
    for (const auto& [name, view] : tensors.tensors()) {
        const auto* words = reinterpret_cast<const std::uint64_t*>(view.data);
        const std::size_t count = view.bytes / 8;
        for (std::size_t at = 0; at < count; at += 1 << 17)
            pieces->push_back({ words + at, std::min<std::size_t>(1 << 17, count - at) });
    }
    return [pieces, &pool] {
        std::atomic<std::uint64_t> total = 0;
        pool.run(std::int64_t(pieces->size()), [&](std::int64_t i) {
            const Piece& piece = (*pieces)[std::size_t(i)];
            std::uint64_t a = 0, b = 0, c = 0, d = 0;
            std::size_t w = 0;
            for (; w + 4 <= piece.count; w += 4) {
                a += piece.words[w];
                b += piece.words[w + 1];
                c += piece.words[w + 2];
                d += piece.words[w + 3];
            }
            for (; w < piece.count; ++w)
                a += piece.words[w];
            total += a + b + c + d;
        });
        benchmark::DoNotOptimize(total.load());
    };
}

// Multiply-adds a thread chains in a loop of fp32 vectors, twelve chains at
// once, `steps` times each: the most the processor's vector units do,
// whatever the memory. Returns the multiply-adds.
[[gnu::target("avx512f")]] double multiplyAdds512(long steps)
{
    __m512 sums[12];
    for (int i = 0; i < 12; ++i)
        sums[i] = _mm512_set1_ps(1.0f + float(i) * 1e-7f);
    const __m512 factor = _mm512_set1_ps(0.9999999f);
    const __m512 term = _mm512_set1_ps(1e-7f);
    for (long k = 0; k < steps; ++k) {
#pragma GCC unroll 12
        for (auto& sum : sums)
            sum = _mm512_fmadd_ps(sum, factor, term);
    }
    alignas(64) float lanes[16];
    float total = 0;
    for (const auto& sum : sums) {
        _mm512_store_ps(lanes, sum);
        total += lanes[0];
    }
    benchmark::DoNotOptimize(total);
    return double(steps) * 12 * 16;
}
[[gnu::target("avx2,fma")]] double multiplyAdds256(long steps)
{
    __m256 sums[12];
    for (int i = 0; i < 12; ++i)
        sums[i] = _mm256_set1_ps(1.0f + float(i) * 1e-7f);
    const __m256 factor = _mm256_set1_ps(0.9999999f);
    const __m256 term = _mm256_set1_ps(1e-7f);
    for (long k = 0; k < steps; ++k) {
#pragma GCC unroll 12
        for (auto& sum : sums)
            sum = _mm256_fmadd_ps(sum, factor, term);
    }
    alignas(32) float lanes[8];
    float total = 0;
    for (const auto& sum : sums) {
        _mm256_store_ps(lanes, sum);
        total += lanes[0];
    }
    benchmark::DoNotOptimize(total);
    return double(steps) * 12 * 8;
}

// Pairs of 16-bit products a thread sums into 32-bit lanes in a loop (the
// integer products of long prefills), twelve chains at once: the products.
[[gnu::target("avx512f,avx512vnni")]] double pairProducts512(long steps)
{
    __m512i sums[12];
    for (int i = 0; i < 12; ++i)
        sums[i] = _mm512_set1_epi32(i);
    const __m512i a = _mm512_set1_epi32(0x00030005);
    const __m512i b = _mm512_set1_epi32(0x0007fff9);
    for (long k = 0; k < steps; ++k) {
#pragma GCC unroll 12
        for (auto& sum : sums)
            sum = _mm512_dpwssd_epi32(sum, a, b);
    }
    alignas(64) std::int32_t lanes[16];
    std::int32_t total = 0;
    for (const auto& sum : sums) {
        _mm512_store_si512(lanes, sum);
        total += lanes[0];
    }
    benchmark::DoNotOptimize(total);
    return double(steps) * 12 * 32;
}

// The same with AVX2's multiply-add of 16-bit pairs and a 32-bit addition.
[[gnu::target("avx2")]] double pairProducts256(long steps)
{
    __m256i s0 = _mm256_set1_epi32(0), s1 = _mm256_set1_epi32(1), s2 = _mm256_set1_epi32(2), s3 = _mm256_set1_epi32(3),
            s4 = _mm256_set1_epi32(4), s5 = _mm256_set1_epi32(5), s6 = _mm256_set1_epi32(6), s7 = _mm256_set1_epi32(7),
            s8 = _mm256_set1_epi32(8), s9 = _mm256_set1_epi32(9), s10 = _mm256_set1_epi32(10),
            s11 = _mm256_set1_epi32(11);
    const __m256i a = _mm256_set1_epi32(0x00030005);
    const __m256i b = _mm256_set1_epi32(0x0007fff9);
    // Written out as the kernel writes it, the twelve sums in registers:
    // GCC 12 keeps the intrinsics' sums on the stack, a store each step.
    for (long k = 0; k < steps; ++k) {
        __m256i product;
        asm("vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %0, %0\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %1, %1\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %2, %2\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %3, %3\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %4, %4\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %5, %5\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %6, %6\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %7, %7\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %8, %8\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %9, %9\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %10, %10\n\t"
            "vpmaddwd %[b], %[a], %[product]\n\tvpaddd %[product], %11, %11\n\t"
            : "+x"(s0), "+x"(s1), "+x"(s2), "+x"(s3), "+x"(s4), "+x"(s5), "+x"(s6), "+x"(s7), "+x"(s8), "+x"(s9),
            "+x"(s10), "+x"(s11), [product] "=&x"(product)
            : [a] "x"(a), [b] "x"(b));
    }
    std::int32_t total = 0;
    for (const __m256i sum : { s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11 })
        total += _mm256_cvtsi256_si32(sum);
    benchmark::DoNotOptimize(total);
    return double(steps) * 12 * 16;
}

// The 16-bit integer product peak of `pool`'s threads all at once, in
// products a second (a multiply-add each), where the kernels use them.
std::function<void()> pairProductPeak(lm::WorkerPool& pool, std::atomic<double>& products)
{
    const bool wide = lm::kernels().isa == lm::Isa::vnni;
    return [&pool, &products, wide] {
        std::atomic<double> total = 0;
        pool.runEach([&](int) {
            const double done = wide ? pairProducts512(8'000'000) : pairProducts256(8'000'000);
            double now = total.load();
            while (!total.compare_exchange_weak(now, now + done))
                ;
        });
        products = total.load();
    };
}

// The fp32 multiply-add peak of `pool`'s threads all at once, in FLOP/s:
// the bound of the products of many positions, which read their weights
// once for hundreds of multiply-adds each.
std::function<void()> multiplyAddPeak(lm::WorkerPool& pool, std::atomic<double>& flops)
{
    const lm::Isa isa = lm::kernels().isa;
    const bool wide = isa == lm::Isa::avx512 || isa == lm::Isa::amx || isa == lm::Isa::vnni;
    return [&pool, &flops, wide] {
        std::atomic<double> total = 0;
        pool.runEach([&](int) {
            const double done = wide ? multiplyAdds512(8'000'000) : multiplyAdds256(8'000'000);
            double now = total.load();
            while (!total.compare_exchange_weak(now, now + 2 * done))
                ;
        });
        flops = total.load();
    };
}

// The packed products of one pass alone (every layer's and the head's), for
// `positions` positions, split over `pool` as the decoder splits them.
class BareKernel {
public:
    BareKernel(const lm::SafeTensors& tensors, lm::WorkerPool& pool)
        : m_pool(pool)
    {
        for (const auto& [name, view] : tensors.tensors()) {
            const auto dot = name.rfind(".weight");
            if (view.dtype != lm::Dtype::u32 || name == "model.embed_tokens.weight" || dot == std::string::npos)
                continue;
            const std::string path = name.substr(0, dot);
            const auto* scales = tensors.find(path + ".scales");
            const auto* biases = tensors.find(path + ".biases");
            const std::int64_t rows = view.shape[0];
            const std::int64_t columns = view.shape[1] * 8;
            m_layers.emplace_back(reinterpret_cast<const std::uint32_t*>(view.data), scales->data, biases->data,
                scales->dtype, rows, columns, int(columns / scales->shape[1]), 4);
            m_head.push_back(path == "lm_head");
        }
    }
    void run(std::int64_t positions)
    {
        lm::PreparedInput input;
        for (const auto& layer : m_layers) {
            const std::vector<float> x(std::size_t(positions * layer.columns()), 0.5f);
            std::vector<float> y(std::size_t(positions * layer.rows()));
            layer.shape(positions, input);
            layer.prepare(x.data(), 0, positions, input);
            const std::int64_t step
                = std::max<std::int64_t>(16, (layer.rows() / (4 * m_pool.threads()) + 15) / 16 * 16);
            m_pool.run((layer.rows() + step - 1) / step, [&](std::int64_t i) {
                layer.multiply(input, i * step, std::min(layer.rows(), (i + 1) * step), y.data(), layer.rows());
            });
            benchmark::DoNotOptimize(y.data());
        }
    }
    // The products alone of the layers (not the head, which a prefill runs
    // for its last position only) for `positions` positions, their inputs
    // laid out beforehand, once for each width of row.
    [[nodiscard]] std::function<void()> products(std::int64_t positions)
    {
        auto inputs = std::make_shared<std::map<std::int64_t, lm::PreparedInput>>();
        std::int64_t widest = 0;
        for (const auto& layer : m_layers) {
            widest = std::max(widest, layer.rows());
            if (inputs->count(layer.columns()))
                continue;
            const std::vector<float> x(std::size_t(positions * layer.columns()), 0.5f);
            lm::PreparedInput& input = (*inputs)[layer.columns()];
            layer.shape(positions, input);
            layer.prepare(x.data(), 0, positions, input);
        }
        auto y = std::make_shared<std::vector<float>>(std::size_t(positions * widest));
        return [this, inputs, y] {
            for (std::size_t l = 0; l < m_layers.size(); ++l) {
                if (m_head[l])
                    continue;
                const lm::QuantizedLinear& layer = m_layers[l];
                const lm::PreparedInput& input = inputs->at(layer.columns());
                const std::int64_t step = std::max<std::int64_t>(16, (layer.rows() / m_pool.threads() + 15) / 16 * 16);
                m_pool.run((layer.rows() + step - 1) / step, [&](std::int64_t i) {
                    layer.multiply(input, i * step, std::min(layer.rows(), (i + 1) * step), y->data(), layer.rows());
                });
                benchmark::DoNotOptimize(y->data());
            }
        };
    }
    [[nodiscard]] double multiplyAdds(bool head = true) const
    {
        double total = 0;
        for (std::size_t l = 0; l < m_layers.size(); ++l) {
            if (head || !m_head[l])
                total += double(m_layers[l].rows()) * double(m_layers[l].columns());
        }
        return total;
    }

private:
    lm::WorkerPool& m_pool;
    std::vector<lm::QuantizedLinear> m_layers;
    std::vector<bool> m_head;
};

// The attention of one pass alone: `positions` new positions after `held`,
// every layer's and key-value head's, in blocks of positions as the decoder
// runs it (the kernels' attentionPositions), over random half-precision keys
// and values.
class BareAttention {
public:
    BareAttention(const lm::DecoderConfig& c, std::int64_t held, std::int64_t positions, lm::WorkerPool& pool)
        : m_c(c)
        , m_held(held)
        , m_positions(positions)
        , m_pool(pool)
    {
        const std::int64_t total = held + positions;
        m_keys.resize(std::size_t(c.keyValueHeads * total * c.headDim));
        m_values.resize(m_keys.size());
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            m_keys[i] = lm::toHalf(float(int(i * 7919 % 2001) - 1000) / 1000.0f);
            m_values[i] = lm::toHalf(float(int(i * 104729 % 2001) - 1000) / 1000.0f);
        }
        m_queries.assign(std::size_t(positions * c.heads * c.headDim), 0.05f);
    }
    void run()
    {
        const std::int64_t group = m_c.heads / m_c.keyValueHeads;
        const lm::Kernels& k = lm::kernels();
        const std::int64_t block = k.attentionPositions;
        const std::int64_t blocks = (m_positions + block - 1) / block;
        for (std::int64_t l = 0; l < m_c.layers; ++l) {
            m_pool.run(blocks * m_c.keyValueHeads, [&](std::int64_t item) {
                const std::int64_t first = (item / m_c.keyValueHeads) * block;
                const std::int64_t head = item % m_c.keyValueHeads;
                const std::int64_t positions = std::min<std::int64_t>(block, m_positions - first);
                const std::int64_t count = positions * group;
                std::vector<std::int64_t> seen(static_cast<std::size_t>(count));
                for (std::int64_t i = 0; i < count; ++i)
                    seen[std::size_t(i)] = m_held + first + i / group + 1;
                std::vector<float> scores(std::size_t(count * (m_held + first + positions)));
                std::vector<float> out(std::size_t(count * m_c.headDim));
                const std::int64_t offset = head * (m_held + m_positions) * m_c.headDim;
                const lm::HeadSpan span { m_keys.data() + offset, m_values.data() + offset,
                    m_held + first + positions };
                k.attend(m_queries.data() + first * group * m_c.headDim, count, 1, m_c.headDim, seen.data(), &span, 1,
                    m_c.headDim, 0.088f, scores.data(), out.data(), nullptr);
                benchmark::DoNotOptimize(out.data());
            });
        }
    }
    // Multiply-adds: query . key and weight x value over head_dim.
    [[nodiscard]] double multiplyAdds() const
    {
        double pairs = 0;
        for (std::int64_t t = 0; t < m_positions; ++t)
            pairs += double(m_held + t + 1);
        return 2.0 * pairs * double(m_c.heads * m_c.headDim * m_c.layers);
    }

private:
    const lm::DecoderConfig& m_c;
    std::int64_t m_held, m_positions;
    lm::WorkerPool& m_pool;
    std::vector<std::uint16_t> m_keys, m_values;
    std::vector<float> m_queries;
};

std::vector<std::int32_t> tokens(std::size_t count, std::int32_t first)
{
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(std::int32_t((std::size_t(first) + i * 7919) % 150000));
    return ids;
}

void measure(const QString& folder, int processors, bool quick, const lm::Tokens& tokenizer)
{
    const int rounds = 5;
    std::printf("\n== %d processors; load average %s\n", processors, load().c_str());
    const long before = residentKiB();
    auto start = Clock::now();
    auto decoder = lm::Decoder::open(folder);
    const double openWeights = seconds(start);
    const lm::DecoderConfig& c = decoder->config();

    // The first pass makes the pool, so it is timed with the prefixes.
    const double openProcessorStart = processorSeconds();
    start = Clock::now();
    const auto prefixIds = quick ? tokens(64, 1) : tokenizer.encode(Formatting::prefix(true), true);
    const auto plainIds = quick ? tokens(16, 1) : tokenizer.encode(Formatting::prefix(false), true);
    auto both = Formatting::evaluate(*decoder, { prefixIds, plainIds });
    auto prefix = std::move(both[0]);
    auto plain = std::move(both[1]);
    const double openPrefixes = seconds(start);
    const double openProcessor = processorSeconds() - openProcessorStart;
    const long afterOpen = residentKiB();

    // The prefixes kept on disk, and a later open that maps them.
    QTemporaryDir keptIn;
    const QByteArray keyWith(32, 'e');
    const QByteArray keyWithout(32, 'p');
    const QString withPath = keptIn.filePath(QStringLiteral("with.kv"));
    const QString withoutPath = keptIn.filePath(QStringLiteral("without.kv"));
    start = Clock::now();
    const bool keptBoth = decoder->keep(*prefix, withPath, keyWith) && decoder->keep(*plain, withoutPath, keyWithout);
    const double keeping = seconds(start);
    const Spread mapping = timed(rounds, [&] {
        auto with = decoder->kept(withPath, keyWith, std::int64_t(prefixIds.size()) + Formatting::room);
        auto without = decoder->kept(withoutPath, keyWithout, std::int64_t(plainIds.size()) + Formatting::room);
        if (!with || !without)
            std::printf("a kept prefix was refused\n");
    });

    // References: the read rate, the matrix-product rate, the bare kernel.
    const auto tensors = lm::SafeTensors::open(folder);
    lm::WorkerPool pool(decoder->threads());
    const Spread read = rate(double(tensors.bytes()), timed(rounds, readAll(tensors, pool)));
    const Spread readProcessor = lastProcessorTime;
    const auto a = at::randn({ 512, 1024 });
    const auto b = at::randn({ 1024, 1024 });
    (void)at::mm(a, b);
    const Spread gemm = rate(2.0 * 512 * 1024 * 1024, timed(rounds, [&] { benchmark::DoNotOptimize(at::mm(a, b)); }));
    std::atomic<double> peakFlops = 0;
    const Spread peakTime = timed(rounds, multiplyAddPeak(pool, peakFlops));
    const Spread peak = rate(peakFlops.load(), peakTime);
    const bool integers = lm::kernels().fixedFrom > 0;
    std::atomic<double> pairCount = 0;
    const Spread pairPeak
        = integers ? rate(pairCount.load(), timed(rounds, pairProductPeak(pool, pairCount))) : Spread {};

    const double weights = double(decoder->weightBytes());
    const double perPosition = double(decoder->bytesPerPosition());
    std::printf(
        "references: mapped read %s GB/s (%d threads); fp32 matrix product %s GFLOP/s; weights a pass %.0f MB\n",
        show(read, 1e9).c_str(), decoder->threads(), show(gemm, 1e9, "%.1f").c_str(), weights / 1e6);
    {
        BareKernel bare(tensors, pool);
        const Spread one = timed(rounds, [&] { bare.run(1); });
        const Spread oneProcessor = lastProcessorTime;
        const Spread many = timed(rounds, [&] { bare.run(25); });
        const double flops = 2 * 25 * bare.multiplyAdds();
        std::printf("bare kernel, the products of a pass: 1 position %s ms (%.0f %% of the read rate); 25 positions %s "
                    "ms = %.1f GFLOP/s (%.0f %% of the matrix-product rate); processor time %.1f ms and %.1f ms (the "
                    "read %.1f ms)\n",
            show(one, 1e-3, "%.1f").c_str(), 100 * weights / one.median / read.median, show(many, 1e-3, "%.1f").c_str(),
            flops / many.median / 1e9, 100 * flops / many.median / gemm.median, oneProcessor.median * 1e3,
            lastProcessorTime.median * 1e3, readProcessor.median * 1e3);
        // The products of the prefill alone: in fixed point where the
        // processor has the integer products.
        const auto prefill = std::int64_t(prefixIds.size());
        const Spread all = timed(2, bare.products(prefill));
        const double products = double(prefill) * bare.multiplyAdds(false);
        std::printf(
            "bare kernel, the layers' products of the %lld positions of the prefix: %s ms = %.1f G multiply-adds/s, "
            "%.0f %% of the threads' fp32 multiply-add peak (%.1f G/s)",
            static_cast<long long>(prefill), show(all, 1e-3, "%.0f").c_str(), products / all.median / 1e9,
            100 * 2 * products / all.median / peak.high, peak.high / 2e9);
        if (integers)
            std::printf(", %.0f %% of their 16-bit integer product peak (%s G/s)",
                100 * products / all.median / pairPeak.high, show(pairPeak, 1e9, "%.1f").c_str());
        std::printf("\n");
    }

    {
        const std::int64_t held = std::int64_t(prefixIds.size()) + 50;
        for (const std::int64_t positions : { std::int64_t(1), std::int64_t(25) }) {
            BareAttention attention(c, held, positions, pool);
            const Spread time = timed(rounds, [&] { attention.run(); });
            std::printf("bare attention, a pass of %lld after %lld held positions: %s ms, processor time %s ms = %.1f "
                        "GFLOP/s of processor time\n",
                static_cast<long long>(positions), static_cast<long long>(held), show(time, 1e-3, "%.1f").c_str(),
                show(lastProcessorTime, 1e-3, "%.1f").c_str(),
                2 * attention.multiplyAdds() / lastProcessorTime.median / 1e9);
        }
    }

    // Prefill: 2 x multiply-adds of the layers per token, the head once.
    const double layerFlops = 2.0 * double(c.layers)
        * double(
            c.hidden * (c.heads * c.headDim) * 2 + c.hidden * c.keyValueHeads * c.headDim * 2 + 3 * c.hidden * c.mlp);
    // The positions evaluated: those both prefixes begin with once.
    const auto shared = std::size_t(
        std::mismatch(plainIds.begin(), plainIds.end(), prefixIds.begin(), prefixIds.end()).first - plainIds.begin());
    const std::size_t evaluated = prefixIds.size() + plainIds.size() - shared;
    const double prefillFlops = layerFlops * double(evaluated);
    // Attention: a query head's score and weighted value for every position
    // it sees, head_dim multiply-adds each.
    double pairs = 0;
    for (const auto& [from, to] : { std::pair(std::size_t(0), shared), std::pair(shared, prefixIds.size()) }) {
        for (std::size_t t = from; t < to; ++t)
            pairs += double(t + 1);
    }
    const double attentionFlops = 2.0 * 2.0 * pairs * double(c.heads * c.headDim * c.layers);
    std::printf("open: weights %.3f s; both prefixes (%zu + %zu tokens, %zu evaluated: the first %zu once) %.2f s = "
                "%.1f GFLOP/s, %.0f %% of the matrix-product rate (target <= 3 s first time, >= 30 %%); processor "
                "time %.2f s, all threads\n",
        openWeights, prefixIds.size(), plainIds.size(), evaluated, shared, openPrefixes,
        prefillFlops / openPrefixes / 1e9, 100 * prefillFlops / openPrefixes / gemm.median, openProcessor);
    // Other programs' work on the same processors lowers the peak measured
    // (its spread shows how much): the highest round is the bound.
    std::printf("  with their attention (%.1f GFLOP more): %.1f GFLOP/s, %.0f %% of the threads' fp32 multiply-add "
                "peak, %.0f GFLOP/s at the highest (%s), at which the prefixes would take %.2f s\n",
        attentionFlops / 1e9, (prefillFlops + attentionFlops) / openPrefixes / 1e9,
        100 * (prefillFlops + attentionFlops) / openPrefixes / peak.high, peak.high / 1e9,
        show(peak, 1e9, "%.0f").c_str(), (prefillFlops + attentionFlops) / peak.high);
    // With the integer products the layers' products are bound by those
    // (a multiply-add each, half the FLOP) and the attention by the fp32 peak.
    if (integers && !quick) {
        const double bound = prefillFlops / 2 / pairPeak.high + attentionFlops / peak.high;
        std::printf("  the layers' products in 16-bit integers at their highest peak (%.0f G/s) and the attention at "
                    "the fp32 one: the prefixes would take %.2f s; they took %.2f x that\n",
            pairPeak.high / 1e9, bound, openPrefixes / bound);
    }

    std::printf("kept prefixes: written in %.2f s (%s); a later open maps and checks both in %s s, beside %.2f s "
                "to evaluate them (target <= 0.3 s)\n",
        keeping, keptBoth ? "both" : "FAILED", show(mapping, 1, "%.3f").c_str(), openPrefixes);

    // Decode: one token a pass after the prefix and a 50-token input.
    {
        auto cache = prefix->copy();
        (void)decoder->run(tokens(50, 11), *cache, 1);
        const auto length = cache->length();
        const int count = 16;
        const auto ids = tokens(count, 5);
        // The first passes of one position choose how many threads such a
        // pass runs on.
        int choosing = 0;
        const auto choiceStart = Clock::now();
        for (; decoder->onePositionThreads() == 0; ++choosing) {
            cache->truncate(length);
            (void)decoder->run(std::span(ids).first(1), *cache, 1);
        }
        const double choice = seconds(choiceStart);
        const int chosen = decoder->onePositionThreads();
        const auto decodeOn = [&] {
            return timed(rounds, [&] {
                cache->truncate(length);
                for (int i = 0; i < count; ++i)
                    (void)decoder->run(std::span(ids).subspan(std::size_t(i), 1), *cache, 1);
            });
        };
        const Spread pass = decodeOn();
        const double context = double(length + count / 2);
        const double bytesPerToken = weights + context * perPosition;
        const Spread decode = rate(count, pass);
        const Spread decodeProcessor = lastProcessorTime;
        const Spread bound { read.median / bytesPerToken, read.low / bytesPerToken, read.high / bytesPerToken };
        std::printf("decode: %s tokens/s on the %d threads the first %d passes of one position chose (in %.0f ms); "
                    "read bound %s tokens/s (%.0f MB a token): %.0f %% of the bound (target >= 50 %%); processor "
                    "time %.1f ms a token, all threads\n",
            show(decode, 1, "%.1f").c_str(), chosen, choosing, choice * 1e3, show(bound, 1, "%.1f").c_str(),
            bytesPerToken / 1e6, 100 * decode.median / bound.median, decodeProcessor.median / count * 1e3);
        // Every count it chose from, each fixed in turn, twice over (the
        // target: the chosen count no slower than the best of them).
        const lm::ThreadChoice candidates(decoder->threads());
        for (int round = 0; round < 2; ++round) {
            std::printf("  decode on each count:");
            for (const int threads : candidates.candidates()) {
                decoder->setOnePositionThreads(threads);
                const Spread on = rate(count, decodeOn());
                std::printf(" %d threads %s tokens/s (%.0f %%);", threads, show(on, 1, "%.1f").c_str(),
                    100 * on.median / bound.median);
            }
            std::printf("\n");
        }
        decoder->setOnePositionThreads(chosen);

        const Spread one = timed(rounds, [&] {
            cache->truncate(length);
            (void)decoder->run(std::span(ids).first(1), *cache, 1);
        });
        const Spread oneProcessor = lastProcessorTime;
        const auto rows = tokens(25, 9);
        const Spread twentyFive = timed(rounds, [&] {
            cache->truncate(length);
            (void)decoder->run(rows, *cache, 25);
        });
        std::printf("a pass of 25 drafted tokens %s ms beside a pass of 1 %s ms: %.2f x (target <= 2 x); processor "
                    "time of all threads %s ms beside %s ms: %.2f x\n",
            show(twentyFive, 1e-3, "%.1f").c_str(), show(one, 1e-3, "%.1f").c_str(), twentyFive.median / one.median,
            show(lastProcessorTime, 1e-3, "%.1f").c_str(), show(oneProcessor, 1e-3, "%.1f").c_str(),
            lastProcessorTime.median / oneProcessor.median);
        // What the machine's own matrix products would take for the pass's
        // weight products alone (its layers' and the head's, 25 positions).
        const double passFlops = 25 * (layerFlops + 2.0 * double(c.vocabulary) * double(c.hidden));
        std::printf("  its weight products alone (%.1f GFLOP) at this run's matrix-product rate: %.1f ms = %.2f x the "
                    "pass of 1\n",
            passFlops / 1e9, passFlops / gemm.median * 1e3, passFlops / gemm.median / one.median);
    }

    // A faithful 30-word answer: prefill 50, passes of 25, 25 and 4.
    const Spread faithful = timed(rounds, [&] {
        auto cache = prefix->copy();
        (void)decoder->run(tokens(50, 3), *cache, 1);
        for (const std::size_t pass : { 25u, 25u, 4u })
            (void)decoder->run(tokens(pass, 17), *cache, std::int64_t(pass));
    });
    std::printf("faithful 30-word answer (prefill 50, passes 25, 25, 4): %s s (target <= 0.55 s; budget 1.09 s); "
                "processor time of all threads %s s\n",
        show(faithful, 1, "%.3f").c_str(), show(lastProcessorTime, 1, "%.3f").c_str());

    // All drafts rejected: each pass of 4 tokens yields one, then the cache is cut back.
    {
        auto cache = prefix->copy();
        (void)decoder->run(tokens(50, 3), *cache, 1);
        const int passes = 8;
        const Spread rejected = timed(rounds, [&] {
            for (int i = 0; i < passes; ++i) {
                const auto length = cache->length();
                (void)decoder->run(tokens(4, 100 + i), *cache, 4);
                cache->truncate(length + 1);
            }
        });
        std::printf("all drafts rejected: %s ms a token (passes of 4); processor time %s ms a token, all threads\n",
            show(rejected, 1e-3 * passes, "%.1f").c_str(), show(lastProcessorTime, 1e-3 * passes, "%.1f").c_str());
    }

    const double held = double(prefix->length() + plain->length()) * perPosition;
    const double growth = double(afterOpen - before) * 1024;
    const double allowed = double(tensors.bytes()) + held + 64.0 * 1024 * 1024;
    std::printf("memory: resident growth over the open %.0f MB; allowed %.0f MB (mapped %.0f MB + the prefixes' "
                "keys and values %.0f MB + 64 MiB)\n",
        growth / 1e6, allowed / 1e6, double(tensors.bytes()) / 1e6, held / 1e6);
    std::printf("load average after: %s\n", load().c_str());
}

// A busy loop on every processor the process may use, as a build or a
// browser makes one, until the object goes.
class BusyLoops {
public:
    explicit BusyLoops(int processors)
    {
        for (int i = 0; i < processors; ++i) {
            m_threads.emplace_back([this] {
                double x = 1;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    for (int j = 0; j < 4096; ++j)
                        x = x * 1.0000001 + 1e-9;
                    benchmark::DoNotOptimize(x);
                }
            });
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

// Decode with a busy loop on every processor: the count the decoder runs
// at (its own choice, revisited as it goes) beside each candidate count
// fixed, on a second decoder of the same folder, in rounds that take turns,
// so both meet the same moments of the load (target: within 15 % of the best
// count). Once with the load begun before the first passes chose their count,
// once begun after they chose it on a quiet machine.
void decodeUnderLoad(const QString& folder, int processors, bool quick, const lm::Tokens& tokenizer)
{
    const int rounds = 7;
    const int count = 16;
    const auto prompt = quick ? tokens(64, 1) : tokenizer.encode(Formatting::prefix(true), true);
    const auto ids = tokens(count, 5);
    auto own = lm::Decoder::open(folder);
    auto fixed = lm::Decoder::open(folder);
    const auto prepared = [&](lm::Decoder& decoder) {
        auto cache = decoder.cache(std::int64_t(prompt.size()) + 50 + count);
        (void)decoder.run(prompt, *cache, 1);
        (void)decoder.run(tokens(50, 11), *cache, 1);
        return cache;
    };
    const auto ownCache = prepared(*own);
    const auto fixedCache = prepared(*fixed);
    const auto length = ownCache->length();
    const auto passes = [&](lm::Decoder& decoder, lm::Cache& cache) {
        const auto start = Clock::now();
        cache.truncate(length);
        for (int i = 0; i < count; ++i)
            (void)decoder.run(std::span(ids).subspan(std::size_t(i), 1), cache, 1);
        return seconds(start);
    };
    const auto choose = [&] {
        own->setOnePositionThreads(0);
        while (own->onePositionThreads() == 0)
            (void)passes(*own, *ownCache);
    };
    const lm::ThreadChoice candidates(own->threads());
    for (const bool loadFirst : { true, false }) {
        std::optional<BusyLoops> busy;
        if (loadFirst)
            busy.emplace(processors);
        choose();
        const int chosenQuiet = own->onePositionThreads();
        if (!loadFirst)
            busy.emplace(processors);
        std::vector<double> ownTimes;
        std::map<int, std::vector<double>> fixedTimes;
        const double firstRound = passes(*own, *ownCache);
        for (int round = 0; round < rounds; ++round) {
            ownTimes.push_back(passes(*own, *ownCache));
            for (const int threads : candidates.candidates()) {
                fixed->setOnePositionThreads(threads);
                fixedTimes[threads].push_back(passes(*fixed, *fixedCache));
            }
        }
        const Spread mine = rate(count, spread(ownTimes));
        std::printf("decode with a busy loop on each of the %d processors, begun %s: %s tokens/s on the decoder's "
                    "own count (%s %d, now %d; the first %d passes under the load %.1f tokens/s)",
            processors, loadFirst ? "before the first passes chose" : "after they chose on a quiet machine",
            show(mine, 1, "%.1f").c_str(), loadFirst ? "chosen" : "chosen quiet", chosenQuiet,
            own->onePositionThreads(), count, count / firstRound);
        double best = 0;
        int bestThreads = 0;
        for (const auto& [threads, times] : fixedTimes) {
            const Spread on = rate(count, spread(times));
            std::printf("; %d fixed %s", threads, show(on, 1, "%.1f").c_str());
            if (on.median > best) {
                best = on.median;
                bestThreads = threads;
            }
        }
        std::printf(": %.0f %% of the best (%d threads; target >= 85 %%); load average %s\n", 100 * mine.median / best,
            bestThreads, load().c_str());
    }
}

// The greedy tokens of the widest build (the prompt in one pass, then drafts
// verified 25 and 4 at a time) beside those of the plain vector build run
// one token a pass, after each real prompt and 50 tokens more: false when a
// token differs.
bool sameTokens(const QString& folder, const lm::Tokens& tokenizer)
{
    const lm::Kernels* plainBuild = lm::kernels(lm::Isa::avx512);
    if (!plainBuild)
        plainBuild = lm::kernels(lm::Isa::avx2) ? lm::kernels(lm::Isa::avx2) : lm::kernels(lm::Isa::scalar);
    const auto fast = lm::Decoder::open(folder);
    const auto plain = lm::Decoder::open(folder, *plainBuild);
    bool same = true;
    for (const bool examples : { true, false }) {
        auto prompt = tokenizer.encode(Formatting::prefix(examples), true);
        const auto more = tokens(50, 3);
        prompt.insert(prompt.end(), more.begin(), more.end());
        const std::size_t count = 30;
        std::vector<std::int32_t> expected;
        std::vector<std::vector<float>> plainRows;
        auto slow = plain->cache(std::int64_t(prompt.size() + count));
        auto logits = plain->run(prompt, *slow, 1);
        while (expected.size() < count) {
            plainRows.emplace_back(logits.row(0).begin(), logits.row(0).end());
            expected.push_back(logits.argmax(0));
            logits = plain->run(std::span(expected).last(1), *slow, 1);
        }
        auto cache = fast->cache(std::int64_t(prompt.size() + count));
        const auto first = fast->run(prompt, *cache, 1);
        std::size_t agree = first.argmax(0) == expected[0] ? 1 : 0;
        double worst = 0, largest = 0;
        std::size_t at = 0;
        for (const std::size_t pass : { 25u, 4u }) {
            const std::vector<std::int32_t> drafts(
                expected.begin() + std::ptrdiff_t(at), expected.begin() + std::ptrdiff_t(at + pass));
            const auto verified = fast->run(drafts, *cache, std::int64_t(pass));
            for (std::size_t i = 0; i < pass && at + i + 1 < count; ++i) {
                agree += verified.argmax(std::int64_t(i)) == expected[at + i + 1] ? 1 : 0;
                const auto row = verified.row(std::int64_t(i));
                const auto& other = plainRows[at + i + 1];
                for (std::size_t j = 0; j < other.size(); ++j) {
                    worst = std::max(worst, double(std::abs(row[j] - other[j])));
                    largest = std::max(largest, double(std::abs(other[j])));
                }
            }
            at += pass;
        }
        std::set<std::int32_t> distinct(expected.begin(), expected.end());
        std::printf("greedy tokens after the %s prompt (%zu tokens) and 50 more: %zu of %zu the same as the plain "
                    "build's one token a pass (%zu distinct); logits at most %.2g apart, the largest %.2f\n",
            examples ? "formatting" : "plain", prompt.size() - 50, agree, count, distinct.size(), worst, largest);
        same = same && agree == count;
    }
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const bool quick = argc > 1 && std::string(argv[1]) == "--short";
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);

    QTemporaryDir folder;
    const testing::TinyShape shape = testing::formattingShape();
    auto start = Clock::now();
    testing::writeRandomDecoder(folder.path(), shape, 1);
    std::printf("synthetic folder written in %.1f s\n", seconds(start));
    QFile::copy(
        QStringLiteral(VELTRIN_LM_FIXTURES "/tokenizer.json"), folder.filePath(QStringLiteral("tokenizer.json")));
    start = Clock::now();
    const auto tokenizer = lm::Tokenizer::read(folder.filePath(QStringLiteral("tokenizer.json")));
    std::printf("tokenizer read in %.3f s\n", seconds(start));

    const bool same = quick || sameTokens(folder.path(), *tokenizer);
    for (const int processors : { 2, 0 }) {
        const int pinned = pin(allowed, processors);
        measure(folder.path(), pinned, quick, *tokenizer);
        decodeUnderLoad(folder.path(), pinned, quick, *tokenizer);
    }
    benchmark::Shutdown();
    return same ? 0 : 1;
}
