#pragma once
// What a take said, for the history row: its text split into paragraphs at
// blank lines (a line feed, any whitespace, a line feed), each trimmed,
// empty ones dropped; and the flowing form of the two-line preview, the
// paragraphs joined by one space with every line break inside them made a
// space. Pure, any thread.

#include <QString>
#include <QStringList>

namespace veltrin {

struct Said {
    QStringList paragraphs;

    [[nodiscard]] static Said of(const QString& text);
    // One paragraph without line breaks.
    [[nodiscard]] QString flowing() const;
    [[nodiscard]] bool isEmpty() const { return paragraphs.isEmpty(); }
};

// How the text column of a row folds. Heights are in points; `shown` is the
// two-line preview's, `whole` the unlimited flowing text's at the same width.
namespace folding {

inline constexpr double paragraphSpacing = 7.15; // points between paragraphs
inline constexpr double lineHeight = 17; // points, every text line

// The text can fold: it needs more than a point beyond the preview, or it is
// open now.
[[nodiscard]] bool foldable(double shown, double whole, bool expanded);
// Seconds the unfold takes: 0.45 ms a point of difference on 0.16 s, within
// 0.18 to 0.38 s.
[[nodiscard]] double duration(double shown, double whole);
// The column's height at `progress` (0 folded, 1 open) between the first and
// the last child's heights.
[[nodiscard]] double height(double first, double last, double progress);
// The opacity of the preview (`whole` false) or the paragraphs (`whole` true):
// hidden when the text folds and the part is not the one `progress` shows.
[[nodiscard]] double opacity(bool whole, bool folds, double progress);

} // namespace folding
} // namespace veltrin
