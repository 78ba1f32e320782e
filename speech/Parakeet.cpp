/*
 * Transcribes a take in overlapping windows and leans the search towards a list of learned words.
 * Each window passes through a preprocessor and an encoder, then a beam search asks a joint
 * network for tokens while a prediction network follows those already emitted. Full windows are
 * decoded as the samples arrive, and reading decodes the remainder before turning the ids into
 * text. Each new window replaces the older tokens after a quiet cut in the overlap. Window
 * positions and token times count from the take's start, so they must be cleared together with the
 * audio; the learned words stay.
 */
#include "speech/Parakeet.hpp"

#include "platform/text/Scalars.hpp"
#include "platform/text/Words.hpp"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace veltrin {

namespace {

using platform::ElementType;
using platform::Features;
using platform::MLArray;
using platform::MLError;

constexpr qint64 predictionLayers = 2;
constexpr qint64 predictionWidth = 640;
constexpr int tailSteps = 10;
constexpr int tailBlanks = 5; // in a row, where the tail stops
constexpr qint64 stitchFrom = 32000; // samples after a window's start where its tokens may replace older ones
constexpr qint64 nextFrom = 96000; // the next window starts in the last 96000 to 64000 samples of this one
constexpr qint64 nextTo = 64000;

// Splits by grapheme, so a letter and its combining marks make one step in the word tree. Learned
// words and vocabulary pieces both pass through here, which keeps their steps comparable; case is
// not folded.
std::vector<QString> characters(const QString& text)
{
    std::vector<QString> result;
    for (const platform::text::TextRange range : platform::text::graphemes(text))
        result.push_back(text.mid(range.start, range.length));
    return result;
}

bool hasLetter(QStringView text)
{
    for (const platform::text::Scalar scalar : platform::text::Scalars(text))
        if (platform::text::isLetter(platform::text::generalCategory(scalar.value)))
            return true;
    return false;
}

const MLArray& output(const Features& features, const char* name)
{
    const auto found = features.find(QLatin1StringView(name));
    if (found == features.end())
        throw MLError(QStringLiteral("the model gave no output \"%1\"").arg(QLatin1StringView(name)));
    return found->second;
}

const std::vector<qint32>& integers(const MLArray& array, const char* name)
{
    if (array.type() != ElementType::int32)
        throw MLError(QStringLiteral("output \"%1\" is not of int32").arg(QLatin1StringView(name)));
    return array.ints();
}

const std::vector<float>& reals(const MLArray& array, const char* name)
{
    if (array.type() != ElementType::float32 && array.type() != ElementType::float16)
        throw MLError(QStringLiteral("output \"%1\" is not of floats").arg(QLatin1StringView(name)));
    return array.floats();
}

Pieces vocabulary(const QString& folder)
{
    QFile file(folder + QStringLiteral("/parakeet_v3_vocab.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw PiecesError(QStringLiteral("cannot read \"%1\": %2").arg(file.fileName(), file.errorString()));
    return Pieces(Pieces::read(file.readAll()));
}

} // namespace

// One hypothesis of the beam search. Copies share the network arrays through pointers to const;
// feeding a token swaps the pointers and does not write into the arrays, so sibling guesses keep
// their own state.
struct Parakeet::Guess {
    std::vector<Token> said;
    std::shared_ptr<const MLArray> carried; // the prediction network's output after every token but `owing`
    std::shared_ptr<const MLArray> h;
    std::shared_ptr<const MLArray> c;
    std::optional<qint32> owing; // emitted, not yet fed to the prediction network
    float score = 0; // log-probability plus bonuses
    const Node* inside = nullptr; // the node the favoured word being spelled has reached
    float owed = 0; // bonus of the unfinished favoured word
    bool chasing = false; // in a favoured word reached through a second choice
    int emitted = 0; // tokens emitted at the current frame
};

struct Parakeet::Joint {
    std::vector<qint32> ids; // best first
    std::vector<float> scores; // log-probabilities among the ids
    qint64 duration = 0; // frames to advance, 0 to the window's frames
};

Parakeet::Graphs::Graphs(const QString& folder, platform::ComputeUnits units)
    : preprocessor(platform::Model::load(folder + QStringLiteral("/Preprocessor.mlmodelc"), units))
    , encoder(platform::Model::load(folder + QStringLiteral("/Encoder.mlmodelc"), units))
    , decoder(platform::Model::load(folder + QStringLiteral("/Decoder.mlmodelc"), units))
    , joint(platform::Model::load(folder + QStringLiteral("/JointDecisionv3.mlmodelc"), units))
{
}

// The tree starts as a bare root, so the search can run before any words are learned.
Parakeet::Parakeet(const QString& folder, QString model, std::shared_ptr<const Graphs> graphs)
    : m_root(std::make_unique<Node>())
    , m_graphs(std::move(graphs))
    , m_model(std::move(model))
    , m_pieces(vocabulary(folder))
    , m_ran(platform::ContinuousClock::shared().now())
{
}

void Parakeet::warm()
{
    const std::vector<float> silence(idle, 0.0f);
    (void)tokens(silence);
}

void Parakeet::forget()
{
    m_heard.clear();
    m_said.clear();
    m_start = 0;
    m_covered = 0;
}

// Replaces the whole list with a tree keyed by character. "cat" and "car" share the nodes for "c"
// and "a", and the last node of each is marked whole. The search holds pointers into this tree, so
// it must not be rebuilt while one runs.
void Parakeet::learn(const QStringList& words)
{
    m_root = std::make_unique<Node>();
    for (const QString& word : words) {
        Node* node = m_root.get();
        for (const QString& character : characters(word)) {
            std::unique_ptr<Node>& next = node->next[character];
            if (!next)
                next = std::make_unique<Node>();
            node = next.get();
        }
        node->whole = true;
    }
}

void Parakeet::hear(std::span<const float> samples)
{
    m_heard.insert(m_heard.end(), samples.begin(), samples.end());
    // One call may complete several windows. If decoding throws, m_start has not moved, so the
    // next call tries the same window again.
    while (qint64(m_heard.size()) >= m_start + window) {
        decode(m_start);
        m_start = quietest(m_covered - nextFrom, m_covered - nextTo);
    }
}

QString Parakeet::read()
{
    if (m_heard.empty())
        return {};
    const auto heard = qint64(m_heard.size());
    // Until a window has been decoded m_covered is 0, and a short take goes through whole. Later
    // the last window is placed to end with the audio, which gives the new samples earlier sound
    // as context. With nothing new, no model runs.
    if (m_covered == 0)
        decode(0);
    else if (heard > m_covered)
        decode(heard - window);
    std::vector<qint32> ids;
    ids.reserve(m_said.size());
    for (const Said& token : m_said)
        ids.push_back(token.id);
    return m_pieces.text(ids);
}

void Parakeet::decode(qint64 start)
{
    const qint64 end = std::min(start + window, qint64(m_heard.size()));
    // The models run before anything is changed, so a throw leaves the tokens and m_covered as
    // they were.
    const std::vector<Token> found = tokens(std::span(m_heard).subspan(std::size_t(start), std::size_t(end - start)));
    // With start 100000 and m_covered 180000, the cut falls between 132000 and 180000. If it is
    // 150000, older tokens from there on go, and new ones count from frame 50000 ÷ `frame`,
    // rounded down. The first window has nothing to join and keeps all its tokens.
    const qint64 cut = m_covered == 0 ? 0 : quietest(start + stitchFrom, m_covered);
    std::erase_if(m_said, [cut](const Said& token) { return token.at >= cut; });
    const qint64 first = std::max(cut - start, qint64(0)) / frame;
    for (const Token& token : found)
        if (token.frame >= first)
            m_said.push_back({ token.id, start + token.frame * frame });
    m_covered = end;
}

// Gives the start of the `frame`-long stretch with the least energy, where a cut is less likely to
// split a word. Ties go to the earliest, and a range too short for one stretch gives `from`. The
// range must lie inside m_heard.
qint64 Parakeet::quietest(qint64 from, qint64 to) const
{
    qint64 best = from;
    double least = std::numeric_limits<double>::infinity();
    for (qint64 f = from; f + frame < to; f += frame) {
        double energy = 0;
        for (qint64 i = f; i < f + frame; ++i)
            energy += double(m_heard[std::size_t(i)]) * double(m_heard[std::size_t(i)]);
        if (energy < least) {
            least = energy;
            best = f;
        }
    }
    return best;
}

// Splits a piece once and caches it by id. Only a piece with a leading space and a letter after it
// can start a favoured word: " ca" gives the word "c", "a", while "ca" and " 12" leave it empty.
const Parakeet::Piece& Parakeet::piece(qint32 id)
{
    const auto known = m_split.find(id);
    if (known != m_split.end())
        return known->second;
    Piece split;
    split.text = m_pieces[id];
    if (split.text) {
        split.characters = characters(*split.text);
        if (split.text->startsWith(QLatin1Char(' ')) && split.characters.size() > 1) {
            const qsizetype space = split.characters.front().size();
            if (hasLetter(QStringView(*split.text).mid(space)))
                split.word.assign(split.characters.begin() + 1, split.characters.end());
        }
    }
    return m_split.emplace(id, std::move(split)).first->second;
}

// Gives nullptr when the characters leave the tree. Any other result may still be the middle of a
// word, so the search also looks at `whole`.
const Parakeet::Node* Parakeet::walk(const Node* node, const std::vector<QString>& characters)
{
    for (const QString& character : characters) {
        const auto next = node->next.find(character);
        if (next == node->next.end())
            return nullptr;
        node = next->second.get();
    }
    return node;
}

// Gives one window's tokens, with frames counted from the window's start: a beam search that
// favours learned words, then a short greedy tail.
std::vector<Parakeet::Token> Parakeet::tokens(std::span<const float> samples)
{
    struct Ran {
        Instant& ran;
        ~Ran() { ran = platform::ContinuousClock::shared().now(); }
    } ranOnEveryExit { m_ran };
    const Graphs& graphs = *m_graphs;

    const qint64 length = std::min(qint64(samples.size()), capacity);
    std::vector<float> audio(capacity, 0.0f);
    std::copy_n(samples.begin(), length, audio.begin());
    const Features prepared = graphs.preprocessor.predict({
        { QStringLiteral("audio_signal"), MLArray::floats({ 1, capacity }, std::move(audio)) },
        { QStringLiteral("audio_length"), MLArray::ints({ 1 }, { qint32(length) }) },
    });
    const Features encoded = graphs.encoder.predict({
        { QStringLiteral("mel"), output(prepared, "mel") },
        { QStringLiteral("mel_length"), output(prepared, "mel_length") },
    });
    const MLArray& encoder = output(encoded, "encoder");
    const std::vector<float>& columns = reals(encoder, "encoder");
    if (encoder.shape().size() != 3 || encoder.shape()[0] != 1 || encoder.shape()[1] != channels)
        throw MLError(QStringLiteral("the encoder output is not [1, 1024, T]"));
    const qint64 extent = encoder.shape()[2];
    const std::vector<qint32>& lengths = integers(output(encoded, "encoder_length"), "encoder_length");
    if (lengths.empty())
        throw MLError(QStringLiteral("the encoder gave no length"));
    // The smallest of the three limits keeps each column read below inside the encoder's output.
    const qint64 count = std::min({ qint64(lengths.front()), frames, extent });
    if (count < 1)
        return {};

    const auto step = [&graphs](qint32 token, Guess& guess) {
        Features out = graphs.decoder.predict({
            { QStringLiteral("targets"), MLArray::ints({ 1, 1 }, { token }) },
            { QStringLiteral("target_length"), MLArray::ints({ 1 }, { 1 }) },
            { QStringLiteral("h_in"), *guess.h },
            { QStringLiteral("c_in"), *guess.c },
        });
        (void)output(out, "decoder");
        (void)output(out, "h_out");
        (void)output(out, "c_out");
        // The lookups above come first so that a missing output throws before the guess is
        // touched, not halfway through.
        guess.carried = std::make_shared<const MLArray>(std::move(out[QStringLiteral("decoder")]));
        guess.h = std::make_shared<const MLArray>(std::move(out[QStringLiteral("h_out")]));
        guess.c = std::make_shared<const MLArray>(std::move(out[QStringLiteral("c_out")]));
    };
    std::vector<float> column(channels);
    const auto ask = [&](qint64 t, const MLArray& carried) {
        // The output is laid out channel by channel, so a frame is read with a stride: with extent
        // 100, frame 3 is at 3, 103, 203 and so on.
        for (qint64 i = 0; i < channels; ++i)
            column[std::size_t(i)] = columns[std::size_t(i * extent + t)];
        const Features out = graphs.joint.predict({
            { QStringLiteral("encoder_step"), MLArray::floats({ 1, channels, 1 }, column) },
            { QStringLiteral("decoder_step"), carried },
        });
        Joint joint;
        joint.ids = integers(output(out, "top_k_ids"), "top_k_ids");
        const std::vector<float>& logits = reals(output(out, "top_k_logits"), "top_k_logits");
        const std::vector<qint32>& duration = integers(output(out, "duration"), "duration");
        if (joint.ids.empty() || duration.empty() || logits.size() != joint.ids.size())
            throw MLError(QStringLiteral("the joint gave no ids, no duration, or not one score per id"));
        // A log-softmax over the offered ids only. Taking out the first, best logit keeps the
        // exponentials from overflowing: logits 2 and 0 give a norm of 2.127 and scores of −0.127
        // and −2.127.
        const double top = logits.front();
        double sum = 0;
        for (const float logit : logits)
            sum += std::exp(double(logit) - top);
        const double norm = top + std::log(sum);
        joint.scores.reserve(logits.size());
        for (const float logit : logits) {
            const auto score = float(double(logit) - norm);
            // A NaN would break the ordering that the sort of guesses needs.
            joint.scores.push_back(std::isnan(score) ? -std::numeric_limits<float>::infinity() : score);
        }
        joint.duration = std::clamp(qint64(duration.front()), qint64(0), count);
        return joint;
    };

    // Whether `text` takes `guess` into a favoured word: on from the word it
    // is in, or as the start of a new one.
    const auto entersWord = [this](const Guess& guess, const Piece& text) {
        if (guess.inside)
            return walk(guess.inside, text.characters) != nullptr;
        return !text.word.empty() && walk(m_root.get(), text.word) != nullptr;
    };

    std::map<qint64, std::vector<Guess>> beams;
    {
        Guess first;
        first.h = std::make_shared<const MLArray>(MLArray::floats(
            { predictionLayers, 1, predictionWidth }, std::vector<float>(predictionLayers * predictionWidth, 0.0f)));
        first.c = first.h;
        step(blank, first);
        beams[0].push_back(std::move(first));
    }

    // Extends a copy of `g` by the joint's i-th id and files it under the frame it moves to. An i
    // above 0 is a second choice, taken only to reach a favoured word.
    const auto expand = [&](const Guess& g, const Joint& joint, std::size_t i, qint64 t) {
        const qint32 x = joint.ids[i];
        Guess n = g;
        n.score = g.score + joint.scores[i];
        qint64 advance = 0;
        if (x == blank) {
            // A blank changes nothing the joint is asked with, so without moving at least one
            // frame the search would repeat itself for ever.
            advance = std::max(joint.duration, qint64(1));
            n.emitted = 0;
            n.owing.reset();
        } else {
            const Piece& p = piece(x);
            const bool present = p.text && !p.text->isEmpty();
            const Node* m = nullptr;
            float bonus = 0;
            bool startsWord = !g.inside;
            // For a learned "cat", " ca" then "t" earns firstBonus and laterBonus, and "t" settles
            // both. If "r" follows " ca" instead, firstBonus is taken back, or the guess is
            // dropped when it was chasing. A piece that breaks off one word may still start
            // another.
            if (g.inside) {
                m = present ? walk(g.inside, p.characters) : nullptr;
                if (m) {
                    n.chasing = i != 0 || g.chasing;
                    bonus = laterBonus;
                } else {
                    // The word breaks off.
                    if (g.chasing)
                        return;
                    n.score -= g.owed;
                    n.owed = 0;
                    n.inside = nullptr;
                    n.chasing = false;
                    startsWord = true;
                }
            }
            if (startsWord) {
                m = p.word.empty() ? nullptr : walk(m_root.get(), p.word);
                n.chasing = i != 0 || n.chasing;
                if (m)
                    bonus = firstBonus;
                else
                    n.inside = nullptr;
            }
            if (m) {
                n.score += bonus;
                n.owed += bonus;
                if (m->whole) {
                    n.owed = 0;
                    n.chasing = false;
                }
                // A whole word may begin a longer one, so the guess stays inside while the tree
                // goes on.
                n.inside = m->next.empty() ? nullptr : m;
            }
            n.said.push_back({ x, t });
            // Feeding the prediction network waits until the guess survives the beam, so pruned
            // guesses cost no model run.
            n.owing = x;
            n.emitted = g.emitted + 1;
            // Duration 0 keeps the guess at this frame for another token, until the limit pushes
            // it on.
            if (joint.duration == 0 && n.emitted >= tokensPerFrame) {
                advance = 1;
                n.emitted = 0;
            } else if (joint.duration >= 1) {
                advance = joint.duration;
                n.emitted = 0;
            }
        }
        beams[t + advance].push_back(std::move(n));
    };

    qint64 t = 0;
    // A frame is left only once no guess waits there, since expanding may file guesses under the
    // same `t` for another round.
    while (t < count) {
        const auto at = beams.find(t);
        if (at == beams.end()) {
            ++t;
            continue;
        }
        std::vector<Guess> guesses = std::move(at->second);
        beams.erase(at);
        std::stable_sort(
            guesses.begin(), guesses.end(), [](const Guess& a, const Guess& b) { return a.score > b.score; });
        std::vector<Guess> kept(std::make_move_iterator(guesses.begin()),
            std::make_move_iterator(guesses.begin() + std::min<std::size_t>(beam, guesses.size())));
        // Chasing guesses vanish when their word breaks off, so one free guess is kept, even in
        // place of a better-scored one, for the search to fall back on. The front of `guesses` has
        // been moved from, so the look-up starts behind it.
        if (std::all_of(kept.begin(), kept.end(), [](const Guess& g) { return g.chasing; })) {
            const auto free = std::find_if(
                guesses.begin() + qsizetype(kept.size()), guesses.end(), [](const Guess& g) { return !g.chasing; });
            if (free != guesses.end())
                kept.back() = std::move(*free);
        }
        for (Guess& g : kept) {
            if (g.owing) {
                step(*g.owing, g);
                g.owing.reset();
            }
            const Joint joint = ask(t, *g.carried);
            expand(g, joint, 0, t);
            // Beside a first choice that is a token, one other id may branch off: the first listed
            // that scores within `margin` of it and enters a favoured word.
            if (joint.ids.front() != blank && joint.ids.size() >= 2 && !m_root->next.empty()) {
                for (std::size_t k = 1; k < joint.ids.size(); ++k) {
                    if (joint.ids[k] == blank || !(joint.scores[k] > joint.scores.front() - margin))
                        continue;
                    const Piece& p = piece(joint.ids[k]);
                    if (!p.text || p.text->isEmpty() || !entersWord(g, p))
                        continue;
                    expand(g, joint, k, t);
                    break;
                }
            }
        }
        if (!beams.contains(t))
            ++t;
    }

    // Bonuses of unfinished words are taken off here, so half a favoured word cannot win by them.
    const Guess* best = nullptr;
    for (const auto& [at, guesses] : beams)
        for (const Guess& g : guesses)
            if (!best || g.score - g.owed > best->score - best->owed)
                best = &g;
    if (!best)
        return {};
    Guess last = *best;
    if (last.owing) {
        step(*last.owing, last);
        last.owing.reset();
    }
    // Tokens may still be due when the frames run out, so the last two frames are asked again in
    // turn, greedily and without regard to durations: with count 100, frames 99, 98, 99 and so on.
    // A token restarts the count of blanks.
    int blanks = 0;
    for (int i = 0; i < tailSteps && blanks < tailBlanks; ++i) {
        const qint64 at = i % 2 == 0 ? count - 1 : std::max(count - 2, qint64(0));
        const Joint joint = ask(at, *last.carried);
        if (joint.ids.front() == blank) {
            ++blanks;
            continue;
        }
        last.said.push_back({ joint.ids.front(), at });
        step(joint.ids.front(), last);
        blanks = 0;
    }
    return last.said;
}

} // namespace veltrin
