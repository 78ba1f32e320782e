/*
 * Makes voices, tables and a small model that agree with each other, so that a tone put on a
 * channel is reported as that channel speaking. take() places each channel's tone in its own group
 * of 16 bands, the filters and the projection carry the band levels into the first 128 embed
 * values, and the diarizer compares the loudest band of each group. The rule exists twice, in
 * diarize() for tests without a model and in diarizerSource() for the written one, and both have
 * to change together.
 */
#include "speech/tests/SpeakerTesting.hpp"

#include "speech/SpeakerCache.hpp"
#include "speech/SpeakerFilter.hpp"
#include "speech/SpeakerMel.hpp"
#include "speech/Spectrum.hpp"
#include "speech/tests/NpyFiles.hpp"
#include "tests/support/TestModels.hpp"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin::testing {

namespace {

constexpr int bands = SpeakerMel::bands;
constexpr int width = SpeakerCache::width;
constexpr int groups = SpeakerFilter::channels;
constexpr int groupBands = bands / groups;
constexpr int edge = 256; // samples kept quiet inside a voice's rows

// Band b of bin k: 1 when k / 2 == b; bands × bins.
std::vector<float> melFilters()
{
    std::vector<float> filters(std::size_t(bands * Spectrum::bins), 0.0f);
    // Each band adds up two neighbouring bins: bins 6 and 7 go to band 3. Bins from 256 on belong
    // to no band.
    for (int k = 0; k < 2 * bands; ++k)
        filters[std::size_t((k / 2) * Spectrum::bins + k)] = 1.0f;
    return filters;
}

// Output × input: embed value b < 128 is the mean of band b over 8 frames.
std::vector<float> projection()
{
    // Embed values from 128 on keep their zero weights, and the diarizer does not read them.
    std::vector<float> matrix(std::size_t(width * 8 * bands), 0.0f);
    for (int b = 0; b < bands; ++b) {
        for (int frame = 0; frame < 8; ++frame)
            matrix[std::size_t(b * 8 * bands + frame * bands + b)] = 1.0f / 8;
    }
    return matrix;
}

// Parentheses matter here: braces would make a vector of two values instead of `width` copies of
// -16.
const std::vector<float> silence(width, -16.0f);

QString diarizerSource()
{
    QString source;
    // A separate function for each input length; the names t64, t128 and t192 and their shapes
    // have to match diarizerDescription(). The mask sets the probabilities of unused rows to zero.
    for (const int length : { 64, 128, 192 }) {
        source += QStringLiteral(R"(
def t%1(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    packed = x["packed"].float()
    grouped = packed[:, :, 0:128].reshape(1, %1, 8, 16)
    loudest = torch.amax(grouped, 3)
    centred = loudest - loudest.mean(2, keepdim=True)
    return {"probs": torch.sigmoid(centred - 6.0) * x["mask"].float().unsqueeze(2)}
)")
                      .arg(length);
    }
    return source;
}

QByteArray diarizerDescription()
{
    QByteArray functions;
    for (const int length : { 64, 128, 192 }) {
        if (!functions.isEmpty())
            functions += ',';
        functions += QStringLiteral(R"({"name": "t%1",
            "inputs": [{"name": "packed", "type": "float16", "shape": [1, %1, 512]},
                       {"name": "mask", "type": "float16", "shape": [1, %1]}],
            "outputs": [{"name": "probs", "type": "float16", "shape": [1, %1, 8]}]})")
                         .arg(length)
                         .toUtf8();
    }
    return "{\"functions\": [" + functions + "]}";
}

} // namespace

std::vector<float> take(int rows, std::initializer_list<Voiced> voices)
{
    std::vector<float> samples(std::size_t(rows) * SpeakerFilter::frame, 0.0f);
    for (const Voiced& voice : voices) {
        // The quiet edges keep a tone away from the rows beside it: a voice on rows 0 to 22 sounds
        // from sample 256 up to 29184, not 29440.
        const std::size_t from = std::size_t(voice.first) * SpeakerFilter::frame + edge;
        const std::size_t to = std::size_t(voice.end) * SpeakerFilter::frame - edge;
        double phase = 0;
        for (std::size_t n = from; n < to && n < samples.size(); ++n) {
            // Two pitches, 100 ms each, without a jump between them.
            const double hertz = 1000.0 * voice.channel + ((n / 1600) % 2 == 0 ? 400.0 : 600.0);
            // Added, not assigned, so voices that overlap are mixed.
            samples[n] += 0.1f * float(std::sin(phase));
            // The phase is carried from sample to sample, so a change of pitch continues the wave
            // where it was. A jump would spread energy into the bands of other channels.
            phase = std::fmod(phase + 2 * std::numbers::pi * hertz / 16000, 2 * std::numbers::pi);
        }
    }
    return samples;
}

SpeakerTables speakerTables()
{
    // The tables in memory are input × output, the transpose of what writeSpeakerModel() stores in
    // the files.
    return { transposed(melFilters(), bands, Spectrum::bins), transposed(projection(), width, 8 * bands), silence };
}

std::vector<float> diarize(std::span<const float> embeds, int rows)
{
    std::vector<float> probabilities(std::size_t(rows) * groups);
    for (int row = 0; row < rows; ++row) {
        const float* embed = embeds.data() + std::ptrdiff_t(row) * width;
        std::array<float, groups> loudest;
        for (int group = 0; group < groups; ++group)
            loudest[std::size_t(group)]
                = *std::max_element(embed + group * groupBands, embed + (group + 1) * groupBands);
        float mean = 0;
        for (const float value : loudest)
            mean += value / groups;
        // Subtracting the mean makes the result depend on how far a group stands out. With seven
        // groups at -16 and one at -4, the mean is -14.5 and the loud group gets sigmoid(4.5),
        // about 0.99. Eight equal groups each get sigmoid(-6), about 0.002, so silence has no
        // speaker.
        for (int group = 0; group < groups; ++group)
            probabilities[std::size_t(row * groups + group)]
                = 1.0f / (1.0f + std::exp(-(loudest[std::size_t(group)] - mean - 6.0f)));
    }
    return probabilities;
}

void writeSpeakerModel(const QString& folder)
{
    QDir().mkpath(folder);
    writeCompiled(folder + QStringLiteral("/Diarizer.mlmodelc"),
        { .source = diarizerSource(), .parameters = {}, .submodules = {}, .description = diarizerDescription() });
    // Averaging the squares over the frames gives 80 values whatever the length of the input,
    // which may be 32 to 3000 frames.
    writeCompiled(folder + QStringLiteral("/Embedder.mlmodelc"),
        { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    feats = x["feats"]
    spread = (feats * feats).mean(1)
    return {"embs": spread * spread}
)"),
            .parameters = {},
            .submodules = {},
            .description = R"({"functions": [{"inputs": [{"name": "feats", "type": "float32",
                                                        "shape": [1, {"min": 32, "max": 3000}, 80]}],
                                            "outputs": [{"name": "embs", "type": "float32", "shape": [1, 80]}]}]})" });
    writeFile(folder + QStringLiteral("/mel_filters.npy"), npy(melFilters()));
    writeFile(folder + QStringLiteral("/projection.npy"), npy(projection()));
    writeFile(folder + QStringLiteral("/silence.npy"), npy(silence));
}

} // namespace veltrin::testing
