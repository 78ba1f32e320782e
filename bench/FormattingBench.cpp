// The formatting model's decoder at full size, on two pinned cores: a
// synthetic folder of the shipped shape (28 layers, hidden 1024, 16/8 heads of
// 128, MLP 3072, vocabulary 151,936, untied, 4-bit groups of 64: about 0.75 B
// parameters) with random weights, timed for what an answer costs.
//
// - Decode: one token a pass after the cached prompt prefix, beside the bound
//   of this machine: the read rate of the same mapped bytes in the same run
//   with the same threads, divided by the bytes one token reads (the weights
//   and the cached keys and values).
// - A faithful 30-word answer: a copy of the cached prefix, a prefill of 50
//   tokens, then passes of 25, 25 and 4 (drafts accepted); target <= 1.09 s.
// - All drafts rejected: passes of 4 tokens that each yield one.
// - Opening: the weights, the tokenizer and both prompt prefixes; memory.

#include "formatting/Formatting.hpp"
#include "platform/lm/Decoder.hpp"
#include "platform/lm/SafeTensors.hpp"
#include "platform/lm/Tokenizer.hpp"
#include "tests/support/TinyDecoder.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ATen/Parallel.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sched.h>
#include <string>

using namespace veltrin;
namespace lm = veltrin::platform::lm;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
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

void pinToTwoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof two, &two);
    at::set_num_threads(2);
}

// Bytes per second of reading every mapped tensor once, on the decoder's threads.
double readRate(const lm::SafeTensors& tensors)
{
    std::vector<const lm::TensorView*> views;
    std::size_t bytes = 0;
    for (const auto& [name, view] : tensors.tensors()) {
        views.push_back(&view);
        bytes += view.bytes;
    }
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        std::atomic<std::uint64_t> total = 0;
        at::parallel_for(0, std::int64_t(views.size()), 1, [&](std::int64_t begin, std::int64_t end) {
            std::uint64_t sum = 0;
            for (std::int64_t i = begin; i < end; ++i) {
                const auto* words = reinterpret_cast<const std::uint64_t*>(views[std::size_t(i)]->data);
                const std::size_t count = views[std::size_t(i)]->bytes / 8;
                for (std::size_t w = 0; w < count; ++w)
                    sum += words[w];
            }
            total += sum;
        });
        benchmark::DoNotOptimize(total.load());
        best = std::max(best, double(bytes) / seconds(start));
    }
    return best;
}

std::vector<std::int32_t> tokens(std::size_t count, std::int32_t first)
{
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(std::int32_t((std::size_t(first) + i * 7919) % 150000));
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    pinToTwoCores();

    QTemporaryDir folder;
    testing::TinyShape shape;
    shape.layers = 28;
    shape.hidden = 1024;
    shape.heads = 16;
    shape.keyValueHeads = 8;
    shape.headDim = 128;
    shape.mlp = 3072;
    shape.vocabulary = 151936;
    shape.groupSize = 64;
    shape.bits = 4;
    shape.maxPositions = 40960;
    auto start = Clock::now();
    testing::writeRandomDecoder(folder.path(), shape, 1);
    std::printf("synthetic folder written in %.1f s\n", seconds(start));
    QFile::copy(
        QStringLiteral(VELTRIN_LM_FIXTURES "/tokenizer.json"), folder.filePath(QStringLiteral("tokenizer.json")));

    const long before = residentKiB();
    start = Clock::now();
    auto decoder = lm::Decoder::open(folder.path());
    const double openWeights = seconds(start);
    start = Clock::now();
    auto tokenizer = lm::Tokenizer::read(folder.filePath(QStringLiteral("tokenizer.json")));
    const double openTokenizer = seconds(start);

    start = Clock::now();
    // --short: a prefix of 64 tokens in place of the prompt's, for a quick look.
    const bool quick = argc > 1 && std::string(argv[1]) == "--short";
    const auto prefixIds = quick ? tokens(64, 1) : tokenizer->encode(Formatting::prefix(true), true);
    auto prefix = decoder->cache(std::int64_t(prefixIds.size()) + Formatting::room);
    (void)decoder->run(prefixIds, *prefix, 1);
    const auto plainIds = quick ? tokens(16, 1) : tokenizer->encode(Formatting::prefix(false), true);
    auto plain = decoder->cache(std::int64_t(plainIds.size()) + Formatting::room);
    (void)decoder->run(plainIds, *plain, 1);
    const double openPrefixes = seconds(start);
    std::printf("open: weights %.3f s, tokenizer %.3f s, both prefixes (%zu + %zu tokens) %.2f s\n", openWeights,
        openTokenizer, prefixIds.size(), plainIds.size(), openPrefixes);

    const auto tensors = lm::SafeTensors::open(folder.path());
    const double rate = readRate(tensors);
    const double weights = double(decoder->weightBytes());
    std::printf("weights read per pass %.0f MB; mapped read rate %.2f GB/s (2 threads)\n", weights / 1e6, rate / 1e9);

    // Decode: one token a pass after the prefix and a 50-token input.
    {
        auto cache = prefix->copy();
        (void)decoder->run(tokens(50, 11), *cache, 1);
        const int count = 24;
        const auto ids = tokens(count, 5);
        start = Clock::now();
        for (int i = 0; i < count; ++i)
            (void)decoder->run(std::span(ids).subspan(std::size_t(i), 1), *cache, 1);
        const double perToken = seconds(start) / count;
        const double context = double(prefixIds.size() + 50 + count / 2);
        const double bytesPerToken = weights + context * double(decoder->bytesPerPosition());
        const double bound = rate / bytesPerToken;
        std::printf("decode: %.1f tokens/s; bound %.1f tokens/s (%.0f MB a token); %.0f %% of the bound\n",
            1 / perToken, bound, bytesPerToken / 1e6, 100 / perToken / bound);
    }

    // A faithful 30-word answer: prefill 50, passes of 25, 25 and 4.
    for (int round = 0; round < 3; ++round) {
        start = Clock::now();
        auto cache = prefix->copy();
        (void)decoder->run(tokens(50, 3), *cache, 1);
        for (const std::size_t pass : { 25u, 25u, 4u })
            (void)decoder->run(tokens(pass, 17), *cache, std::int64_t(pass));
        std::printf(
            "faithful 30-word answer (prefill 50, passes 25, 25, 4): %.3f s (target <= 1.09 s)\n", seconds(start));
    }

    // All drafts rejected: each pass of 4 tokens yields one, then the cache is cut back.
    {
        auto cache = prefix->copy();
        (void)decoder->run(tokens(50, 3), *cache, 1);
        const int passes = 16;
        start = Clock::now();
        for (int i = 0; i < passes; ++i) {
            const auto length = cache->length();
            (void)decoder->run(tokens(4, 100 + i), *cache, 4);
            cache->truncate(length + 1);
        }
        std::printf("all drafts rejected: %.1f ms a token (passes of 4)\n", 1000 * seconds(start) / passes);
    }
    std::printf("memory: %.0f MB resident after open and the prefixes (was %.0f MB), %.0f MB of it mapped weights\n",
        double(residentKiB()) / 1024, double(before) / 1024, double(tensors.bytes()) / 1e6);
    benchmark::Shutdown();
}
