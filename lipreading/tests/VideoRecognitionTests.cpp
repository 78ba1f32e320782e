/*
 * Checks the recogniser from its files up to its text, over generated folders. The folder tests
 * spoil one file at a time and look at how construction fails. The Encoding tests follow frames
 * through the choice of function, the padding and the alignment, relying on the tiny encoder's
 * known answers. The Decoding tests feed hand-set weights to Transducer without an encoder, then
 * compare its arithmetic with a plain computation in double precision. Weights are addressed
 * through WeightOffsets, so these tests also pin the layout of tdt.bin.
 */
#include "lipreading/VideoRecognition.hpp"

#include "VideoFolders.hpp"
#include "models/CorruptFileError.hpp"
#include "models/ErrorField.hpp"
#include "platform/ml/Features.hpp"
#include "platform/system/FileError.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <random>

using namespace veltrin;
using namespace veltrin::testing;

namespace {

enum class Outcome { opens, corrupt, fileError };

// The path is only composed here; writeFolder() creates it. The last part, r1, is the id expected
// further down.
QString folderIn(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("r1"));
}

TEST(VideoFolder, opensOnlyWhatItsFormatSays)
{
    // Line feeds separate the pieces, and finalFeed decides on the last one: tokens(3, false)
    // gives p0, p1 and p2 with two feeds.
    const auto tokens = [](int lines, bool finalFeed) {
        QByteArray text;
        for (int i = 0; i < lines; ++i)
            text += "p" + QByteArray::number(i) + (i + 1 < lines || finalFeed ? "\n" : "");
        return text;
    };
    // Cuts the file or fills it up with zero bytes. The right size is 20,023,320 bytes, so the two
    // cases below miss it by one float each way.
    const auto weights = [](qint64 bytes) {
        QByteArray file = littleEndian(zeroWeights());
        file.resize(bytes, '\0');
        return file;
    };
    // The change is applied to a well-formed folder, so a case differs from it in one respect.
    struct Case {
        const char* name;
        std::function<void(const QString&)> spoil;
        Outcome outcome;
    };
    const std::vector<Case> cases {
        { "as made", [](const QString&) {}, Outcome::opens },
        { "weights four bytes short",
            [&](const QString& f) { writeFile(f + QStringLiteral("/tdt.bin"), weights(20'023'316)); },
            Outcome::corrupt },
        { "weights four bytes long",
            [&](const QString& f) { writeFile(f + QStringLiteral("/tdt.bin"), weights(20'023'324)); },
            Outcome::corrupt },
        { "1023 lines without a final line feed",
            [&](const QString& f) { writeFile(f + QStringLiteral("/tokens.txt"), tokens(1023, false)); },
            Outcome::corrupt },
        { "1024 lines with a final line feed",
            [&](const QString& f) { writeFile(f + QStringLiteral("/tokens.txt"), tokens(1024, true)); },
            Outcome::opens },
        { "pieces that are not UTF-8",
            [&](const QString& f) { writeFile(f + QStringLiteral("/tokens.txt"), tokens(1100, true) + "\xff\xfe\n"); },
            Outcome::corrupt },
        { "windows not ending in 96",
            [](const QString& f) {
                // The old graph goes first, so that nothing of it is left beside the new one.
                QDir(f + QStringLiteral("/FastEncoder.mlmodelc")).removeRecursively();
                writeCompiled(f + QStringLiteral("/FastEncoder.mlmodelc"), encoder({ .windowSide = 95 }));
            },
            Outcome::corrupt },
        { "no weights", [](const QString& f) { QFile::remove(f + QStringLiteral("/tdt.bin")); }, Outcome::fileError },
        { "no pieces", [](const QString& f) { QFile::remove(f + QStringLiteral("/tokens.txt")); }, Outcome::fileError },
    };
    for (const Case& test : cases) {
        // A new directory for each case, so no damage carries over.
        QTemporaryDir dir;
        const QString folder = folderIn(dir);
        writeFolder(folder, zeroWeights());
        test.spoil(folder);
        try {
            // Construction alone has to find the fault; nothing is read or encoded here.
            const VideoRecognition video(folder);
            EXPECT_EQ(test.outcome, Outcome::opens) << test.name;
        } catch (const CorruptFileError&) {
            EXPECT_EQ(test.outcome, Outcome::corrupt) << test.name;
            EXPECT_EQ(errorField(std::current_exception()), QStringLiteral("file 259")) << test.name;
        } catch (const platform::FileError& error) {
            EXPECT_EQ(test.outcome, Outcome::fileError) << test.name;
            // A missing file keeps its system error and is not reported as corrupt.
            EXPECT_EQ(error.error(), ENOENT) << test.name;
        }
    }
}

TEST(VideoFolder, isNamedByTheCatalogueOrByItsRelease)
{
    // Must come before the first call of graphs(), which has to resolve inside the temporary home.
    const TemporaryHome home;
    const QString base = VideoRecognition::graphs();
    // Stops the test before writeFolder() could write to a support directory outside the temporary
    // home.
    ASSERT_TRUE(base.startsWith(home.path())) << "the support directory was settled before this test";
    writeFolder(base, zeroWeights());
    EXPECT_EQ(VideoRecognition().id(), QStringLiteral("video/v4"));

    QTemporaryDir dir;
    writeFolder(folderIn(dir), zeroWeights());
    EXPECT_EQ(VideoRecognition(folderIn(dir)).id(), QStringLiteral("r1"));
}

TEST(VideoRecognition, knowsTheBasesItReads)
{
    EXPECT_TRUE(VideoRecognition::reads(QStringLiteral("training/video/fast-2")));
    EXPECT_FALSE(VideoRecognition::reads(QStringLiteral("training/video/slow-2")));
    EXPECT_FALSE(VideoRecognition::reads(std::nullopt));
}

// The values compare exactly because a float holds any half-precision number. Between 2 and 4 the
// halves are 1/512 apart, and 2.55078125 is 1306/512.
TEST(VideoLevels, areTheNormalisedGreyInHalfPrecision)
{
    EXPECT_EQ(VideoRecognition::levels()[0], -2.55078125f);
    EXPECT_EQ(VideoRecognition::levels()[128], 0.49072265625f);
    EXPECT_EQ(VideoRecognition::levels()[255], 3.509765625f);
}

class Encoding : public ::testing::Test {
protected:
    // Writes the default folder anew for each test, with weights that read greys 150, 200 and 250
    // as tokens 1, 2 and 3.
    void SetUp() override { writeFolder(folderIn(m_dir)); }

    QTemporaryDir m_dir;
};

TEST_F(Encoding, usesTheShortestFunctionThatHoldsTheFrames)
{
    const VideoRecognition video(folderIn(m_dir));
    const VideoRecognition::Clip clip = crops({ 200 }, 250);
    // The pairs sit on both sides of the limits: 50 frames fit the function for 50, while 51 need
    // the one for 100.
    for (const auto& [frames, function] :
        std::vector<std::pair<int, int>> { { 50, 50 }, { 51, 100 }, { 200, 200 }, { 201, 250 }, { 250, 250 } }) {
        const VideoRecognition::Encoded encoded = video.encode(clip, 0, frames);
        // An odd last frame still gets a step: 51 frames make 26 steps, or 16,640 floats.
        EXPECT_EQ(encoded.features.size(), std::size_t((frames + 1) / 2 * 640)) << frames;
        ASSERT_EQ(encoded.alignment.size(), std::size_t(frames)) << frames;
        // The tiny encoder answers with its function's length, and the alignment holds that id
        // plus one, as 0 stands for the blank. So 51 frames give 101.
        EXPECT_EQ(encoded.alignment.front(), function + 1) << frames;
        EXPECT_EQ(encoded.alignment.back(), function + 1) << frames;
    }
}

TEST_F(Encoding, givesOneFeatureVectorPerPairOfFramesAndPadsWithZero)
{
    const VideoRecognition video(folderIn(m_dir));
    // Frames 2 to 8 of this clip: bright, bright, dark, dark, bright, dark, bright.
    const VideoRecognition::Clip clip = crops({ 0, 0, 128, 255, 0, 0, 128, 0, 255 });
    // The end is exclusive: frames 2 to 8 are seven frames, which make four steps with the last
    // one half filled.
    const VideoRecognition::Encoded encoded = video.encode(clip, 2, 9);
    ASSERT_EQ(encoded.features.size(), 4U * 640);
    // Both frames of a step share its id, which this encoder takes from the first of them. Frame 7
    // is dark but gets 51 from frame 6, and the padding frame gets no entry.
    EXPECT_EQ(encoded.alignment, (std::vector<int> { 51, 51, 0, 0, 51, 51, 51 }));
    const auto& level = VideoRecognition::levels();
    // Step s starts at s times 640; its column 0 comes from the first frame of the pair and column
    // 1 from the second.
    const std::vector<float> firstColumns { encoded.features[0], encoded.features[1], encoded.features[640],
        encoded.features[641], encoded.features[1280], encoded.features[1281], encoded.features[1920],
        encoded.features[1921] };
    EXPECT_EQ(firstColumns,
        (std::vector<float> { level[128], level[255], level[0], level[0], level[128], level[0], level[255], 0.0f }));
    // Column 639 is odd, so it shows the padding frame: 0.0, which differs from the level of a
    // black frame, -2.55078125.
    EXPECT_EQ(encoded.features[1920 + 639], 0.0f);
}

TEST_F(Encoding, refusesWhatWouldReadPastItsInputsOrOutputs)
{
    const VideoRecognition video(folderIn(m_dir));
    VideoRecognition::Clip clip = crops({ 200 }, 260);
    // One frame more than the longest function takes.
    EXPECT_THROW((void)video.encode(clip, 0, 251), CorruptFileError);
    EXPECT_THROW((void)video.encode(clip, 5, 5), CorruptFileError);
    // Eleven frames would fit a function, but the clip ends at 260.
    EXPECT_THROW((void)video.encode(clip, 250, 261), CorruptFileError);
    // Frame 3 is now one byte short. It spoils a range that includes it, while the range from 4 to
    // 10 still encodes.
    clip[3].chop(1);
    EXPECT_THROW((void)video.encode(clip, 0, 10), CorruptFileError);
    EXPECT_NO_THROW((void)video.encode(clip, 4, 10));

    // Two encoders whose output has the wrong size: for 46 frames the first gives 13 steps where
    // 23 are needed, and the second gives 642 columns where 640 are.
    for (const EncoderShape& shape : { EncoderShape { .every = 4 }, EncoderShape { .width = 642 } }) {
        QTemporaryDir other;
        writeFolder(folderIn(other), zeroWeights(), pieceTable(), shape);
        // Opening succeeds, since the description allows flexible output sizes; the mismatch shows
        // when encode() gets the output.
        const VideoRecognition odd(folderIn(other));
        EXPECT_THROW((void)odd.encode(clip, 4, 50), CorruptFileError) << shape.every << " " << shape.width;
    }
}

TEST_F(Encoding, readsAGeneratedFolderToItsText)
{
    VideoRecognition video(folderIn(m_dir));
    // Frames 10 and 11 form step 5, 12 and 13 step 6, and 20 and 21 step 10. Their greys decode to
    // tokens 1, 2 and 3.
    EXPECT_EQ(video.read(helloWorld()), QStringLiteral("hello world"));
    EXPECT_EQ(video.detokenize(std::vector<int> { 1, 2, 3 }), QStringLiteral("hello world"));
    video.speedUp();
    EXPECT_EQ(video.read(helloWorld()), QStringLiteral("hello world"));

    // An encoder that no longer loads leaves the one in use.
    replaceEncoder(folderIn(m_dir), { .width = 642 });
    // Without this file the new graph cannot load. Had it replaced the old one, its 642 columns
    // would make the next read fail.
    QFile::remove(folderIn(m_dir) + QStringLiteral("/FastEncoder.mlmodelc/model.pt"));
    video.speedUp();
    EXPECT_EQ(video.read(helloWorld()), QStringLiteral("hello world"));
}

// Decoder weights with one token, 5, that wins wherever column 0 of a step is
// above 1 and the blank elsewhere; every output's duration is `duration`.
std::vector<float> stepping(int duration)
{
    std::vector<float> weights = zeroWeights();
    for (int token = 0; token < Transducer::blank; ++token)
        weights[std::size_t(WeightOffsets::jointBias + token)] = -100.0f;
    // Token 5 scores the value of column 0 and the blank scores 1, so a marked step with 10 yields
    // the token and a zero step the blank.
    weights[std::size_t(WeightOffsets::jointBias + 5)] = 0.0f;
    weights[std::size_t(WeightOffsets::joint + 5 * 640)] = 1.0f;
    weights[std::size_t(WeightOffsets::jointBias + Transducer::blank)] = 1.0f;
    // The duration scores follow the token scores in the joint output; this one gets 1 against 0
    // for the others.
    weights[std::size_t(WeightOffsets::jointBias + Transducer::tokens + duration)] = 1.0f;
    return weights;
}

TEST(Decoding, advancesByTheDurationsItReads)
{
    struct Case {
        const char* name;
        int duration;
        std::vector<int> marked; // steps whose column 0 is 10
        qsizetype steps;
        std::vector<int> ids;
    };
    // With duration 2 the decoder visits steps 0 and 2, so marks on 1 and 3 go unseen. With
    // duration 0 a blank still moves on by one step, and a token repeats on its step until ten
    // have been given out.
    const std::vector<Case> cases {
        { "blank only", 1, {}, 4, {} },
        { "duration 2 skips odd steps", 2, { 1, 3 }, 4, {} },
        { "duration 2 meets even steps", 2, { 2 }, 4, { 5 } },
        { "a blank of duration 0 moves on", 0, {}, 3, {} },
        { "a token of duration 0 stops at ten", 0, { 1 }, 3, std::vector<int>(10, 5) },
        { "duration 1 meets every step", 1, { 1, 2 }, 3, { 5, 5 } },
    };
    for (const Case& test : cases) {
        const Transducer decoder = Transducer::read(littleEndian(stepping(test.duration)));
        std::vector<float> features(std::size_t(test.steps * 640), 0.0f);
        for (const int step : test.marked)
            features[std::size_t(step * 640)] = 10.0f;
        EXPECT_EQ(decoder.decode(features), test.ids) << test.name;
    }
    const Transducer decoder = Transducer::read(littleEndian(stepping(0)));
    std::vector<float> token(640, 0.0f);
    token[0] = 10.0f;
    // Fewer than 640 floats make no complete step, so there is nothing to decode.
    EXPECT_TRUE(decoder.decode(std::span(token).first(639)).empty());
    EXPECT_EQ(decoder.decode(token).size(), 10U);
    // A NaN in a step yields no ids and does not keep the decoder from finishing.
    token[0] = std::nanf("");
    EXPECT_TRUE(decoder.decode(token).empty());
}

TEST(Decoding, stepsItsNetworkAsADoublePrecisionReference)
{
    // The fixed seed gives the same weights on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
    std::vector<float> weights(std::size_t(WeightOffsets::total));
    for (float& weight : weights)
        weight = uniform(random);
    const Transducer decoder = Transducer::read(littleEndian(weights));
    // One row for each of the 1024 pieces and one for the blank.
    EXPECT_EQ(decoder.embedding.size(), 1025U * 640);
    // The last float of the file ends the last array, so the arrays fill the file exactly.
    EXPECT_EQ(decoder.jointBias.back(), weights.back());

    // Reads the reference's weights by file offset, independently of how Transducer stores them.
    const auto at = [&weights](qint64 offset, qint64 i) { return double(weights[std::size_t(offset + i)]); };
    const auto sigmoid = [](double v) { return 1 / (1 + std::exp(-v)); };
    std::vector<double> h(640, 0.0), c(640, 0.0);
    Transducer::State state;
    std::vector<float> scratch(2560);
    // Starts from the blank's row, the last one, and carries the state through all three steps, so
    // an error in the state would show up in later tokens.
    for (const int token : { 1024, 17, 3 }) {
        std::vector<double> gates(2560);
        // All 2560 sums use h from the previous step, so they are finished before h is overwritten
        // below.
        for (int r = 0; r < 2560; ++r) {
            double sum = at(WeightOffsets::gate, r);
            for (int k = 0; k < 640; ++k)
                sum += at(WeightOffsets::input, r * 640 + k) * at(WeightOffsets::embedding, token * 640 + k)
                    + at(WeightOffsets::recurrent, r * 640 + k) * h[std::size_t(k)];
            gates[std::size_t(r)] = sum;
        }
        // The four blocks of 640 are, in order, the input gate, the forget gate, the candidate and
        // the output gate. The new h is made from the new c.
        for (std::size_t k = 0; k < 640; ++k) {
            c[k] = sigmoid(gates[k]) * std::tanh(gates[1280 + k]) + sigmoid(gates[640 + k]) * c[k];
            h[k] = sigmoid(gates[1920 + k]) * std::tanh(c[k]);
        }
        // Updates state in place; scratch has room for the 2560 gate sums.
        decoder.step(token, state, scratch);
        for (std::size_t k = 0; k < 640; ++k) {
            ASSERT_NEAR(state.h[k], h[k], 1e-5) << token << " " << k;
            ASSERT_NEAR(state.c[k], c[k], 1e-5) << token << " " << k;
        }
    }
    std::vector<float> d(640);
    decoder.project(state.h, d);
    // Samples 18 of the 640 rows, from 0 to 629.
    for (int r = 0; r < 640; r += 37) {
        double sum = at(WeightOffsets::projectionBias, r);
        for (int k = 0; k < 640; ++k)
            sum += at(WeightOffsets::projection, r * 640 + k) * h[std::size_t(k)];
        EXPECT_NEAR(d[std::size_t(r)], sum, 1e-5) << r;
    }
}

TEST(Detokenizing, joinsPiecesIntoWords)
{
    QTemporaryDir dir;
    writeFolder(folderIn(dir), zeroWeights());
    const VideoRecognition video(folderIn(dir));
    // The mark in front of pieces 1 and 3 starts a word and piece 2 joins the one before it; the
    // text has no leading space.
    EXPECT_EQ(video.detokenize(std::vector<int> { 1, 2, 3 }), QStringLiteral("hello world"));
    EXPECT_EQ(video.detokenize(std::vector<int> {}), QString());
}

} // namespace
