/*
 * Checks the language-model decoder by writing small random models to temporary folders, opening
 * them and comparing its logits with a slow double-precision model computed from the same weights.
 * The fixture builds both sides for each test; a test then feeds seeded tokens through caches that
 * are copied, truncated, stored or interrupted, and asks the reference for the whole sequence the
 * cache should then stand for. Later tests compare the vector builds with one another, check which
 * weights, configurations and kept files are refused, and unpack quantized words by hand. Each row
 * of logits belongs to one position, which the index arithmetic throughout relies on.
 */
#include "platform/lm/Decoder.hpp"
#include "platform/lm/LoadError.hpp"
#include "platform/lm/QuantizedLinear.hpp"
#include "platform/lm/ThreadChoice.hpp"
#include "tests/support/TinyDecoder.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <c10/util/Half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <xmmintrin.h>

using namespace veltrin;
using namespace veltrin::platform::lm;
using veltrin::testing::TinyShape;
using veltrin::testing::TinyWeights;

namespace {

using Matrix = std::vector<std::vector<double>>;

// The model computed the plain way, in double, over a whole sequence at once:
// no cache, every prefix recomputed; keys and values rounded to half as the
// cache stores them.
class Reference {
public:
    Reference(TinyShape shape, TinyWeights weights)
        : s(shape)
        , w(std::move(weights))
    {
    }

    // Returns one row per token, each as wide as the vocabulary. The rows of x are the running
    // state: each layer adds its attention result and then its feed-forward result to them in
    // place, so a position's row carries the sum of everything before it. The cost grows with the
    // square of the token count, which is why the sequences given to it are short.
    Matrix logits(const std::vector<std::int32_t>& tokens) const
    {
        const auto n = tokens.size();
        Matrix x(n);
        for (std::size_t t = 0; t < n; ++t)
            x[t] = row("model.embed_tokens", tokens[t], s.hidden);
        for (std::int64_t l = 0; l < s.layers; ++l) {
            const std::string p = "model.layers." + std::to_string(l) + ".";
            Matrix q(n), k(n), v(n);
            for (std::size_t t = 0; t < n; ++t) {
                const auto h = norm(x[t], w.at(p + "input_layernorm"));
                q[t] = multiply(p + "self_attn.q_proj", h, s.heads * s.headDim);
                k[t] = multiply(p + "self_attn.k_proj", h, s.keyValueHeads * s.headDim);
                v[t] = multiply(p + "self_attn.v_proj", h, s.keyValueHeads * s.headDim);
                // Queries and keys are normalised and turned by their position; values are
                // neither, so they go straight from the projection to the rounding below.
                perHead(q[t], s.heads, p + "self_attn.q_norm", double(t));
                perHead(k[t], s.keyValueHeads, p + "self_attn.k_norm", double(t));
                // Rounded after the norm and the rotation, since the rounded result is what
                // attention reads. The query stays in double, as it is used for its own position
                // and not held for later ones.
                for (auto& value : k[t])
                    value = double(float(c10::Half(float(value))));
                for (auto& value : v[t])
                    value = double(float(c10::Half(float(value))));
            }
            for (std::size_t t = 0; t < n; ++t) {
                std::vector<double> attended(std::size_t(s.heads * s.headDim));
                for (std::int64_t head = 0; head < s.heads; ++head) {
                    // Several query heads share one key-value head: with 8 heads and 4 key-value
                    // heads the group is 2, so heads 0 and 1 read key-value head 0, and heads 6
                    // and 7 read head 3. The integer division needs the heads to be a multiple of
                    // the key-value heads.
                    const std::int64_t kvHead = head / (s.heads / s.keyValueHeads);
                    // Scores exist for positions 0 to t alone, which takes the place of a causal
                    // mask: a position can't attend to a later one. It is also why the logits of a
                    // prefix don't change when more tokens follow.
                    std::vector<double> scores(t + 1);
                    for (std::size_t j = 0; j <= t; ++j) {
                        double dot = 0;
                        for (std::int64_t d = 0; d < s.headDim; ++d)
                            dot += q[t][std::size_t(head * s.headDim + d)] * k[j][std::size_t(kvHead * s.headDim + d)];
                        scores[j] = dot / std::sqrt(double(s.headDim));
                    }
                    // The largest score is subtracted before the exponential, so the largest term
                    // is exactly 1: nothing overflows and total is at least 1. The shift cancels
                    // in the division by total.
                    const double top = *std::max_element(scores.begin(), scores.end());
                    double total = 0;
                    // Each score is replaced by its exponential and summed in the same expression;
                    // the loop below then divides by the finished total.
                    for (auto& score : scores)
                        total += (score = std::exp(score - top));
                    for (std::size_t j = 0; j <= t; ++j) {
                        for (std::int64_t d = 0; d < s.headDim; ++d)
                            attended[std::size_t(head * s.headDim + d)]
                                += scores[j] / total * v[j][std::size_t(kvHead * s.headDim + d)];
                    }
                }
                add(x[t], multiply(p + "self_attn.o_proj", attended, s.hidden));
            }
            for (std::size_t t = 0; t < n; ++t) {
                // Reads x[t] after the attention result was added to it, so the feed-forward half
                // of the layer works on the updated state.
                const auto h = norm(x[t], w.at(p + "post_attention_layernorm"));
                auto gate = multiply(p + "mlp.gate_proj", h, s.mlp);
                const auto up = multiply(p + "mlp.up_proj", h, s.mlp);
                // The gate goes through SiLU, g / (1 + e^-g), and then scales the up projection
                // element by element. A gate of 0 gives 0, and a gate of 2 gives about 1.76 times
                // up[i].
                for (std::size_t i = 0; i < gate.size(); ++i)
                    gate[i] = gate[i] / (1 + std::exp(-gate[i])) * up[i];
                add(x[t], multiply(p + "mlp.down_proj", gate, s.hidden));
            }
        }
        Matrix result(n);
        // The final norm is applied here and not stored back into x. With tied weights the
        // embedding table, one row per token, doubles as the output matrix, so each logit is the
        // product of the state with that token's embedding.
        for (std::size_t t = 0; t < n; ++t)
            result[t]
                = multiply(s.tied ? "model.embed_tokens" : "lm_head", norm(x[t], w.at("model.norm")), s.vocabulary);
        return result;
    }

private:
    // Matrices are flat and stored row after row: with 64 columns, row 2 is the elements 128 to
    // 191. The index isn't checked, so it must lie within the matrix.
    std::vector<double> row(const std::string& name, std::int64_t index, std::int64_t columns) const
    {
        const auto& m = w.at(name);
        return { m.begin() + index * columns, m.begin() + (index + 1) * columns };
    }
    // The column count is taken from x, so an x of the wrong length would read the rows at the
    // wrong offsets. The starting value 0.0 makes the sum accumulate in double whatever type the
    // weights have.
    std::vector<double> multiply(const std::string& name, const std::vector<double>& x, std::int64_t rows) const
    {
        const auto& m = w.at(name);
        std::vector<double> y(static_cast<std::size_t>(rows));
        for (std::int64_t r = 0; r < rows; ++r)
            y[std::size_t(r)] = std::inner_product(x.begin(), x.end(), m.begin() + r * std::int64_t(x.size()), 0.0);
        return y;
    }
    // Divides by the root mean square, then scales by the learned weight; no mean is subtracted.
    // For x = {3, 4} the squares sum to 25, their mean is 12.5 and the factor is about 0.283. The
    // eps is added inside the root, so with a positive eps an all-zero x gives zeros and not a
    // division by zero.
    std::vector<double> norm(const std::vector<double>& x, const std::vector<double>& weight) const
    {
        double squares = 0;
        for (const double value : x)
            squares += value * value;
        const double factor = 1 / std::sqrt(squares / double(x.size()) + s.eps);
        std::vector<double> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = x[i] * factor * weight[i];
        return y;
    }
    // Works on each head's slice of x on its own and writes it back in place. The norm comes
    // before the rotation, and one weight of headDim values serves every head.
    void perHead(std::vector<double>& x, std::int64_t heads, const std::string& normName, double position) const
    {
        const auto half = std::size_t(s.headDim / 2);
        for (std::int64_t head = 0; head < heads; ++head) {
            std::vector<double> part(x.begin() + head * s.headDim, x.begin() + (head + 1) * s.headDim);
            if (s.qkNorm)
                part = norm(part, w.at(normName));
            // Element i is paired with element i + half, not with its neighbour. With a headDim of
            // 24, element 0 pairs with 12 and turns by position radians, while element 6 pairs
            // with 18 and turns by position / sqrt(ropeTheta). Position 0 turns nothing.
            for (std::size_t i = 0; i < half; ++i) {
                const double angle = position * std::pow(s.ropeTheta, -2.0 * double(i) / double(s.headDim));
                // Both values are copied first because the second assignment still needs the old
                // part[i], which the first one overwrites.
                const double a = part[i];
                const double b = part[i + half];
                part[i] = a * std::cos(angle) - b * std::sin(angle);
                part[i + half] = b * std::cos(angle) + a * std::sin(angle);
            }
            std::copy(part.begin(), part.end(), x.begin() + head * s.headDim);
        }
    }
    static void add(std::vector<double>& x, const std::vector<double>& y)
    {
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
    }

    TinyShape s;
    TinyWeights w;
};

// How far the logits may lie from the reference in double: as far as the
// order of the fp32 additions takes them, or, where a pass of one position
// rounds its inputs to half a step of 1/32512 of their group's largest (two
// bytes), 5e-4 (up to 2.3e-4 seen). A fault in what a pass attends to or
// keeps leaves them 1e-2 or more apart.
double near()
{
    return kernels().bytesOfOne ? 5e-4 : 1e-4;
}

// Compares the largest difference in the row with the bound, so a failing row reports once and not
// for each token. The column check comes first, as the loop indexes the actual row by the expected
// length. A failed ASSERT leaves this helper alone; the calling test goes on.
void expectRow(const Logits& logits, std::int64_t row, const std::vector<double>& expected, double within = near())
{
    ASSERT_EQ(logits.columns(), std::int64_t(expected.size()));
    const auto actual = logits.row(row);
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(double(actual[i]) - expected[i]));
    EXPECT_LT(worst, within) << "row " << row;
}

// Gives the same tokens for the same arguments, each in [0, vocabulary). The seed's product wraps
// in 32 bits by design of unsigned arithmetic. Seed 1 with a vocabulary of 300 gives 61, 64, 67
// and so on: 40503 leaves 3 when divided by 300, so the sequence repeats after 100 tokens.
std::vector<std::int32_t> seeded(std::size_t count, std::uint32_t seed, std::int32_t vocabulary)
{
    std::vector<std::int32_t> tokens;
    for (std::size_t i = 0; i < count; ++i)
        tokens.push_back(std::int32_t((seed * 2654435761u + i * 40503u) % std::uint32_t(vocabulary)));
    return tokens;
}

// Takes the first sequence by value, so the caller's own vector is unchanged and can be joined
// again with something else.
std::vector<std::int32_t> join(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DecoderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use reference and
    // decoder without checking them.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The model must be written before it is opened. The writer also returns the weights it
        // wrote, so the reference computes from those values and not from anything the decoder has
        // read.
        reference = std::make_unique<Reference>(shape, veltrin::testing::writeTinyDecoder(folder.path(), shape, 7));
        decoder = Decoder::open(folder.path());
    }

    // Declared before the decoder and so destroyed after it: the directory is removed once the
    // decoder that was opened from it is gone.
    QTemporaryDir folder;
    TinyShape shape;
    std::unique_ptr<Reference> reference;
    std::unique_ptr<Decoder> decoder;
};

TEST_F(DecoderTest, OnePassAndTokenByTokenAgreeWithTheReference)
{
    const auto tokens = seeded(12, 1, 300);
    const auto expected = reference->logits(tokens);

    // Asking for as many rows as there are tokens makes row t the logits after token t, so all 12
    // positions can be compared from one pass.
    auto whole = decoder->cache(64);
    const auto logits = decoder->run(tokens, *whole, 12);
    ASSERT_EQ(logits.rows(), 12);
    for (std::int64_t t = 0; t < 12; ++t)
        expectRow(logits, t, expected[std::size_t(t)]);
    EXPECT_EQ(whole->length(), 12);

    // Here each pass gets one token and the earlier ones come from the cache alone, so a key or
    // value stored wrongly at step t shows in the rows after it.
    auto single = decoder->cache(64);
    for (std::size_t t = 0; t < tokens.size(); ++t)
        expectRow(decoder->run(std::span(tokens).subspan(t, 1), *single, 1), 0, expected[t]);
}

TEST_F(DecoderTest, PassesOfOnePositionChooseTheirThreadsAndGiveTheSameLogitsOnAny)
{
    // Their first passes are timed on every candidate count; the count
    // never changes a result, bit for bit.
    const auto tokens = seeded(9, 4, 300);
    const auto expected = reference->logits(tokens);
    // Decodes the tokens one a pass on a new cache and returns all the rows end to end, so two
    // decodes can be compared as a whole. It also checks each row against the reference, which
    // would catch an error that is the same on every thread count.
    const auto decode = [&] {
        auto cache = decoder->cache(64);
        std::vector<float> all;
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            const auto logits = decoder->run(std::span(tokens).subspan(t, 1), *cache, 1);
            expectRow(logits, 0, expected[t]);
            all.insert(all.end(), logits.row(0).begin(), logits.row(0).end());
        }
        return all;
    };
    const ThreadChoice candidates(decoder->threads());
    // Allows five timed passes for each candidate count.
    const int timed = 5 * int(candidates.candidates().size());
    std::vector<float> first;
    // A count of 0 means none has been chosen yet. Each round adds 9 passes, so the choice may
    // fall in the middle of a decode, and the bound allows for that round: with 3 candidates timed
    // is 15 and the bound 24, so rounds may start at 0, 9 and 18 but not at 27. The body must run
    // at least once, as it fills first.
    for (int pass = 0; decoder->onePositionThreads() == 0; pass += int(tokens.size())) {
        ASSERT_LT(pass, timed + int(tokens.size()));
        const auto logits = decode();
        if (first.empty())
            first = logits;
        // Compared without a tolerance: the rounds run while the thread count is still changing,
        // and that must not alter a single value.
        EXPECT_EQ(logits, first);
    }
    const auto& counts = candidates.candidates();
    EXPECT_NE(std::find(counts.begin(), counts.end(), decoder->onePositionThreads()), counts.end());
    // The two ends of the range, the caller alone and every thread, are set by hand, so both are
    // compared whichever count the timing settled on.
    for (const int threads : { 1, decoder->threads() }) {
        SCOPED_TRACE(threads);
        decoder->setOnePositionThreads(threads);
        EXPECT_EQ(decoder->onePositionThreads(), threads);
        EXPECT_EQ(decode(), first);
    }
}

TEST_F(DecoderTest, PassesOfOnePositionAfterManyHeldAgreeWithTheReference)
{
    // A pass of one position attends in parts of 256 positions: after a
    // shared prefix of 250, passes that see 251 ... 262 positions cross a
    // part's end and have a part that begins in the prefix and ends in the
    // copy's own positions. Half-precision keys and values over so
    // many positions leave the logits up to 2e-4 from the reference in
    // double, whole or in parts alike; parts weighed wrongly or a part's
    // positions misplaced would leave them 1e-2 or more apart.
    const auto tokens = seeded(262, 5, 300);
    // One reference run over all 262 tokens serves every pass below, as a position's logits don't
    // depend on the tokens after it.
    const auto expected = reference->logits(tokens);
    auto prefix = decoder->cache(300);
    (void)decoder->run(std::span(tokens).first(250), *prefix, 1);
    // The passes go on in a copy, so the first 250 positions come from the shared prefix and the
    // rest from the copy itself. At t = 255 a pass sees exactly 256 positions, one full part; at t
    // = 256 the second part begins with a single position.
    auto cache = prefix->copy();
    for (std::size_t t = 250; t < tokens.size(); ++t) {
        SCOPED_TRACE(t);
        // The bound is 3e-4 where near() is 1e-4, and stays at 5e-4 where near() is already wider.
        expectRow(decoder->run(std::span(tokens).subspan(t, 1), *cache, 1), 0, expected[t], std::max(3e-4, near()));
    }
}

TEST_F(DecoderTest, APassAskedForItsLastRowsGivesThoseOfTheReference)
{
    // The last layer goes on past the keys and values only for the rows
    // asked for; the next token still sees every position.
    const auto tokens = seeded(12, 8, 300);
    const auto next = seeded(1, 9, 300);
    const auto expected = reference->logits(tokens);
    const auto expectedNext = reference->logits(join(tokens, next));
    // Row t of the result is position 12 - rows + t: with 5 rows asked for, they are positions 7
    // to 11. Asking for all 12 is covered by the first test.
    for (const std::int64_t rows : { 1, 5, 11 }) {
        SCOPED_TRACE(rows);
        auto cache = decoder->cache(64);
        const auto logits = decoder->run(tokens, *cache, rows);
        ASSERT_EQ(logits.rows(), rows);
        for (std::int64_t t = 0; t < rows; ++t)
            expectRow(logits, t, expected[std::size_t(12 - rows + t)]);
        // The next token is position 12 and attends to all earlier ones, so this fails if a pass
        // that returned one row stored the keys and values of one position.
        expectRow(decoder->run(next, *cache, 1), 0, expectedNext[12]);
    }
}

TEST_F(DecoderTest, APrefixCopyContinuesTwoWaysWithoutDisturbingTheOther)
{
    const auto prefix = seeded(9, 2, 300);
    const auto left = seeded(5, 3, 300);
    const auto right = seeded(4, 4, 300);
    auto stored = decoder->cache(64);
    (void)decoder->run(prefix, *stored, 1);

    // Both copies are taken before either goes on, and they then write different tokens at the
    // same positions, 9 onwards. If they shared that storage, the second run would spoil the
    // first's positions.
    auto first = stored->copy();
    auto second = stored->copy();
    const auto a = decoder->run(left, *first, 5);
    const auto b = decoder->run(right, *second, 4);
    const auto expectedA = reference->logits(join(prefix, left));
    const auto expectedB = reference->logits(join(prefix, right));
    for (std::int64_t t = 0; t < 5; ++t)
        expectRow(a, t, expectedA[std::size_t(9 + t)]);
    for (std::int64_t t = 0; t < 4; ++t)
        expectRow(b, t, expectedB[std::size_t(9 + t)]);

    // The stored prefix itself goes on as if never copied.
    expectRow(decoder->run(std::span(right).first(1), *stored, 1), 0, expectedB[9]);
    // The stored prefix grew from 9 to 10 by its own run, while the first copy stands at 9 + 5 =
    // 14: lengths are kept per cache.
    EXPECT_EQ(stored->length(), 10);
    EXPECT_EQ(first->length(), 14);
}

TEST_F(DecoderTest, CopiesOfCopiesAndCopiesMadeAfterOthersAreGoneAgree)
{
    // A copy of a copy that went on holds both parts, also when cut back
    // into either; a cache made after another is gone may be given that
    // one's storage, whose old positions must never show through; a copy of
    // a copy of a copy of ... holds them all.
    const auto prefix = seeded(7, 20, 300);
    const auto middle = seeded(6, 21, 300);
    const auto then = seeded(3, 22, 300);
    auto stored = decoder->cache(64);
    (void)decoder->run(prefix, *stored, 1);
    const auto whole = join(prefix, middle);
    // The 13 positions are 7 of prefix and 6 of middle: 13 cuts nothing, 10 cuts inside middle, 7
    // exactly where the two meet, 4 inside the prefix, and 0 leaves an empty cache that must
    // behave as a new one.
    for (const std::int64_t cut : { 13, 10, 7, 4, 0 }) {
        auto first = stored->copy();
        (void)decoder->run(middle, *first, 1);
        auto second = first->copy();
        // The source goes away before its copy is used, so the copy must hold what it needs by
        // itself. It also frees a cache whose storage a later round may be given.
        first.reset();
        second->truncate(cut);
        const auto logits = decoder->run(then, *second, 3);
        const auto held = std::vector(whole.begin(), whole.begin() + cut);
        const auto expected = reference->logits(join(held, then));
        for (std::int64_t t = 0; t < 3; ++t)
            expectRow(logits, t, expected[std::size_t(cut + t)]);
    }

    auto chain = stored->copy();
    std::vector<std::int32_t> held = prefix;
    for (int link = 0; link < 6; ++link) {
        const auto more = seeded(2, 30 + link, 300);
        (void)decoder->run(more, *chain, 1);
        held = join(held, more);
        // The new copy is made before the assignment destroys the old cache, so each link outlives
        // the one it came from. After six links of 2 tokens the chain holds 7 + 12 = 19 positions,
        // and the rows checked below are 19 to 21.
        chain = chain->copy();
    }
    const auto logits = decoder->run(then, *chain, 3);
    const auto expected = reference->logits(join(held, then));
    for (std::int64_t t = 0; t < 3; ++t)
        expectRow(logits, t, expected[held.size() + std::size_t(t)]);
}

TEST_F(DecoderTest, ATruncatedPassContinuesAsIfOnlyItsAcceptedTokensHadRun)
{
    const auto prefix = seeded(6, 5, 300);
    const auto pass = seeded(25, 6, 300);
    const auto then = seeded(3, 7, 300);
    for (const std::int64_t k : { 0, 7, 24 }) {
        auto cache = decoder->cache(64);
        (void)decoder->run(prefix, *cache, 1);
        (void)decoder->run(pass, *cache, 25);
        // Keeps the 6 prefix positions and the first k + 1 tokens of the pass. For k = 0 that is 7
        // of 31 positions, for k = 7 it is 14, and for k = 24 all 31, where the truncation must
        // change nothing.
        cache->truncate(6 + k + 1);
        const auto logits = decoder->run(then, *cache, 3);
        const auto kept = std::vector<std::int32_t>(pass.begin(), pass.begin() + k + 1);
        const auto expected = reference->logits(join(join(prefix, kept), then));
        for (std::int64_t t = 0; t < 3; ++t)
            expectRow(logits, t, expected[std::size_t(6 + k + 1 + t)]);
    }
}

TEST_F(DecoderTest, ATruncationIntoASharedPrefixStillAgrees)
{
    const auto prefix = seeded(8, 8, 300);
    const auto then = seeded(4, 9, 300);
    auto stored = decoder->cache(64);
    (void)decoder->run(prefix, *stored, 1);
    auto copy = stored->copy();
    // Cuts below the 8 positions shared with the stored prefix. The copy then writes its own
    // positions 5 to 8, and the prefix's old 5 to 7 must no longer be seen by it.
    copy->truncate(5);
    const auto logits = decoder->run(then, *copy, 4);
    const auto expected = reference->logits(join(std::vector(prefix.begin(), prefix.begin() + 5), then));
    for (std::int64_t t = 0; t < 4; ++t)
        expectRow(logits, t, expected[std::size_t(5 + t)]);
}

TEST_F(DecoderTest, ARunPastTheCapacityThrowsAndLeavesTheCache)
{
    auto cache = decoder->cache(10);
    (void)decoder->run(seeded(8, 1, 300), *cache, 1);
    // 8 held and 3 more would make 11 in a cache of 10. The length must still be 8 afterwards, so
    // a caller can catch the exception and go on with the same cache.
    EXPECT_THROW((void)decoder->run(seeded(3, 2, 300), *cache, 1), std::length_error);
    EXPECT_EQ(cache->length(), 8);
    // Tokens run from 0 to 299 here, so 300 is the first one outside. One more position would fit,
    // so the refusal is about the token and not the capacity.
    EXPECT_THROW((void)decoder->run(std::vector<std::int32_t> { 300 }, *cache, 1), std::out_of_range);
    EXPECT_EQ(cache->length(), 8);
}

TEST_F(DecoderTest, APassOfDraftsGivesTheTokensOfSinglePassesAndOfTheReference)
{
    // Greedy decoding three ways: the reference, one token a pass, and
    // passes that verify drafts of up to 25 (here the greedy tokens
    // themselves, then continued from the last).
    const auto prompt = seeded(10, 12, 300);
    const std::size_t count = 40;
    std::vector<std::int32_t> expected = prompt;
    // The reference reruns the whole sequence for each new token. On a tie max_element takes the
    // first of the largest, so the lowest token wins.
    while (expected.size() < prompt.size() + count) {
        const auto logits = reference->logits(expected);
        const auto& last = logits.back();
        expected.push_back(std::int32_t(std::max_element(last.begin(), last.end()) - last.begin()));
    }

    auto single = decoder->cache(128);
    std::vector<std::int32_t> singly = prompt;
    auto logits = decoder->run(prompt, *single, 1);
    // The argmax of the last pass becomes the next token, which is then fed back alone. The span
    // is made after push_back, as growing the vector may move its storage.
    while (singly.size() < expected.size()) {
        singly.push_back(logits.argmax(0));
        logits = decoder->run(std::span(singly).last(1), *single, 1);
    }
    EXPECT_EQ(singly, expected);

    auto batched = decoder->cache(128);
    const auto first = decoder->run(prompt, *batched, 1);
    ASSERT_EQ(first.argmax(0), expected[prompt.size()]);
    std::size_t at = prompt.size();
    // The passes start at positions 10, 35 and 39 and feed tokens already known to be right. Row i
    // follows token at + i, so its argmax must be the token at at + i + 1; the last index used is
    // 40, well within the 50 tokens expected.
    for (const std::size_t pass : { 25u, 4u, 1u }) {
        const std::vector<std::int32_t> step(
            expected.begin() + std::ptrdiff_t(at), expected.begin() + std::ptrdiff_t(at + pass));
        const auto verified = decoder->run(step, *batched, std::int64_t(pass));
        const auto exact
            = reference->logits(std::vector(expected.begin(), expected.begin() + std::ptrdiff_t(at + pass)));
        for (std::size_t i = 0; i < pass; ++i) {
            EXPECT_EQ(verified.argmax(std::int64_t(i)), expected[at + i + 1]) << "pass of " << pass << ", row " << i;
            expectRow(verified, std::int64_t(i), exact[at + i]);
        }
        at += pass;
    }
}

TEST_F(DecoderTest, AnExpiredRunStopsBetweenLayersAndLeavesTheCache)
{
    const auto prefix = seeded(6, 13, 300);
    const auto then = seeded(5, 14, 300);
    auto cache = decoder->cache(64);
    (void)decoder->run(prefix, *cache, 1);
    int asked = 0;
    // The first question is answered with a stop, so the run must throw after asking once. The 5
    // tokens must not count as held: the length stays 6, and the same run is repeated below on the
    // same cache.
    EXPECT_THROW((void)decoder->runUntil(then, *cache, 5, [&] { return ++asked == 1; }), Interrupted);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cache->length(), 6);
    // Every layer but the first is preceded by a question, and the result by one.
    asked = 0;
    // This answer would stop the run at question layers + 1, so a finished run proves that no more
    // than one question per layer is asked, and the count below proves that none is left out.
    const auto logits = decoder->runUntil(then, *cache, 5, [&] { return ++asked > int(shape.layers); });
    EXPECT_EQ(asked, int(shape.layers));
    const auto expected = reference->logits(join(prefix, then));
    for (std::int64_t t = 0; t < 5; ++t)
        expectRow(logits, t, expected[std::size_t(6 + t)]);
}

TEST_F(DecoderTest, APassLeavesTheCallersFloatingPointModeAsItWas)
{
    // A pass counts subnormal values as zero on its own account only: the
    // caller's thread keeps its mode, after a finished and an interrupted
    // pass alike, and a subnormal product there stays subnormal.
    const unsigned before = _mm_getcsr();
    // The register value was read before any pass ran. It holds the sticky exception flags beside
    // the modes, so the equality below asks for both to be put back.
    auto cache = decoder->cache(64);
    (void)decoder->run(seeded(9, 17, 300), *cache, 1);
    EXPECT_EQ(_mm_getcsr(), before);
    EXPECT_THROW((void)decoder->runUntil(seeded(3, 18, 300), *cache, 1, [] { return true; }), Interrupted);
    EXPECT_EQ(_mm_getcsr(), before);
    // The product is 1e-40, below the smallest normal float of about 1.2e-38, and scaling it up
    // afterwards gives about 1e-20. With subnormals counted as zero the result would be 0. The
    // volatile keeps the compiler from working it out in advance.
    volatile float tiny = 1e-20f;
    EXPECT_GT(tiny * tiny * 1e10f * 1e10f, 0.0f);
}

TEST_F(DecoderTest, AKeptCacheGivesTheLogitsOfAFreshOneAndAnythingElseIsRefused)
{
    const auto prefix = seeded(11, 15, 300);
    const auto then = seeded(3, 16, 300);
    const QByteArray key(32, 'k');
    const QString path = QDir(folder.path()).filePath(QStringLiteral("prefix.kv"));
    auto fresh = decoder->cache(64);
    (void)decoder->run(prefix, *fresh, 1);
    ASSERT_TRUE(decoder->keep(*fresh, path, key));
    // Written under a temporary name and renamed: nothing else is left.
    EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("prefix.kv*") }, QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("prefix.kv") });

    // Loaded while fresh still holds just the 11 prefix tokens; both then go on with the same
    // tokens, one from memory and one through a copy of what was read back.
    auto kept = decoder->kept(path, key, 64);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->length(), 11);
    auto continued = kept->copy();
    const auto a = decoder->run(then, *fresh, 3);
    const auto b = decoder->run(then, *continued, 3);
    // Exact equality, with no tolerance: a cache read from the file must continue just as the one
    // it was written from.
    for (std::int64_t t = 0; t < 3; ++t) {
        const auto x = a.row(t);
        const auto y = b.row(t);
        ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin())) << "row " << t;
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The intact bytes are the base of each damaged variant below, so a case differs from an
    // accepted file in one respect.
    const QByteArray whole = file.readAll();
    file.close();
    struct Case {
        const char* name;
        QByteArray contents;
        QByteArray key;
    };
    QByteArray altered = whole;
    // Flips a single bit in the middle of the file. The length and the key stay right, so the
    // contents themselves have to be checked for this to be refused.
    altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 0x40);
    QByteArray reshaped = whole;
    reshaped[24] = char(reshaped[24] + 1); // the layer count
    const std::vector<Case> cases = {
        { "truncated", whole.first(whole.size() - 2), key },
        { "a byte altered", altered, key },
        { "another shape", reshaped, key },
        { "another key", whole, QByteArray(32, 'o') },
        { "a header alone", whole.first(128), key },
        { "empty", QByteArray(), key },
    };
    // Each case overwrites the same file and closes it before it is read, so the bytes are on disk
    // by then. A refusal is a null result and not an exception, for a missing file too.
    for (const Case& c : cases) {
        const QString damaged = QDir(folder.path()).filePath(QStringLiteral("damaged.kv"));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.contents);
        out.close();
        EXPECT_EQ(decoder->kept(damaged, c.key, 64), nullptr) << c.name;
    }
    EXPECT_EQ(decoder->kept(QDir(folder.path()).filePath(QStringLiteral("missing.kv")), key, 64), nullptr);
    // Too many positions for the capacity asked for.
    EXPECT_EQ(decoder->kept(path, key, 8), nullptr);

    // A model of another shape refuses the file.
    QTemporaryDir other;
    // Eight heads over four key-value heads is a valid shape, so the model opens normally. The key
    // passed is the right one, so the refusal can't come from the key.
    TinyShape wider = shape;
    wider.keyValueHeads = 4;
    wider.heads = 8;
    (void)veltrin::testing::writeTinyDecoder(other.path(), wider, 3);
    EXPECT_EQ(Decoder::open(other.path())->kept(path, key, 64), nullptr);

    // Keeping into a folder that does not exist writes nothing.
    EXPECT_FALSE(decoder->keep(*fresh, QDir(folder.path()).filePath(QStringLiteral("none/prefix.kv")), key));
}

TEST(DecoderFullWidth, LongPromptsGiveTheGreedyTokensOfThePlainPath)
{
    // The shipped model's width, heads, groups and vocabulary with 4 of its
    // 28 layers (random weights), after prompts as long as the formatting
    // prompts: each wide build (products of many positions on the matrix
    // unit where there is one, or in 16-bit fixed point where the processor
    // has the integer products; attention with the queries in lanes),
    // verifying drafts 25 and 4 at a time and then going on a token a pass,
    // gives the greedy tokens of the plain vector build run one token a
    // pass, and logits within a share of the largest of its (so every
    // ranking with a wider margin is the same; random weights make most
    // greedy tokens one token): 1e-4 where only the order of the fp32
    // additions differs, 1e-3 where the prompt's inputs were rounded to half
    // a step of 1/32767 of their group's largest, or a pass of one
    // position's to half a step of 1/32512.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const TinyShape shape = veltrin::testing::formattingShape(4);
    veltrin::testing::writeRandomDecoder(folder.path(), shape, 5);
    // A build the processor can't run comes back as null, so the plain side is AVX-512 where there
    // is one, else AVX2, else scalar.
    const Kernels* plainBuild = kernels(Isa::avx512);
    if (!plainBuild)
        plainBuild = kernels(Isa::avx2) ? kernels(Isa::avx2) : kernels(Isa::scalar);
    const auto plain = Decoder::open(folder.path(), *plainBuild);
    struct Build {
        const Kernels* kernels;
        double share;
    };
    // True where the default build rounds its inputs to fixed point or bytes, which calls for the
    // wider share of 1e-3. In that case the AVX-512 build is tested as well, at the narrow share,
    // if the processor has it.
    const bool rounds = kernels().fixedFrom > 0 || kernels().bytesOfOne;
    std::vector<Build> wide { { &kernels(), rounds ? 1e-3 : 1e-4 } };
    if (rounds && kernels(Isa::avx512))
        wide.push_back({ kernels(Isa::avx512), 1e-4 });

    for (const std::size_t length : { 914u, 230u }) {
        const auto prompt = seeded(length, std::uint32_t(length), std::int32_t(shape.vocabulary));
        // The passes below feed 25 + 4 + 1 + 1 + 1 = 32 tokens, and each row is compared with the
        // token after it, so the last index needed is 32 and 33 tokens are required.
        const std::size_t count = 33;
        std::vector<std::int32_t> expected;
        std::vector<std::vector<float>> plainRows;
        auto slow = plain->cache(std::int64_t(length + count));
        auto logits = plain->run(prompt, *slow, 1);
        // The row is stored before its argmax is taken, so plainRows[j] holds the logits that
        // chose expected[j]. The prompt and the 33 single passes fill the cache exactly to its
        // capacity of length + count.
        while (expected.size() < count) {
            plainRows.emplace_back(logits.row(0).begin(), logits.row(0).end());
            expected.push_back(logits.argmax(0));
            logits = plain->run(std::span(expected).last(1), *slow, 1);
        }

        for (const Build& build : wide) {
            const auto fast = Decoder::open(folder.path(), *build.kernels);
            const int isa = int(build.kernels->isa);
            auto cache = fast->cache(std::int64_t(length + count));
            const auto first = fast->run(prompt, *cache, 1);
            EXPECT_EQ(first.argmax(0), expected[0]) << length << " tokens, build " << isa;
            std::size_t at = 0;
            for (const std::size_t pass : { 25u, 4u, 1u, 1u, 1u }) {
                const std::vector<std::int32_t> drafts(
                    expected.begin() + std::ptrdiff_t(at), expected.begin() + std::ptrdiff_t(at + pass));
                // The drafts are the plain build's own tokens, so a wrong token in one row doesn't
                // lead the later rows astray: each is compared after the same history.
                const auto verified = fast->run(drafts, *cache, std::int64_t(pass));
                for (std::size_t i = 0; i < pass; ++i) {
                    EXPECT_EQ(verified.argmax(std::int64_t(i)), expected[at + i + 1])
                        << length << " tokens, build " << isa << ", pass of " << pass << ", row " << i;
                    const auto row = verified.row(std::int64_t(i));
                    // Row i follows the draft at + i, and the plain logits after that token are
                    // those that chose the next one, hence the + 1.
                    const auto& other = plainRows[at + i + 1];
                    double worst = 0, largest = 0;
                    for (std::size_t j = 0; j < other.size(); ++j) {
                        worst = std::max(worst, double(std::abs(row[j] - other[j])));
                        largest = std::max(largest, double(std::abs(other[j])));
                    }
                    // The bound scales with the row: where the largest plain logit is 20, a share
                    // of 1e-3 allows a difference of 0.02.
                    EXPECT_LT(worst, build.share * largest)
                        << length << " tokens, build " << isa << ", pass of " << pass << ", row " << i;
                }
                at += pass;
            }
        }
    }
}

TEST(DecoderTied, TheTiedEmbeddingServesAsTheHead)
{
    QTemporaryDir folder;
    TinyShape shape;
    // These settings must be made before the model is written, as the writer and the reference
    // both work from this shape. Together they cover what the fixture's default leaves out: no
    // separate head, no query and key norms, and 8-bit weights.
    shape.tied = true;
    shape.qkNorm = false;
    shape.bits = 8;
    const Reference reference(shape, veltrin::testing::writeTinyDecoder(folder.path(), shape, 11));
    auto decoder = Decoder::open(folder.path());
    const auto tokens = seeded(7, 3, 300);
    auto cache = decoder->cache(16);
    const auto logits = decoder->run(tokens, *cache, 7);
    const auto expected = reference.logits(tokens);
    for (std::int64_t t = 0; t < 7; ++t)
        expectRow(logits, t, expected[std::size_t(t)]);
}

TEST(DecoderFolder, RefusesWeightsThatDoNotFitTheConfig)
{
    struct Case {
        const char* name;
        std::function<void(TinyShape&)> configured;
        const char* reason;
    };
    // The weights are those of the default shape throughout; just the configuration changes. In
    // the misshapen case 96 is the feed-forward width on disk and 8 the words in a row: 64 weights
    // of 4 bits are 256 bits, or 8 words of 32.
    const std::vector<Case> cases = {
        { "a tensor missing", [](TinyShape& s) { s.layers = 3; }, "model.layers.2.input_layernorm.weight is missing" },
        { "a tensor misshapen", [](TinyShape& s) { s.mlp = 128; }, "has the shape [96, 8], not [128, 8]" },
        { "a layer unused", [](TinyShape& s) { s.layers = 1; }, "is not used by the decoder" },
        { "the head unused", [](TinyShape& s) { s.tied = true; }, "lm_head.biases is not used" },
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        (void)veltrin::testing::writeTinyDecoder(folder.path(), TinyShape {}, 1);
        TinyShape configured;
        c.configured(configured);
        QFile config(QDir(folder.path()).filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QByteArray::fromStdString(veltrin::testing::tinyConfig(configured)));
        // Closed before the folder is opened, so that the buffered configuration has reached the
        // file.
        config.close();
        // Opening without an exception is reported as a failure. An exception of another type
        // isn't caught here and fails the test through the framework.
        try {
            (void)Decoder::open(folder.path());
            ADD_FAILURE() << c.name << ": opened";
        } catch (const LoadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(DecoderConfig, RefusesWhatTheDecoderCannotRun)
{
    const std::string base = veltrin::testing::tinyConfig(TinyShape {});
    // Replaces the first match in a copy of the valid configuration, so each case breaks one
    // thing. If the text searched for is no longer there, the expectation names it, and replace
    // then throws, so a case can't pass by testing an unchanged configuration.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string text = base;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        std::string config;
        const char* reason;
    };
    // The reason is part of the message expected, which ties each refusal to its own check. The
    // last case adds an entry for a single tensor beside the general settings and gives it a
    // number, where false or an object is required.
    const std::vector<Case> cases = {
        { with("\"silu\"", "\"gelu\""), "silu" },
        { with("\"rope_scaling\":null", "\"rope_scaling\":{\"type\":\"yarn\"}"), "rope_scaling" },
        { with("\"attention_bias\":false", "\"attention_bias\":true"), "biases" },
        { with("\"bits\":4", "\"bits\":3"), "4 and 8 bits" },
        { with("\"group_size\":32", "\"group_size\":48"), "group size" },
        { with("\"num_key_value_heads\":2", "\"num_key_value_heads\":3"), "multiple of the key-value heads" },
        { with("\"head_dim\":24", "\"head_dim\":0"), "head_dim" },
        { with("\"hidden_size\":64", "\"hidden_size\":1e9"), "hidden_size" },
        { with("\"vocab_size\":300,", ""), "vocab_size" },
        { with("\"bits\":4}", "\"bits\":4,\"model.layers.0.mlp.up_proj\":7}"), "neither false nor an object" },
    };
    for (const auto& c : cases) {
        try {
            (void)platform::lm::DecoderConfig::parse(QByteArray::fromStdString(c.config));
            ADD_FAILURE() << c.config << ": accepted";
        } catch (const LoadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }

    // Covers the three ways a tensor gets its quantization: a tensor not named takes the general
    // 32 and 4, one with an object takes that object's values, and one set to false has none.
    const auto config = platform::lm::DecoderConfig::parse(QByteArray::fromStdString(with("\"bits\":4}",
        "\"bits\":4,\"lm_head\":false,\"model.layers.1.mlp.down_proj\":{\"group_size\":64,\"bits\":8}}")));
    EXPECT_EQ(config.headDim, 24);
    EXPECT_EQ(config.quantizationOf("model.layers.0.mlp.up_proj"), (Quantization { 32, 4 }));
    EXPECT_EQ(config.quantizationOf("model.layers.1.mlp.down_proj"), (Quantization { 64, 8 }));
    EXPECT_EQ(config.quantizationOf("lm_head"), std::nullopt);
}

TEST(QuantizedLinear, UnpacksLowestBitsFirstAndAppliesScaleAndBias)
{
    // Read from the low end, the eight 4-bit values are 0 to 7, so weight j has the value j and a
    // wrong order shows at once. The row runs from 0.5 * 0 - 1 = -1 to 0.5 * 7 - 1 = 2.5.
    const std::uint32_t word = 0x76543210;
    const std::uint16_t scale = c10::Half(0.5f).x;
    const std::uint16_t bias = c10::Half(-1.0f).x;
    const QuantizedLinear fourBits(&word, &scale, &bias, Dtype::f16, 1, 8, 8, 4);
    std::vector<float> row(8);
    fourBits.dequantizeRow(0, row.data());
    for (int j = 0; j < 8; ++j)
        EXPECT_FLOAT_EQ(row[std::size_t(j)], 0.5f * float(j) - 1.0f);

    // Bytes are also taken from the low end: 0x10, 0x32, 0x54 and 0x76 are 16, 50, 84 and 118,
    // which halve to 8, 25, 42 and 59. The second word gives 1, 0, 255 and 0; 255 becoming 127.5
    // shows that the values are unsigned.
    const std::uint32_t words[2] = { 0x76543210, 0x00ff0001 };
    const std::uint16_t bfScale = 0x3f00; // 0.5 in bfloat16
    const std::uint16_t bfBias = 0x0000;
    const QuantizedLinear eightBits(words, &bfScale, &bfBias, Dtype::bf16, 1, 8, 8, 8);
    eightBits.dequantizeRow(0, row.data());
    EXPECT_EQ(row, (std::vector<float> { 8, 25, 42, 59, 0.5, 0, 127.5, 0 }));

    // The product reads the same weights: x = ones sums the row.
    std::vector<float> x(8, 1.0f);
    float y = 0;
    fourBits.multiply(x.data(), 1, &y);
    // The values 0 to 7 sum to 28, and the bias of -1 counts once for each of the 8 weights, so
    // the product is 14 - 8 = 6.
    EXPECT_FLOAT_EQ(y, 0.5f * 28 - 8);
}

} // namespace
