/*
 * Turns a frame into a fixed-size model input, runs the model and turns its raw numbers back into
 * one face in pixels. The path through find is sample, predict, suppress and then the inverse of
 * the padding that sample applied. The anchor table is built once at construction, and its order
 * has to match the order of the model's outputs, because they are paired by index alone. Failures
 * along the way end in an empty result rather than an exception.
 */
#include "lipreading/Blaze.hpp"

#include "lipreading/Sampling.hpp"
#include "platform/core/Bundle.hpp"

#include <QDir>

#include <cmath>

namespace veltrin {

namespace {

const QString frameFeature = QStringLiteral("frame");

// A square's side within which every sampling position stays far inside 64-bit integers.
constexpr qint64 largestSide = qint64(1) << 31;

// Logistic function, with the far ends answered directly. A logit of 0 gives 0.5, the lowest score
// that suppress keeps. A NaN passes both comparisons and comes out as NaN, which suppress rejects.
float score(float logit)
{
    if (logit > 100)
        return 1;
    if (logit <= -100)
        return 0;
    return 1 / (1 + std::exp(-logit));
}

struct Candidate {
    float score;
    Blaze::Unit unit;
};

float area(const std::array<float, 4>& box)
{
    return (box[2] - box[0]) * (box[3] - box[1]);
}

} // namespace

std::optional<Blaze> Blaze::load()
{
    const platform::Bundle bundle = platform::Bundle::main();
    if (bundle.path().isEmpty())
        return std::nullopt;
    const QString folder = bundle.resources() + QStringLiteral("/BlazeFace.mlmodelc");
    if (!QDir(folder).exists())
        return std::nullopt;
    try {
        return Blaze(platform::Model::load(folder, platform::ComputeUnits::cpuOnly));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Blaze::Blaze(platform::Model model)
    : m_model(std::move(model))
    , m_anchors(anchors())
{
}

std::vector<Blaze::Anchor> Blaze::anchors()
{
    // Runs of layers that share a stride: {stride, layers}.
    constexpr std::array<std::array<int, 2>, 2> runs { { { 8, 1 }, { 16, 3 } } };
    std::vector<Anchor> table;
    table.reserve(anchorCount);
    for (const auto& [stride, layers] : runs) {
        // Rounded up, this gives 16 cells per side for stride 8 and 8 for stride 16: 16 · 16 · 2 =
        // 512 and 8 · 8 · 6 = 384 anchors, 896 together.
        const int cells = (inputSide + stride - 1) / stride;
        for (int y = 0; y < cells; ++y) {
            for (int x = 0; x < cells; ++x) {
                const Anchor centre { (float(x) + 0.5F) / float(cells), (float(y) + 0.5F) / float(cells) };
                // Layers of one run are interleaved: a stride 16 cell contributes its six equal
                // centres in a row before the next cell follows. Listing layer after layer would
                // pair anchors with the wrong outputs.
                table.insert(table.end(), std::size_t(2 * layers), centre);
            }
        }
    }
    return table;
}

void Blaze::sample(
    const platform::BgraFrame& frame, const std::optional<MouthCrop::Square>& within, std::span<std::uint8_t> input)
{
    const sampling::Searched region = within
        ? sampling::Searched { within->left, within->top, within->side, within->side }
        : sampling::Searched { 0, 0, frame.width(), frame.height() };
    // The longer side fills the input and the shorter one is centred. For 640 × 480, m is 640,
    // scale 5 and oy −80, so rows 16 to 111 hit the picture and the 16 rows above and below are
    // padding. find undoes exactly this mapping, so the two must change together.
    const qint64 m = std::max(region.width, region.height);
    const double scale = double(m) / inputSide;
    const double ox = double(region.width - m) / 2;
    const double oy = double(region.height - m) / 2;
    std::uint8_t* out = input.data();
    for (int r = 0; r < inputSide; ++r) {
        const double y = oy + scale * r;
        for (int c = 0; c < inputSide; ++c) {
            const std::array<double, 3> values = sampling::bilinear(frame, region, ox + scale * c, y);
            for (const double value : values)
                *out++ = std::uint8_t(std::lround(value));
            *out++ = 255;
        }
    }
}

std::optional<Blaze::Unit> Blaze::suppress(
    std::span<const Anchor> anchors, std::span<const float> regressors, std::span<const float> classificators)
{
    constexpr float step = 1.0F / inputSide;
    std::vector<Candidate> candidates;
    for (std::size_t n = 0; n < anchors.size(); ++n) {
        const float s = score(classificators[n]);
        // Written as a negation so that a NaN score is skipped too.
        if (!(s >= 0.5F))
            continue;
        const float* r = regressors.data() + n * regressorsPerAnchor;
        const auto [ax, ay] = anchors[n];
        // Regressions are in input pixels and anchors in unit coordinates, hence the step of
        // 1/128. An anchor at 0.03125 with an offset of 8 gives a centre at 0.03125 + 0.0625 =
        // 0.09375.
        const float cx = ax + r[0] * step;
        const float cy = ay + r[1] * step;
        const float w = r[2] * step;
        const float h = r[3] * step;
        Candidate candidate { s, { { cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2 }, {} } };
        // Marks follow the four box values as pairs, so k = 5 reads r[14] and r[15], the last of
        // the anchor's 16 values.
        for (std::size_t k = 0; k < 6; ++k)
            candidate.unit.marks[k] = { ax + r[4 + 2 * k] * step, ay + r[5 + 2 * k] * step };
        candidates.push_back(candidate);
    }
    if (candidates.empty())
        return std::nullopt;
    // The pointer stays valid because the candidates no longer grow. On equal scores the earlier
    // anchor wins.
    const Candidate* top = &candidates.front();
    for (const Candidate& candidate : candidates) {
        if (candidate.score > top->score)
            top = &candidate;
    }
    const std::array<float, 4>& best = top->unit.box;
    float weights = 0;
    Unit merged {};
    for (const Candidate& candidate : candidates) {
        const std::array<float, 4>& box = candidate.unit.box;
        const float width = std::min(best[2], box[2]) - std::max(best[0], box[0]);
        const float height = std::min(best[3], box[3]) - std::max(best[1], box[1]);
        if (!(width > 0 && height > 0))
            continue;
        const float inter = width * height;
        // Two equal boxes shifted by half their width share 0.5 of a union of 1.5, an IoU of 0.33,
        // and are merged. The negated test also drops a NaN ratio.
        if (!(inter / (area(best) + area(box) - inter) > 0.3F))
            continue;
        // The best box passes its own overlap test and so takes part in the mean. Scores 0.9 and
        // 0.6 with left edges 0.20 and 0.25 give (0.18 + 0.15) / 1.5 = 0.22.
        weights += candidate.score;
        for (std::size_t i = 0; i < 4; ++i)
            merged.box[i] += candidate.score * box[i];
        for (std::size_t k = 0; k < 6; ++k) {
            merged.marks[k][0] += candidate.score * candidate.unit.marks[k][0];
            merged.marks[k][1] += candidate.score * candidate.unit.marks[k][1];
        }
    }
    // An empty top box overlaps nothing, not even itself.
    if (!(weights > 0))
        return std::nullopt;
    for (float& value : merged.box)
        value /= weights;
    for (auto& mark : merged.marks) {
        mark[0] /= weights;
        mark[1] /= weights;
    }
    const auto finite = [](float value) { return std::isfinite(value); };
    if (!std::all_of(merged.box.begin(), merged.box.end(), finite))
        return std::nullopt;
    for (const auto& mark : merged.marks) {
        if (!finite(mark[0]) || !finite(mark[1]))
            return std::nullopt;
    }
    return merged;
}

std::optional<Blaze::Face> Blaze::find(const platform::BgraFrame& frame, const std::optional<MouthCrop::Square>& within)
{
    // Rejects an empty square and coordinates too large for the sampling arithmetic before
    // anything is allocated or read.
    if (within
        && (within->side < 1 || within->side >= largestSide || std::abs(within->left) >= largestSide
            || std::abs(within->top) >= largestSide))
        return std::nullopt;
    // The buffer survives a failed prediction, and the next call overwrites it completely, so no
    // pixels of an earlier frame remain.
    if (!m_input)
        m_input = platform::Features { { frameFeature,
            platform::MLArray::bytes(
                { 1, inputSide, inputSide, 4 }, std::vector<std::uint8_t>(std::size_t(inputSide * inputSide * 4))) } };
    sample(frame, within, m_input->at(frameFeature).writableBytes());
    platform::Features outputs;
    try {
        outputs = m_model.predict(*m_input);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto regressors = outputs.find(QStringLiteral("regressors"));
    const auto classificators = outputs.find(QStringLiteral("classificators"));
    if (regressors == outputs.end() || classificators == outputs.end())
        return std::nullopt;
    const std::vector<float>& boxes = regressors->second.floats();
    const std::vector<float>& scores = classificators->second.floats();
    // suppress indexes both arrays by anchor without checking bounds, so their sizes, 14336 and
    // 896, have to be verified first.
    if (boxes.size() != std::size_t(anchorCount * regressorsPerAnchor) || scores.size() != std::size_t(anchorCount))
        return std::nullopt;
    const std::optional<Unit> unit = suppress(m_anchors, boxes, scores);
    if (!unit)
        return std::nullopt;
    const double width = within ? double(within->side) : frame.width();
    const double height = within ? double(within->side) : frame.height();
    const double m = std::max(width, height);
    // Takes the padding off again: for 640 × 480, a y of 0.5 becomes 320 − 80 = 240, the middle of
    // the frame. For a search square both offsets are 0.
    const auto x = [&](float value) { return m * value - (m - width) / 2; };
    const auto y = [&](float value) { return m * value - (m - height) / 2; };
    Face face;
    face.box = QRectF(QPointF(x(unit->box[0]), y(unit->box[1])), QPointF(x(unit->box[2]), y(unit->box[3])));
    for (std::size_t k = 0; k < 6; ++k)
        face.marks[k] = QPointF(x(unit->marks[k][0]), y(unit->marks[k][1]));
    return face;
}

} // namespace veltrin
