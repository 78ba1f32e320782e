#pragma once
// The fonts of the notch's texts and the measures taken with them. Each font
// is made once and is the same object the views draw with, so a measured
// width is the drawn width: Inter with Noto Color Emoji behind it, sizes in
// pixels, letter spacing (kern) added after every character. Main thread
// (fonts and their metrics need the GUI thread).

#include "dictation/Dictation.hpp"
#include "overlay/light/NotchOfferContent.hpp"

#include <QFont>
#include <QSizeF>
#include <QString>

namespace veltrin {

class NotchMeasure {
public:
    static constexpr double headingKern = 1.26;
    // Between the offer's text column and its button.
    static constexpr double offerSpacing = 14;

    [[nodiscard]] static const QFont& headingFont(); // 9 bold, kerned
    [[nodiscard]] static const QFont& emojiFont(); // 13 regular
    [[nodiscard]] static const QFont& badgeTitleFont(); // 12 semibold
    [[nodiscard]] static const QFont& badgeSubtitleFont(); // 12 regular
    [[nodiscard]] static const QFont& offerFont(); // 12 semibold
    [[nodiscard]] static const QFont& labelFont(); // 12 medium, the label beside the notch

    [[nodiscard]] static double headingWidth(const QString& text);
    // max(ceil(button text) + 24, 48).
    [[nodiscard]] static double offerButton(const NotchOfferContent& content);
    // ceil(max(title, heading) + 14 + button).
    [[nodiscard]] static double offerWidth(const NotchOfferContent& content);
    // The one line of a badge: "<emoji> ", the title, " · <subtitle>", each
    // run in its own font.
    [[nodiscard]] static double badgeLineWidth(const DictationCompletion::Badge& badge);
    // The label's advance and line height; zero for an empty text.
    [[nodiscard]] static QSizeF labelSize(const QString& text);

    [[nodiscard]] static QString badgeHeading() { return QStringLiteral("ACHIEVEMENT UNLOCKED"); }
    [[nodiscard]] static QString badgeEmojiRun(const DictationCompletion::Badge& badge);
    [[nodiscard]] static QString badgeSubtitleRun(const DictationCompletion::Badge& badge);
};

} // namespace veltrin
