#include "platform/text/Words.hpp"

#include "platform/text/IcuString.hpp"
#include "platform/text/Scalars.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace veltrin::platform::text {
namespace {

enum class Unit { word, grapheme };

std::unique_ptr<icu::BreakIterator> makeIterator(Unit unit)
{
    UErrorCode status = U_ZERO_ERROR;
    // The root locale's word rules already hand Chinese, Japanese, Thai and
    // the like to ICU's dictionaries.
    std::unique_ptr<icu::BreakIterator> iterator(unit == Unit::word
            ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
            : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(iterator) : nullptr;
}

// A break iterator holds the text and position it walks, so it cannot be
// shared between threads; making one loads rules and dictionaries, too slow to
// repeat per call. Hence one per thread and unit, made on first use.
icu::BreakIterator* iteratorFor(Unit unit)
{
    thread_local const std::unique_ptr<icu::BreakIterator> word = makeIterator(Unit::word);
    thread_local const std::unique_ptr<icu::BreakIterator> grapheme = makeIterator(Unit::grapheme);
    return unit == Unit::word ? word.get() : grapheme.get();
}

// The segments between consecutive boundaries of `text` for which `keep`
// holds; `keep` sees the iterator standing at the segment's end. The walk
// ends after `limit` segments.
template <typename Keep> QList<TextRange> segments(const QString& text, Unit unit, Keep keep, qsizetype limit = -1)
{
    icu::BreakIterator* iterator = iteratorFor(unit);
    if (text.isEmpty() || !icu_string::fits(text) || !iterator)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UText input = UTEXT_INITIALIZER;
    utext_openUChars(&input, icu_string::utf16(text), text.size(), &status);
    iterator->setText(&input, status); // a shallow clone: reads `text`'s buffer in place
    QList<TextRange> ranges;
    if (U_SUCCESS(status)) {
        for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
             start = end, end = iterator->next()) {
            if (limit >= 0 && ranges.size() >= limit)
                break;
            if (keep(*iterator))
                ranges.append(TextRange { start, end - start });
        }
    }
    utext_close(&input);
    return ranges;
}

} // namespace

QList<TextRange> words(const QString& text)
{
    // Rule statuses below UBRK_WORD_NONE_LIMIT mark spaces, punctuation,
    // symbols and emoji; numbers, letters, kana and ideographs lie above.
    return segments(text, Unit::word,
        [](const icu::BreakIterator& iterator) { return iterator.getRuleStatus() >= UBRK_WORD_NONE_LIMIT; });
}

QList<TextRange> graphemes(const QString& text)
{
    return segments(text, Unit::grapheme, [](const icu::BreakIterator&) { return true; });
}

QString firstGraphemes(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text; // a grapheme holds at least one code unit
    const QList<TextRange> kept = segments(
        text, Unit::grapheme, [](const icu::BreakIterator&) { return true; }, count);
    if (kept.isEmpty())
        return {};
    return text.left(kept.back().end());
}

bool isLetter(const QString& grapheme)
{
    return !grapheme.isEmpty() && u_isalpha(UChar32(firstScalar(grapheme)));
}

} // namespace veltrin::platform::text
