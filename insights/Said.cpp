/*
 * Splits a text into paragraphs, joins them again for the preview, and computes a row's folding
 * from heights and progress without keeping any state between calls.
 */
#include "insights/Said.hpp"

#include "platform/text/Regex.hpp"

#include <algorithm>

namespace veltrin {

Said Said::of(const QString& text)
{
    static const platform::text::Regex blankLine(QStringLiteral("\\n\\s*\\n"));
    Said said;
    qsizetype from = 0;
    const auto keep = [&said, &text](qsizetype start, qsizetype end) {
        const QString piece = text.mid(start, end - start).trimmed();
        if (!piece.isEmpty())
            said.paragraphs.append(piece);
    };
    for (const auto& match : blankLine.allMatches(text)) {
        keep(from, match.range.start);
        from = match.range.end();
    }
    // Takes what follows the last blank line, or the whole text when there is none.
    keep(from, text.size());
    return said;
}

QString Said::flowing() const
{
    static const platform::text::Regex lineBreak(QStringLiteral("\\s*\\n\\s*"));
    return lineBreak.replaceAll(paragraphs.join(u' '), QStringLiteral(" "));
}

namespace folding {

bool foldable(double shown, double whole, bool expanded)
{
    return shown + 1 < whole || expanded;
}

double duration(double shown, double whole)
{
    // A difference of 300 points gives 0.135 + 0.16 = 0.295 s. Differences below about 44 points
    // stay at 0.18, those above about 489 at 0.38.
    return std::min(std::max(std::max(whole - shown, 0.0) * 0.00045 + 0.16, 0.18), 0.38);
}

double height(double first, double last, double progress)
{
    return first + progress * (last - first);
}

double opacity(bool whole, bool folds, double progress)
{
    // When the text folds, exactly one part is visible: the preview at progress 0, the paragraphs
    // as soon as it is above 0.
    return folds && whole != (progress > 0) ? 0 : 1;
}

} // namespace folding
} // namespace veltrin
