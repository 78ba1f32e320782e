/*
 * Checks the Parakeet reader against scripted models, whose answers depend only on the frame and
 * the last token, so that each expected text can be worked out by hand. A test fills a
 * ParakeetScript, lets the fixture write it and open a reader on it, feeds audio through hear()
 * and compares said() and read(). Scripts from frameIndices() show which frames were read and
 * where windows meet; short step lists over `words` make hypotheses compete.
 */
#include "speech/Parakeet.hpp"

#include "speech/tests/ParakeetScript.hpp"
#include "tests/support/FakeClock.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::JointStep;
using testing::ParakeetScript;
using Said = Parakeet::Said;

constexpr qint32 blank = Parakeet::blank;

Pieces::Pairs pieces(std::initializer_list<std::pair<int, const char*>> table)
{
    Pieces::Pairs pairs;
    for (const auto& [id, piece] : table)
        pairs.emplace_back(QString::number(id), QString::fromUtf8(piece));
    return pairs;
}

// A leading space starts a word: 10, 11, 12 spell " Veltrin", while 10, 41 spell " Velvet" and
// break off the favoured word after its first piece.
const Pieces::Pairs words = pieces({ { 1, " a" }, { 2, " b" }, { 3, " c" }, { 4, " d" }, { 5, " e" }, { 10, " Vel" },
    { 11, "tr" }, { 12, "in" }, { 20, " hello" }, { 40, " hi" }, { 41, "vet" }, { 50, " Q" }, { 51, "Q" },
    { 60, " end" }, { 61, " more" }, { 62, " odd" } });

// Every frame t emits the token t (piece " w<t>") once, after the token t - 1.
ParakeetScript frameIndices(qint64 frames = 188)
{
    // Tokens count from the start of their window, not of the take. As each one needs its
    // predecessor, a skipped frame ends the run: the rest would read as blanks.
    ParakeetScript script;
    script.encoderFrames = frames;
    for (int t = 0; t < frames; ++t) {
        script.vocabulary.emplace_back(QString::number(t), QStringLiteral(" w%1").arg(t));
        script.steps.push_back({ t, t == 0 ? blank : t - 1, { t }, { 0 } });
    }
    return script;
}

std::vector<float> silence(qint64 count)
{
    return std::vector<float>(std::size_t(count), 0.0f);
}

// The tokens a window from `start` of frame-indexed tokens leaves between `from` and `to`.
std::vector<Said> windowTokens(qint64 start, qint64 from, qint64 to)
{
    std::vector<Said> said;
    // A full window gives 186 tokens, although the encoder output has room for 188 frames.
    for (qint64 t = 0; t < 186; ++t)
        if (const qint64 at = start + t * Parakeet::frame; at >= from && at < to)
            said.push_back({ qint32(t), at });
    return said;
}

class ParakeetReader : public ::testing::Test {
protected:
    // Each call writes to a folder of its own, so one test can open several readers with different
    // scripts.
    std::unique_ptr<Parakeet> reader(const ParakeetScript& script)
    {
        const QString folder = m_dir.path() + QStringLiteral("/model") + QString::number(m_made++);
        testing::writeParakeet(folder, script);
        return std::make_unique<Parakeet>(folder, QStringLiteral("audio/v3"),
            std::make_shared<const Parakeet::Graphs>(folder, platform::ComputeUnits::cpuOnly));
    }

    // Declared before `useClock`, which refers to it, so that it is built first and destroyed
    // last.
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };

private:
    QTemporaryDir m_dir;
    int m_made = 0;
};

// The take has to fit in the 8 frames that the test gives the encoder output.
struct BeamCase {
    const char* name;
    QStringList favoured;
    std::vector<JointStep> steps;
    qint64 frames; // of the take
    const char* text;
};

class Beam : public ParakeetReader, public ::testing::WithParamInterface<BeamCase> { };

TEST_P(Beam, readsTheBestHypothesis)
{
    const BeamCase& c = GetParam();
    ParakeetScript script;
    script.vocabulary = words;
    script.encoderFrames = 8;
    script.steps = c.steps;
    const auto parakeet = reader(script);
    parakeet->learn(c.favoured);
    parakeet->hear(silence(c.frames * Parakeet::frame));
    EXPECT_EQ(parakeet->read().trimmed(), QString::fromUtf8(c.text));
}

// Frames 0 to 3 offer " a" to " d", then " Q" (which starts the favoured
// word) and "Q" (which continues it); frame 4 offers " e" alone.
std::vector<JointStep> chasing()
{
    // A chain gains at most one Q at each of these four frames, so the favoured "QQQQQ" is never
    // completed.
    std::vector<JointStep> steps;
    for (int f = 0; f < 4; ++f)
        steps.push_back({ f, std::nullopt, { f + 1, 50, 51 }, { 0, -1, -1.5 } });
    steps.push_back({ 4, std::nullopt, { 5 }, { 0 } });
    // The tail goes over the last two frames again. Without these two blanks, the steps for any
    // token would offer " e" or " d" once more.
    steps.push_back({ 4, 5, { blank }, { 0 } });
    steps.push_back({ 3, 5, { blank }, { 0 } });
    return steps;
}

// " hello" leads " Vel" by 1 and nothing later costs either of them anything, so "Veltrin" wins
// only through the bonus of a favoured word.
const std::vector<JointStep> veltrinSecond { { 0, blank, { 20, 10 }, { 0, -1 } }, { 1, 10, { 11 }, { 0 } },
    { 2, 11, { 12 }, { 0 } } };

// In the two bonus cases "hi" trails by 2.5: a completed "Veltrin" stays ahead of it, but " Vel"
// followed by "vet" loses its bonus and "hi" wins with its own. In the tail case " end" uses up
// the last of three frames; the tail then alternates between frames 2 and 1, each answering the
// other's token, and adds ten tokens.
INSTANTIATE_TEST_SUITE_P(Cases, Beam,
    ::testing::Values(
        BeamCase { "twoTokensWithoutDurationAdvance", {}, { { 0, std::nullopt, { 1 }, { 0 }, 0 } }, 3, "a a" },
        BeamCase { "aCompletedWordKeepsItsBonus", { QStringLiteral("Veltrin"), QStringLiteral("hi") },
            { { 0, blank, { 10, 40 }, { 0, -2.5 } }, { 1, 10, { 11 }, { 0 } }, { 2, 11, { 12 }, { 0 } } }, 4,
            "Veltrin" },
        BeamCase { "aBrokenWordGivesItsBonusBack", { QStringLiteral("Veltrin"), QStringLiteral("hi") },
            { { 0, blank, { 10, 40 }, { 0, -2.5 } }, { 1, 10, { 41 }, { 0 } } }, 3, "hi" },
        BeamCase { "aSecondChoiceWordThatBreaksIsDropped", { QStringLiteral("Veltrin") },
            { { 0, blank, { 20, 10 }, { 0, -1 } }, { 1, 10, { 41 }, { 0 } },
                { 1, 20, { blank, 1, 2, 3 }, { 0, 0, 0, 0 } } },
            3, "hello" },
        BeamCase {
            "fourChasingHypothesesMakeRoomForOneThatIsNot", { QStringLiteral("QQQQQ") }, chasing(), 5, "a b c d e" },
        BeamCase { "aSecondChoiceSpellsAFavouredWord", { QStringLiteral("Veltrin") }, veltrinSecond, 4, "Veltrin" },
        BeamCase { "favouredWordsKeepTheirCase", { QStringLiteral("veltrin") }, veltrinSecond, 4, "hello" },
        BeamCase { "theTailReadsOnAtTheLastTwoFrames", {},
            { { 2, std::nullopt, { 60 }, { 0 } }, { 2, 60, { 61 }, { 0 } }, { 1, 61, { 62 }, { 0 } },
                { 2, 62, { 61 }, { 0 } }, { 2, 61, { blank }, { 0 } }, { 1, 62, { blank }, { 0 } } },
            3, "end more odd more odd more odd more odd more odd" }),
    [](const ::testing::TestParamInfo<BeamCase>& info) { return std::string(info.param.name); });

TEST_F(ParakeetReader, stitchesWindowsAtTheirQuietestFrames)
{
    const auto parakeet = reader(frameIndices());
    // A steady signal, but for three silent frames where the windows meet.
    std::vector<float> audio(541440);
    // Alternating signs keep the frames equally loud, so that only the zeroed ones stand out.
    // Those at 154880 and 303360 start the second and third windows; the one at 212480 is where
    // the first two are joined.
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = i % 2 == 0 ? 0.5f : -0.5f;
    for (const qint64 quiet : { 154880, 212480, 303360 })
        std::fill_n(audio.begin() + quiet, Parakeet::frame, 0.0f);
    // In buffers of an uneven size, as captured audio comes.
    for (std::size_t at = 0; at < audio.size(); at += 7001)
        parakeet->hear(std::span(audio).subspan(at, std::min<std::size_t>(7001, audio.size() - at)));

    // The first window keeps its tokens 0 to 165, the second 45 to 140 and the third 25 to 185.
    // That makes 166 + 96 + 161 = 423 = 541440 / 1280, so no frame is lost or read twice.
    std::vector<Said> expected = windowTokens(0, 0, 212480);
    for (const Said& said : windowTokens(154880, 212480, 335360))
        expected.push_back(said);
    for (const Said& said : windowTokens(303360, 335360, 541440))
        expected.push_back(said);
    // Complete before read(), as the third window ends exactly with the audio: 303360 + 186 * 1280
    // = 541440.
    EXPECT_EQ(parakeet->said(), expected);
    const QString text = parakeet->read();
    EXPECT_EQ(parakeet->said(), expected) << "read() decodes nothing more";
    EXPECT_TRUE(text.startsWith(QStringLiteral(" w0 w1 ")));
}

TEST_F(ParakeetReader, aShortTakeIsDecodedOnceAtTheEnd)
{
    const auto parakeet = reader(frameIndices());
    // Less than a window, so hear() decodes nothing yet; 5000 samples round up to 4 frames.
    parakeet->hear(silence(5000));
    EXPECT_TRUE(parakeet->said().empty());
    EXPECT_EQ(parakeet->read(), QStringLiteral(" w0 w1 w2 w3"));
    EXPECT_EQ(parakeet->said(), (std::vector<Said> { { 0, 0 }, { 1, 1280 }, { 2, 2560 }, { 3, 3840 } }));
}

TEST_F(ParakeetReader, aTakeOfExactlyOneWindowIsDecodedWhileHeard)
{
    const auto parakeet = reader(frameIndices());
    parakeet->hear(silence(Parakeet::window));
    const std::vector<Said> heard = parakeet->said();
    EXPECT_EQ(heard, windowTokens(0, 0, Parakeet::window));
    EXPECT_TRUE(parakeet->read().endsWith(QStringLiteral(" w184 w185")));
    EXPECT_EQ(parakeet->said(), heard);
    // The decoded tokens have to go too, or the next take would begin with this text.
    parakeet->forget();
    EXPECT_EQ(parakeet->read(), QString());
}

TEST_F(ParakeetReader, warmingRunsTheModelsAndKeepsNoTokens)
{
    const auto parakeet = reader(frameIndices());
    // Moves the time past the reader's creation, so that the check after warm() can only pass if
    // warm() updates ran().
    clock.advance(std::chrono::seconds(30));
    EXPECT_LT(parakeet->ran(), clock.now());
    parakeet->warm();
    EXPECT_EQ(parakeet->ran(), clock.now());
    EXPECT_TRUE(parakeet->said().empty());
    EXPECT_EQ(parakeet->read(), QString());
}

TEST_F(ParakeetReader, readsNoFrameBeyondTheEncoderOutput)
{
    // The reported length follows the samples and exceeds the 100 frames the output holds, so the
    // reader has to stop at frame 99.
    const auto parakeet = reader(frameIndices(100));
    parakeet->hear(silence(Parakeet::window));
    EXPECT_EQ(parakeet->said().size(), 100U);
    EXPECT_EQ(parakeet->said().back(), (Said { 99, 99 * Parakeet::frame }));
}

TEST_F(ParakeetReader, durationsCountFromZeroToTheWindowsFrames)
{
    // -3 acts as 0: two tokens come from frame 0 before the reader moves on, hence "a a". 1000000
    // reaches past the take's three frames, so one "a" is all.
    for (const auto& [duration, text] : { std::pair { -3, "a a" }, std::pair { 1000000, "a" } }) {
        ParakeetScript script;
        script.vocabulary = words;
        script.encoderFrames = 8;
        script.steps = { { 0, std::nullopt, { 1 }, { 0 }, duration }, { 2, 1, { blank }, { 0 } } };
        const auto parakeet = reader(script);
        parakeet->hear(silence(3 * Parakeet::frame));
        EXPECT_EQ(parakeet->read().trimmed(), QString::fromLatin1(text)) << duration;
    }
}

TEST_F(ParakeetReader, aScoreThatIsNoNumberCountsAsTheLowest)
{
    ParakeetScript script;
    script.vocabulary = words;
    script.encoderFrames = 8;
    script.steps = chasing();
    // Turns every logit into NaN: 0 / 0 is NaN already, and -1 / 0 is minus infinity, which times
    // 0 is NaN.
    script.logits = QStringLiteral("logits / 0.0 * 0.0");
    const auto parakeet = reader(script);
    parakeet->learn({ QStringLiteral("QQQQQ") });
    parakeet->hear(silence(5 * Parakeet::frame));
    EXPECT_EQ(parakeet->read().trimmed(), QStringLiteral("a b c d e"));
}

TEST_F(ParakeetReader, outputsTheDecodeCannotUseFailTheWindowAndKeepTheTake)
{
    struct Fault {
        const char* name;
        void (*apply)(ParakeetScript&);
    };
    const Fault faults[] = {
        { "no ids", [](ParakeetScript& s) { s.ids = QStringLiteral("ids[:0]"); } },
        { "no duration", [](ParakeetScript& s) { s.duration = QStringLiteral("duration[:0]"); } },
        { "fewer scores than ids", [](ParakeetScript& s) { s.logits = QStringLiteral("logits[:2]"); } },
        { "a narrow encoder", [](ParakeetScript& s) { s.encoderWidth = 512; } },
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ParakeetScript script = frameIndices(8);
        fault.apply(script);
        const auto parakeet = reader(script);
        // It takes a full window for hear() to decode, and so to throw, before read().
        EXPECT_THROW(parakeet->hear(silence(Parakeet::window)), platform::MLError);
        EXPECT_TRUE(parakeet->said().empty());
        EXPECT_THROW((void)parakeet->read(), platform::MLError) << "the same window is tried again";
    }
}

TEST_F(ParakeetReader, aFolderWithoutItsVocabularyDoesNotOpen)
{
    const QTemporaryDir empty;
    EXPECT_THROW((void)Parakeet::Graphs(empty.path(), platform::ComputeUnits::cpuOnly), platform::MLError);
    // With null graphs no model is involved, so the error comes from the vocabulary alone.
    EXPECT_THROW((void)Parakeet(empty.path(), QString(), nullptr), PiecesError);
}

} // namespace
} // namespace veltrin
