/*
 * Tests the streaming reader from outside, through the text it returns for scripted model folders.
 * Each test sets up a folder, opens a reader on it, feeds noise with hear() and compares
 * settled(), the text so far, or read(), which ends the take. In that text "p" tokens show the
 * prompt and "c" tokens the cache length of a step, so skipped, repeated or reset steps become
 * visible. Folder fields have to be set before the reader is opened, since opening writes the
 * folder. Further tests cover the metadata's limits, outputs that do not fit, and the whole path
 * from captured audio.
 */
#include "speech/Nemotron.hpp"

#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/NemotronMel.hpp"
#include "speech/tests/NemotronFolder.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

#include <functional>
#include <random>

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using veltrin::Nemotron;
using veltrin::NemotronError;
using veltrin::NemotronMel;
using veltrin::platform::ComputeUnits;
using veltrin::platform::MLError;
using veltrin::testing::NemotronFolder;

namespace {

// Has to follow the default of NemotronFolder::chunk: 4 hops of 160 samples are 640. A test that
// changes the folder's chunk cannot count with it.
constexpr std::size_t chunk = 4 * 160; // S of the default folder

// The sample values do not show in the scripted text unless the folder has `expectedMel`;
// elsewhere only the count matters.
std::vector<float> noise(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = sample(random);
    return samples;
}

// Gives each test a temporary directory for its folders. Readers are locals of the tests, so they
// are gone before the fixture removes the directory.
class NemotronReader : public ::testing::Test {
protected:
    Nemotron open(const NemotronFolder& folder = {})
    {
        // The counter gives each reader a folder of its own, so that a test can open several in a
        // loop without one writing over another's files.
        const QString path = directory.filePath(QStringLiteral("nemotron-%1").arg(++made));
        folder.write(path);
        return Nemotron(path, QStringLiteral("audio/nemotron-v1"), ComputeUnits::cpuOnly);
    }

    QTemporaryDir directory;
    int made = 0;
};

TEST_F(NemotronReader, aTakeWithoutAudioStepsNothing)
{
    Nemotron reader = open();
    // Ending an empty take must not run the flushing step either, which would show here as " p5
    // c1".
    EXPECT_EQ(reader.read(), QString());
    EXPECT_EQ(reader.model(), QStringLiteral("audio/nemotron-v1"));
}

// Prompt 5 ("auto") at frame 0 of every chunk, the chunk's count at frame 1.
TEST_F(NemotronReader, stepsEveryCompleteChunkThenPadsAndFlushes)
{
    // `afterHearing` is the text before the take ends, from complete chunks alone; `text` adds the
    // padded rest, if there is one, and the flush. With 641 samples, hear() steps c1, the one
    // sample left is padded to c2, and the flush gives c3. With exactly 640 nothing is left to
    // pad, so the flush is c2.
    struct Case {
        std::size_t samples;
        QString afterHearing;
        QString text;
    };
    for (const Case& c : {
             Case { 1, QString(), QStringLiteral(" p5 c1 p5 c2") },
             Case { chunk - 1, QString(), QStringLiteral(" p5 c1 p5 c2") },
             Case { chunk, QStringLiteral(" p5 c1"), QStringLiteral(" p5 c1 p5 c2") },
             Case { chunk + 1, QStringLiteral(" p5 c1"), QStringLiteral(" p5 c1 p5 c2 p5 c3") },
             Case { 2 * chunk, QStringLiteral(" p5 c1 p5 c2"), QStringLiteral(" p5 c1 p5 c2 p5 c3") },
         }) {
        // A new reader for each case, so that the count starts at c1 again.
        Nemotron reader = open();
        reader.hear(noise(c.samples, 1));
        EXPECT_EQ(reader.settled(), c.afterHearing) << c.samples << " samples";
        EXPECT_EQ(reader.read(), c.text) << c.samples << " samples";
    }
}

TEST_F(NemotronReader, buffersOfAnySizeMakeTheSameChunks)
{
    Nemotron reader = open();
    const std::vector<float> samples = noise(3 * chunk + 5, 2);
    // The 1925 samples go in as 25 buffers of 77. As 640 is no multiple of 77, chunk ends fall
    // inside buffers, and the reader has to carry samples over.
    for (std::size_t at = 0; at < samples.size(); at += 77)
        reader.hear(std::span(samples).subspan(at, std::min<std::size_t>(77, samples.size() - at)));
    // Three whole chunks, the 5 samples left padded to a fourth, and the flush.
    EXPECT_EQ(reader.read(), QStringLiteral(" p5 c1 p5 c2 p5 c3 p5 c4 p5 c5"));
}

TEST_F(NemotronReader, cachesRunOnAcrossChunksUntilForgotten)
{
    Nemotron reader = open();
    reader.hear(noise(2 * chunk, 3));
    // Both chunks are stepped by now, so their text, their caches and the token last emitted all
    // have to go.
    reader.forget();
    EXPECT_EQ(reader.settled(), QString());
    EXPECT_EQ(reader.read(), QString()) << "forgetting drops the received audio too";
    reader.hear(noise(chunk, 3));
    // The count is back at c1; with the old caches this chunk would be c3.
    EXPECT_EQ(reader.read(), QStringLiteral(" p5 c1 p5 c2"));
}

TEST_F(NemotronReader, atMostTenTokensComeOfOneFrame)
{
    Nemotron reader = open();
    // This code has id 9, the frame value at which the joint never answers with the blank, so only
    // the reader's own limit ends the frame.
    reader.prompt(QStringLiteral("xx-cap"));
    reader.hear(noise(chunk, 4));
    // The limit ends one frame and not the step: the second frame is still read and gives c1.
    EXPECT_EQ(reader.settled(), QStringLiteral(" z").repeated(10) + QStringLiteral(" c1"));
}

TEST_F(NemotronReader, choosesThePromptFromItsTable)
{
    // `token` is what the first frame shows for the id chosen. A listed code wins, then "auto",
    // then the default prompt, which is 7 in the folder. Codes are compared with their case, so
    // "ja-jp" does not serve "ja-JP".
    struct Case {
        const char* name;
        QByteArray prompts;
        std::optional<QString> code;
        QString token;
    };
    for (const Case& c :
        {
            Case { "a listed code", R"({"auto": 5, "ja-JP": 3})", QStringLiteral("ja-JP"), QStringLiteral("p3") },
            Case { "none, with auto", R"({"auto": 5, "ja-JP": 3})", std::nullopt, QStringLiteral("p5") },
            Case { "an unlisted code, with auto", R"({"auto": 5})", QStringLiteral("de-DE"), QStringLiteral("p5") },
            Case { "none, without auto", R"({"ja-JP": 3})", std::nullopt, QStringLiteral("p7") },
            Case { "an unlisted code, without auto", R"({"ja-JP": 3})", QStringLiteral("de-DE"), QStringLiteral("p7") },
            Case { "codes as written", R"({"ja-jp": 3})", QStringLiteral("ja-JP"), QStringLiteral("p7") },
        }) {
        NemotronFolder folder;
        folder.prompts = c.prompts;
        Nemotron reader = open(folder);
        reader.prompt(c.code);
        reader.hear(noise(chunk, 5));
        EXPECT_EQ(reader.settled(), QStringLiteral(" %1 c1").arg(c.token)) << c.name;
        // A second take without another prompt() call shows that the choice outlives forget().
        reader.forget();
        reader.hear(noise(chunk, 5));
        EXPECT_EQ(reader.settled(), QStringLiteral(" %1 c1").arg(c.token)) << c.name << ": forgetting keeps the prompt";
    }
}

TEST_F(NemotronReader, learningChangesNothing)
{
    Nemotron reader = open();
    // Both words are in the folder's vocabulary, so a reader that favoured learned words could
    // show them in place of p5 or c1.
    reader.learn({ QStringLiteral("c2"), QStringLiteral("p3") });
    reader.hear(noise(chunk, 6));
    EXPECT_EQ(reader.read(), QStringLiteral(" p5 c1 p5 c2"));
}

// Works out the mel input of each step independently and lets the encoder compare. A difference
// would turn that chunk's "c" token into "X", so the text at the end proves all four inputs.
TEST_F(NemotronReader, eachChunkBeginsWithThePreviousChunksLastFrames)
{
    NemotronFolder folder;
    const std::vector<float> samples = noise(3 * chunk, 7);
    const auto p = std::size_t(folder.pre), c = std::size_t(folder.chunk);
    NemotronMel mel;
    // The first chunk has no predecessor and begins with P frames of zeros.
    std::vector<float> tail(128 * p, 0.0f);
    auto expect = [&](std::span<const float> audio) {
        const std::vector<float> features = mel(audio);
        // A chunk of C hops has C + 1 frames, 5 here. Frames 0 to 3 enter the input after the
        // tail, and frames 3 and 4 become the next tail, so frame 3 is given to the encoder twice.
        const std::size_t frames = c + 1;
        std::vector<float> input(128 * (p + c));
        for (std::size_t b = 0; b < 128; ++b) {
            // The tail is read before the last copy of this loop overwrites it for the next chunk;
            // the order of the three copies matters.
            std::copy_n(tail.begin() + std::ptrdiff_t(b * p), p, input.begin() + std::ptrdiff_t(b * (p + c)));
            std::copy_n(
                features.begin() + std::ptrdiff_t(b * frames), c, input.begin() + std::ptrdiff_t(b * (p + c) + p));
            // The extra frame F − 1 is the tail's last.
            std::copy_n(
                features.begin() + std::ptrdiff_t(b * frames + frames - p), p, tail.begin() + std::ptrdiff_t(b * p));
        }
        folder.expectedMel.push_back(std::move(input));
    };
    for (std::size_t k = 0; k < 3; ++k)
        expect(std::span(samples).subspan(k * chunk, chunk));
    // The flush is a chunk of silence, but its input still begins with the third chunk's last
    // frames. No padded chunk comes before it, as the samples fill three chunks exactly.
    expect(std::vector<float>(chunk, 0.0f));

    // Opened only now, because opening writes `expectedMel` into the encoder.
    Nemotron reader = open(folder);
    reader.hear(samples);
    EXPECT_EQ(reader.read(), QStringLiteral(" p5 c1 p5 c2 p5 c3 p5 c4"));
}

TEST_F(NemotronReader, aFailingStepDropsItsChunkAndKeepsTheTextSoFar)
{
    NemotronFolder folder;
    // The value 12 is 10 + cache length 2. The encoder has run and the first frame has given its
    // p5 before the joint fails.
    folder.failAt = 12; // the second chunk's second frame
    Nemotron reader = open(folder);
    EXPECT_THROW(reader.hear(noise(2 * chunk + 3, 8)), MLError);
    // What the failed chunk gave before the failure stays in the text.
    EXPECT_EQ(reader.settled(), QStringLiteral(" p5 c1 p5"));
    // The failed chunk is not stepped again (its p5 stays the last token); the three samples left are.
    EXPECT_EQ(reader.read(), QStringLiteral(" p5 c1 p5 c3 p5 c4"));
}

TEST_F(NemotronReader, warmsUpOnTheDeclaredInputsAndNotesWhenItRan)
{
    veltrin::testing::FakeClock clock;
    // Set before the reader is opened, since the reader notes the time at opening as well.
    const veltrin::testing::UseFakeClock using_(clock);
    Nemotron reader = open();
    EXPECT_EQ(reader.ran(), veltrin::testing::FakeClock::start);
    clock.advance(std::chrono::seconds(6));
    reader.warm();
    EXPECT_EQ(reader.ran(), veltrin::testing::FakeClock::start + std::chrono::seconds(6));
    EXPECT_EQ(reader.settled(), QString());
    clock.advance(std::chrono::seconds(1));
    reader.hear(noise(chunk, 9));
    EXPECT_EQ(reader.ran(), veltrin::testing::FakeClock::start + std::chrono::seconds(7));
    // A warm-up that kept its caches or its last token would change the count or swallow the first
    // p5.
    EXPECT_EQ(reader.read(), QStringLiteral(" p5 c1 p5 c2")) << "warming leaves the caches alone";
}

TEST_F(NemotronReader, readsMetadataInSnakeOrCamelCase)
{
    // The values are the folder's defaults, and only the spelling of the keys changes, so both
    // rounds have to give equal metadata and equal text.
    for (const bool camel : { false, true }) {
        NemotronFolder folder;
        folder.camelCase = camel;
        const Nemotron::Metadata meta = Nemotron::Metadata::read(folder.metadata());
        EXPECT_EQ(meta.chunkMelFrames, 4);
        EXPECT_EQ(meta.preEncodeCache, 2);
        EXPECT_EQ(meta.totalMelFrames, 7);
        EXPECT_EQ(meta.encoderDim, 4);
        EXPECT_EQ(meta.decoderLayers, 1);
        EXPECT_EQ(meta.decoderHidden, 3);
        EXPECT_EQ(meta.defaultPromptId, 7);
        EXPECT_THAT(meta.cacheTimeShape, ::testing::ElementsAre(1, 3, 2));
        EXPECT_EQ(meta.promptDictionary.at(QStringLiteral("ja-JP")), 3);
        Nemotron reader = open(folder);
        reader.hear(noise(chunk, 10));
        EXPECT_EQ(reader.read(), QStringLiteral(" p5 c1 p5 c2")) << (camel ? "camel case" : "snake case");
    }
}

TEST(NemotronMetadata, refusesWhatTheStepsCannotServe)
{
    // Each case changes one thing in a folder that would otherwise be accepted, so the name tells
    // which rule refuses it.
    struct Case {
        const char* name;
        std::function<void(NemotronFolder&)> change;
        QByteArray edit; // replaces the whole text when set
    };
    const std::vector<Case> cases {
        { "no chunk", [](NemotronFolder& f) { f.chunk = 0; }, {} },
        { "a negative chunk", [](NemotronFolder& f) { f.chunk = -4; }, {} },
        { "a negative pre-encode cache", [](NemotronFolder& f) { f.pre = -1; }, {} },
        { "a pre-encode cache beyond the chunk's frames",
            [](NemotronFolder& f) {
                // A chunk of 4 hops has only 5 frames to hand on, so 6 cannot be kept. The total
                // is raised above P + C = 10 so that the rule on too few mel frames is not the one
                // that refuses.
                f.pre = 6;
                f.total = 20;
            },
            {} },
        { "too few mel frames", [](NemotronFolder& f) { f.total = 5; }, {} },
        { "no decoder width", [](NemotronFolder& f) { f.hidden = 0; }, {} },
        { "no decoder layers", [](NemotronFolder& f) { f.layers = 0; }, {} },
        { "no encoder width", [](NemotronFolder& f) { f.dim = 0; }, {} },
        { "an empty cache dimension",
            [](NemotronFolder& f) {
                // A single zero would make the whole cache empty.
                f.cacheChannel = { 1, 0, 3 };
            },
            {} },
        { "a negative cache dimension",
            [](NemotronFolder& f) {
                f.cacheTime = { 1, -3, 2 };
            },
            {} },
        { "a cache of gigabytes",
            [](NemotronFolder& f) {
                f.cacheChannel = { 1, 24, 70, 65536 };
            },
            {} },
        { "a cache whose product overflows",
            [](NemotronFolder& f) {
                // The product is 2^80, which comes to 0 modulo 2^64, so a limit applied to the
                // wrapped product would let it pass.
                f.cacheTime = { 1 << 20, 1 << 20, 1 << 20, 1 << 20 };
            },
            {} },
        { "a prompt beyond 32 bits", [](NemotronFolder& f) { f.prompts = R"({"auto": 2147483648})"; }, {} },
        { "a default prompt beyond 32 bits", [](NemotronFolder& f) { f.defaultPrompt = -2147483649; }, {} },
        { "a prompt that is no integer", [](NemotronFolder& f) { f.prompts = R"({"auto": "5"})"; }, {} },
        { "not JSON", {}, "{chunk_mel_frames: 4}" },
        { "not an object", {}, "[4]" },
    };
    for (const Case& c : cases) {
        NemotronFolder folder;
        // The cases that replace the whole text have no change, and calling an empty std::function
        // would throw an error of its own.
        if (c.change)
            c.change(folder);
        EXPECT_THROW((void)Nemotron::Metadata::read(c.edit.isEmpty() ? folder.metadata() : c.edit), NemotronError)
            << c.name;
    }
    const QByteArray good = NemotronFolder().metadata();
    for (const char* key : { "chunk_mel_frames", "blank_idx", "cache_time_shape", "prompt_dictionary" }) {
        QByteArray missing = good;
        // Renaming the key takes the field away and leaves the text valid JSON, so the refusal is
        // for the missing field.
        missing.replace(key, "unknown");
        EXPECT_THROW((void)Nemotron::Metadata::read(missing), NemotronError) << key << " missing";
    }
    QByteArray negativeBlank = good;
    negativeBlank.replace("\"blank_idx\": 0", "\"blank_idx\": -1");
    EXPECT_THROW((void)Nemotron::Metadata::read(negativeBlank), NemotronError);
    QByteArray twice = good;
    // One field in both spellings is refused even though the values are equal. The replacement
    // counts on the chunk being the first member the folder writes.
    twice.replace("{\"chunk_mel_frames\": 4", "{\"chunk_mel_frames\": 4, \"chunkMelFrames\": 4");
    EXPECT_THROW((void)Nemotron::Metadata::read(twice), NemotronError);
    // The edges themselves are served.
    NemotronFolder edges;
    // The smallest chunk, with the largest pre-encode cache it allows, C + 1 = 2, and a total of
    // exactly P + C = 3.
    edges.chunk = 1;
    edges.pre = 2;
    edges.total = 3;
    EXPECT_NO_THROW((void)Nemotron::Metadata::read(edges.metadata()));
}

// Leaving out "encoded" or "logits" is refused at opening, before any audio, with NemotronError;
// faults in the other outputs show up when a step runs.
TEST_F(NemotronReader, refusesModelsThatDoNotDeclareWhatItReads)
{
    NemotronFolder noEncoded;
    noEncoded.encoderOutputs = R"([{"name": "cache_channel_out", "type": "float32", "shape": [1, 2, 3]},
        {"name": "cache_time_out", "type": "float32", "shape": [1, 3, 2]},
        {"name": "cache_len_out", "type": "int32", "shape": [1]}])";
    EXPECT_THROW(open(noEncoded), NemotronError);
    NemotronFolder noLogits;
    noLogits.decoderOutputs = R"([{"name": "h_out", "type": "float32", "shape": [1, 1, 3]},
        {"name": "c_out", "type": "float32", "shape": [1, 1, 3]}])";
    EXPECT_THROW(open(noLogits), NemotronError);
}

// Outputs the layer lets through but the step cannot use fail the step, and
// the next chunk is given the caches of the last good one.
TEST_F(NemotronReader, failsAStepWhoseOutputsDoNotFit)
{
    struct Case {
        const char* name;
        std::function<void(NemotronFolder&)> change;
    };
    const std::vector<Case> cases {
        { "encoded of another width",
            [](NemotronFolder& f) {
                // The declared range lets width 5 through, while the metadata says 4, so the fault
                // is found only when the step looks at the output.
                f.encodedShape = QStringLiteral("[1, {\"min\": 1, \"max\": 9}, 2]");
                f.encodedExpression = QStringLiteral("torch.zeros([1, 5, 2])");
            } },
        { "encoded of another rank",
            [](NemotronFolder& f) {
                f.encodedShape = QStringLiteral("[1, %1]");
                f.encodedExpression = QStringLiteral("torch.zeros([1, 4])");
            } },
        { "no cache_time_out",
            [](NemotronFolder& f) {
                // The script still returns cache_time_out; only the declaration leaves it out.
                f.encoderOutputs = R"([{"name": "encoded", "type": "float32", "shape": [1, 4, 2]},
                    {"name": "cache_channel_out", "type": "float32", "shape": [1, 2, 3]},
                    {"name": "cache_len_out", "type": "int32", "shape": [1]}])";
            } },
        { "a cache that changes its shape",
            [](NemotronFolder& f) {
                f.encoderOutputs = R"([{"name": "encoded", "type": "float32", "shape": [1, 4, 2]},
                    {"name": "cache_channel_out", "type": "float32", "shape": [1, {"min": 1, "max": 9}, 3]},
                    {"name": "cache_time_out", "type": "float32", "shape": [1, 3, 2]},
                    {"name": "cache_len_out", "type": "int32", "shape": [1]}])";
                // The declaration allows 1 to 9 in the middle, but the cache given in was [1, 2,
                // 3], and the next step could not take [1, 5, 3] back.
                f.cacheChannelOut = QStringLiteral("torch.zeros([1, 5, 3])");
            } },
        { "a prediction state that changes its shape",
            [](NemotronFolder& f) { f.hOut = QStringLiteral("torch.zeros([2, 1, 3])"); } },
        { "no logits",
            [](NemotronFolder& f) {
                // The minimum of 0 is needed for empty logits to pass as declared; the step then
                // has no score to choose a token from.
                f.decoderOutputs = R"([{"name": "logits", "type": "float32", "shape": [{"min": 0, "max": 40}]},
                 {"name": "h_out", "type": "float32", "shape": [1, 1, 3]},
                 {"name": "c_out", "type": "float32", "shape": [1, 1, 3]}])";
                f.logits = QStringLiteral("torch.zeros([0])");
            } },
    };
    for (const Case& c : cases) {
        NemotronFolder folder;
        c.change(folder);
        Nemotron reader = open(folder);
        // Two chunks: the first fails and is dropped, and the second stays waiting, so that read()
        // has something to step and fails as well.
        EXPECT_THROW(reader.hear(noise(2 * chunk, 11)), MLError) << c.name;
        EXPECT_THROW((void)reader.read(), MLError) << c.name;
        // Warming has to pass on these same folders: what a step demands of the outputs is not
        // demanded here.
        EXPECT_NO_THROW(reader.warm()) << c.name;
    }
}

// Takes the path of captured audio: 16-bit samples at 24 kHz go in, and the recogniser has to
// resample them, step the reader and hand back text and model name. The text comes without the
// leading space that the reader itself gives.
TEST_F(NemotronReader, servesTakesThroughTheRecogniser)
{
    veltrin::testing::TemporaryHome home;
    const veltrin::testing::TestRouting routed(veltrin::platform::Defaults::standard());
    NemotronFolder folder;
    folder.prompts = R"({"auto": 5})";
    const QString path = directory.filePath(QStringLiteral("nemotron-v1"));
    folder.write(path);
    using veltrin::testing::finish;
    finish(veltrin::AudioRecognition::check(path, ComputeUnits::cpuOnly, veltrin::Engine::nemotron));
    veltrin::AudioRecognition audio { veltrin::platform::Defaults::standard(), routed.routing };
    finish(audio.use(path, ComputeUnits::cpuOnly, veltrin::Engine::nemotron, QStringLiteral("audio/nemotron-v1")));

    // 2400 samples at 24 kHz: 1600 at 16 kHz, two chunks and a half.
    QByteArray captured(2400 * 2, Qt::Uninitialized);
    // A tone of 1000 Hz at amplitude 8000, well inside the 16-bit range; one period is 24 samples.
    // The bytes are copied with memcpy because the array is a buffer of char, not of qint16.
    for (int i = 0; i < 2400; ++i) {
        const auto sample = qint16(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / 24000.0)));
        std::memcpy(captured.data() + 2 * i, &sample, 2);
    }
    finish(audio.open());
    finish(audio.hear(captured));
    const veltrin::AudioRecognition::Reading reading = finish(audio.read());
    // 1600 / 640 = 2.5, so there are two whole chunks, the half padded to a third, and the flush
    // as the fourth.
    EXPECT_EQ(reading.text, QStringLiteral("p5 c1 p5 c2 p5 c3 p5 c4"));
    EXPECT_EQ(reading.model, QStringLiteral("audio/nemotron-v1"));

    // The check that passed above has to fail once the metadata is gone, with the error carried
    // out of the task to the caller.
    QFile::remove(path + QStringLiteral("/metadata.json"));
    EXPECT_THROW(finish(veltrin::AudioRecognition::check(path, ComputeUnits::cpuOnly, veltrin::Engine::nemotron)),
        NemotronError);
}

} // namespace
