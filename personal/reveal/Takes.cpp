/*
 * Turns example sentences and their replacements into line layouts at one shared font size. plan()
 * cuts each example into units once, as that does not depend on the size, then goes through the
 * sizes from large to small: it measures the units, has split() break them into lines, and stops
 * at the first size that suits. split() asks best() for the cheapest cut into two, then three,
 * then four lines. No result is kept between calls, and text widths come only from the measure
 * handed in.
 */
#include "personal/reveal/Takes.hpp"

#include "platform/text/Words.hpp"
#include "platform/ui/TypeScale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrin {

namespace {

// Code units [start, end) of `text`, both clamped to it; an unpaired
// surrogate (a pair cut at either end) becomes U+FFFD.
QString decoded(const QString& text, qint64 start, qint64 end)
{
    const qint64 size = text.size();
    start = std::clamp<qint64>(start, 0, size);
    end = std::clamp<qint64>(end, 0, size);
    if (end <= start)
        return {};
    QString part = text.mid(start, end - start);
    // A whole pair is stepped over; a lone half is replaced one for one, so `part` keeps its
    // length and the index stays right.
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (c.isHighSurrogate() && i + 1 < part.size() && part.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            part[i] = QChar::ReplacementCharacter;
    }
    return part;
}

// Line breaks do not count here, though isSpace() in appendWords() accepts them: plain words split
// at a newline, while a fix keeps one at its edge.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The plain pieces of a segment: its parts between whitespace, the first
// glued to what came before.
void appendWords(std::vector<Takes::Piece>& pieces, const QString& segment)
{
    qsizetype k = 0;
    qsizetype start = 0;
    // Runs one step past the end so that the last word is added like the others. `k` also counts
    // empty parts: in " a" the empty part before the space takes k = 0, so "a" is not glued, while
    // a segment "a" straight after a fix is.
    for (qsizetype i = 0; i <= segment.size(); ++i) {
        if (i < segment.size() && !segment.at(i).isSpace())
            continue;
        if (i > start)
            pieces.push_back({ segment.mid(start, i - start), {}, {}, 0, false, k == 0 && !pieces.empty(), false });
        ++k;
        start = i + 1;
    }
}

// A word that must not end a line: one or two letters, or a short joining word.
bool binds(const QString& word)
{
    static const std::array<QString, 5> joining { QStringLiteral("the"), QStringLiteral("for"), QStringLiteral("with"),
        QStringLiteral("from"), QStringLiteral("and") };
    if (std::ranges::find(joining, word.toLower()) != joining.end())
        return true;
    // Punctuation belongs to the word, so "of" binds, but "a," does not, as the comma is no
    // letter, and "with," misses the list above.
    const QList<platform::text::TextRange> characters = platform::text::graphemes(word);
    if (characters.empty() || characters.size() > 2)
        return false;
    return std::ranges::all_of(characters, [&](const platform::text::TextRange& range) {
        return platform::text::isLetter(word.mid(range.start, range.length));
    });
}

// The widths of a sentence's lines for cuts at `cuts` (exclusive ends).
struct Widths {
    std::vector<double> prefix; // prefix[i]: the first i units, without gaps
    double gap;

    // A line has one gap fewer than units. For widths 210, 210, 250 and gap 5, the prefix is 0,
    // 210, 420, 670 and of(1, 3) is 670 - 210 + 5 = 465.
    [[nodiscard]] double of(int a, int b) const { return prefix[b] - prefix[a] + gap * std::max(b - a - 1, 0); }
};

struct Candidate {
    std::vector<Takes::Range> lines;
    double score;
    double shortest;
    double longest;
};

// The best way to cut 0..<n into k lines (Part's scoring), enumerating the
// cuts in ascending lexicographic order and keeping the first of equal
// scores. A line wider than the limit ends the walk of its cut: moving the
// cut further only widens it.
std::optional<Candidate> best(const Widths& widths, int n, int k, double limit)
{
    std::optional<Candidate> winner;
    std::vector<int> ends(k);
    ends[k - 1] = n;
    const auto score = [&] {
        double first = 0, last = 0, longest = 0, shortest = std::numeric_limits<double>::infinity();
        int start = 0;
        for (int line = 0; line < k; ++line) {
            const double width = widths.of(start, ends[line]);
            if (line == 0)
                first = width;
            if (line == k - 1)
                last = width;
            longest = std::max(longest, width);
            shortest = std::min(shortest, width);
            start = ends[line];
        }
        // The walk below checks each line but the last, whose end is fixed at `n`, so that one is
        // first held against the limit here.
        if (longest > limit)
            return;
        const double value = longest + 0.15 * std::max(0.0, last - first) + (last < 0.38 * longest ? 40.0 : 0.0);
        if (winner && value >= winner->score)
            return;
        std::vector<Takes::Range> lines;
        start = 0;
        for (int line = 0; line < k; ++line) {
            lines.push_back({ start, ends[line] });
            start = ends[line];
        }
        winner = Candidate { std::move(lines), value, shortest, longest };
    };
    // cut(line, start): chooses the end of `line`, which begins at `start`.
    const std::function<void(int, int)> cut = [&](int line, int start) {
        if (line == k - 1) {
            score();
            return;
        }
        // Leaves at least one unit for each later line: with n = 5 and k = 3, the first line ends
        // at 3 at the latest.
        for (int end = start + 1; end <= n - (k - 1 - line); ++end) {
            if (widths.of(start, end) > limit)
                break;
            ends[line] = end;
            cut(line + 1, end);
        }
    };
    cut(0, 0);
    return winner;
}

} // namespace

Takes::Take Takes::Take::from(const ModelReport::Example& example)
{
    const QString& text = example.text;
    const qint64 size = text.size();
    std::vector<ModelReport::Replacement> replacements = example.replacements;
    // The cursor below only moves forward, so fixes must come by start. Of two with the same
    // start, the one earlier in the report goes first; the second is then dropped if the first
    // covers text, but kept if the first only inserts, as a span 5 to 5 leaves the cursor at 5.
    std::ranges::stable_sort(replacements, {}, &ModelReport::Replacement::from);

    std::vector<Piece> pieces;
    qint64 cursor = 0;
    int fixes = 0;
    for (const ModelReport::Replacement& r : replacements) {
        if (r.from < cursor)
            continue; // inside a fix already made
        const QString segment = decoded(text, cursor, std::min(r.from, size));
        appendWords(pieces, segment);
        // No whitespace before the fix means it touches the previous piece, a word or another fix,
        // and must not be parted from it by a line break.
        const bool glue = (segment.isEmpty() || !segment.back().isSpace()) && !pieces.empty();
        Piece fix;
        fix.from = trimmedHorizontally(decoded(text, std::min(r.from, size), std::min(std::max(r.from, r.to), size)));
        fix.to = trimmedHorizontally(r.replacement);
        fix.n = fixes++;
        fix.fix = true;
        fix.glue = glue;
        pieces.push_back(std::move(fix));
        // A span that ends before it starts moves the cursor no further back
        // than its start, so no text is shown twice.
        cursor = std::max(r.from, r.to);
    }
    appendWords(pieces, decoded(text, cursor, size));

    // Bindings chain: in "in the end", "in" holds "the" and "the" holds "end", so all three form
    // one unit. `bound` records the space that gluing would otherwise lose. Pieces already glued
    // are left alone, as they had no space between them.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (!pieces[i + 1].glue && !pieces[i].fix && binds(pieces[i].word))
            pieces[i + 1].glue = pieces[i + 1].bound = true;
    }

    Take take;
    take.fixes = fixes;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == 0 || !pieces[i].glue)
            take.units.emplace_back();
        take.units.back().push_back(std::move(pieces[i]));
    }
    return take;
}

std::optional<QString> Takes::Take::plain(Range range) const
{
    QStringList texts;
    for (int u = range.from; u < range.to; ++u) {
        QString text;
        for (const Piece& piece : units.at(u)) {
            if (piece.fix)
                return std::nullopt;
            // A piece that is glued but not bound follows directly, as it did in the sentence.
            if (piece.bound)
                text += u' ';
            text += piece.word;
        }
        texts.append(text);
    }
    return texts.join(u' ');
}

Takes::Measure Takes::measure()
{
    return [](const QString& text, double size, QFont::Weight weight, double kern) {
        return platform::TypeScale::width(text, size, weight, kern);
    };
}

Takes::Metrics Takes::metrics(double size, const Measure& measure)
{
    // Rounded to whole points: size 20 gives a line height of 34, pills 28 high with padding 8,
    // and an arrow of 12.
    return { size, std::round(1.7 * size), std::round(1.4 * size), std::round(0.42 * size), std::round(0.6 * size),
        measure(QStringLiteral("\u00A0"), size, QFont::Normal, kern) };
}

double Takes::width(const std::vector<Piece>& unit, const Metrics& m, const Measure& measure)
{
    double total = 0;
    for (const Piece& piece : unit) {
        if (piece.bound)
            total += m.space;
        if (!piece.fix) {
            total += measure(piece.word, m.size, QFont::Normal, kern);
            continue;
        }
        // An empty side gets no pill, and the arrow needs both sides. At size 20, two texts 10
        // wide each need 10 + 2 * 8 = 26, raised to 36, so the fix takes 36 + 12 + 6.4 + 36 =
        // 90.4.
        if (!piece.from.isEmpty())
            total += std::max(measure(piece.from, m.size, QFont::Normal, kern) + 2 * m.pp, pillMinimum);
        if (!piece.from.isEmpty() && !piece.to.isEmpty())
            total += m.aw + arrowGap * m.size;
        if (!piece.to.isEmpty())
            total += std::max(measure(piece.to, m.size, QFont::DemiBold, kern) + 2 * m.pp, pillMinimum);
    }
    return total;
}

std::optional<std::vector<Takes::Range>> Takes::split(const std::vector<double>& widths, double gap, double limit)
{
    const int n = int(widths.size());
    Widths lines { { 0 }, gap };
    for (const double width : widths)
        lines.prefix.push_back(lines.prefix.back() + width);
    const double whole = lines.of(0, n);
    // A single unit cannot be broken, so it either fits or the sentence has no layout.
    if (n < 2) {
        if (whole <= limit)
            return std::vector<Range> { { 0, n } };
        return std::nullopt;
    }
    // Short sentences stay on one line without a search; plan() passes a limit of 500, so 350
    // fits.
    if (whole <= 350)
        return std::vector<Range> { { 0, n } };
    std::optional<Candidate> w;
    int k = 2;
    // The first count that works wins, so a sentence gets as few lines as the limit allows. There
    // are never more lines than units.
    for (; k <= std::min(n, mostLines); ++k) {
        w = best(lines, n, k, limit);
        if (w)
            break;
    }
    if (!w)
        return std::nullopt;
    // A lopsided pair is worse than one long line, if that fits: widths 400 and 60 with gap 5 make
    // 465 in all, and 60 is under 0.4 * 400, so they stay together.
    if (k == 2 && whole <= limit && w->shortest < 0.4 * w->longest)
        return std::vector<Range> { { 0, n } };
    const double ratio = w->shortest / w->longest;
    // Three lines replace two uneven, wide ones only when clearly more even. Widths 210, 210, 250
    // with gap 5 split into 425 and 250, a ratio of 0.59; three lines give 210 / 250 = 0.84, at
    // least 0.1 better, and are taken.
    if (k == 2 && n >= 3 && ratio < 0.66 && w->longest > 400) {
        const std::optional<Candidate> z = best(lines, n, 3, limit);
        if (z && z->shortest / z->longest >= ratio + 0.1)
            return z->lines;
    }
    return w->lines;
}

Takes::Plan Takes::plan(const std::vector<ModelReport::Example>& examples, const Measure& measure)
{
    std::vector<Take> takes;
    takes.reserve(examples.size());
    for (const ModelReport::Example& example : examples)
        takes.push_back(Take::from(example));

    Metrics chosen {};
    std::vector<std::optional<std::vector<Range>>> chosenLines;
    // Each size measures everything again, since the widths, the space and so the breaks depend on
    // it.
    for (const double size : sizes) {
        const Metrics m = metrics(size, measure);
        // Beyond this a sentence fits no four lines: its gaps fall at the breaks.
        const double widest = mostLines * lineLimit + (mostLines - 1) * m.space;
        std::vector<std::optional<std::vector<Range>>> lines;
        int most = 0;
        for (const Take& take : takes) {
            std::vector<double> widths;
            double running = 0;
            bool tooWide = false;
            for (const auto& unit : take.units) {
                widths.push_back(width(unit, m, measure));
                running += widths.back() + (widths.size() > 1 ? m.space : 0);
                if (running > widest) {
                    tooWide = true;
                    break;
                }
            }
            lines.push_back(tooWide ? std::nullopt : split(widths, m.space, lineLimit));
            if (lines.back())
                most = std::max(most, int(lines.back()->size()));
        }
        chosen = m;
        chosenLines = std::move(lines);
        // Exact comparison works because `size` is a copy of an element of `sizes`.
        const bool last = size == sizes.back();
        // Four lines are accepted only at the smallest size; before that, a smaller font may bring
        // the sentence down to three.
        if (most >= mostLines) {
            if (last)
                break;
            continue;
        }
        // Three lines at size 20 take 34 * 3 + 24 = 126 of the 201 points, so that size is kept.
        if (last || m.lh * most + reserved <= heightLimit)
            break;
    }

    Plan plan { {}, chosen };
    for (std::size_t i = 0; i < takes.size(); ++i) {
        // Sentences without a layout or without a fix are left out, so the plan may hold fewer
        // takes than examples, or none, while its metrics are still set.
        if (!chosenLines[i] || takes[i].fixes == 0)
            continue;
        takes[i].lines = *chosenLines[i];
        plan.takes.push_back(std::move(takes[i]));
    }
    return plan;
}

} // namespace veltrin
