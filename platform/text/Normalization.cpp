/*
 * Normalises text through ICU and builds the loose folding used for comparisons on top of it.
 * folded() runs up to three passes, each taking the previous one's result: width, case, then
 * diacritics. The width and diacritic passes walk the text by code point and call normalized()
 * themselves, while case folding and normalisation go through icu_string::transformed(). Where ICU
 * cannot do a step, the text goes on unchanged by it.
 */
#include "platform/text/Normalization.hpp"

#include "platform/text/IcuString.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace veltrin::platform::text {
namespace {

const UNormalizer2* normalizer(NormalForm form)
{
    // ICU's own immutable singletons; null only when ICU's data is missing.
    UErrorCode status = U_ZERO_ERROR;
    switch (form) {
    case NormalForm::nfc:
        return unorm2_getNFCInstance(&status);
    case NormalForm::nfd:
        return unorm2_getNFDInstance(&status);
    case NormalForm::nfkc:
        return unorm2_getNFKCInstance(&status);
    case NormalForm::nfkd:
        return unorm2_getNFKDInstance(&status);
    }
    Q_UNREACHABLE();
}

QString caseFolded(const QString& text)
{
    // The result can outgrow the source: "Straße" has 6 units and folds to the 7 of "strasse", so
    // the first call overflows and the second gets the larger buffer.
    return icu_string::transformed(
        text, [](const UChar* source, int32_t length, UChar* destination, int32_t capacity, UErrorCode* status) {
            return u_strFoldCase(destination, capacity, source, length, U_FOLD_CASE_DEFAULT, status);
        });
}

// Appends `piece` to `out`. A piece that is one combining mark (a halfwidth
// voiced sound mark became U+3099) joins the character before it when the two
// compose, as NFKC would compose them ("ｶﾞ" -> "ガ").
void appendComposing(QString& out, const QString& piece)
{
    const auto* data = icu_string::utf16(piece);
    const auto length = static_cast<int32_t>(piece.size());
    int32_t index = 0;
    UChar32 mark = 0;
    U16_NEXT(data, index, length, mark);
    // After U16_NEXT, index equals length only if the piece is a single code point. It need not be
    // a mark: any single character is offered for composition, and composePair answers with a
    // negative value when the pair has none. The piece itself must not be empty.
    if (index == length && !out.isEmpty()) {
        const auto* before = icu_string::utf16(out);
        auto start = static_cast<int32_t>(out.size());
        UChar32 previous = 0;
        // Moves start back over the whole last character, a surrogate pair included, so that
        // truncate(start) removes all of it.
        U16_PREV(before, 0, start, previous);
        const UNormalizer2* nfc = normalizer(NormalForm::nfc);
        const UChar32 composed = nfc ? unorm2_composePair(nfc, previous, mark) : -1;
        if (composed >= 0) {
            out.truncate(start);
            out.append(QChar::fromUcs4(static_cast<char32_t>(composed)));
            return;
        }
    }
    out.append(piece);
}

QString widthFolded(const QString& text)
{
    if (!icu_string::fits(text))
        return text;
    const auto* data = icu_string::utf16(text);
    const auto length = static_cast<int32_t>(text.size());
    QString out;
    out.reserve(text.size());
    for (int32_t index = 0; index < length;) {
        const int32_t start = index;
        UChar32 c = 0;
        U16_NEXT(data, index, length, c);
        // Only wide and narrow forms are replaced: fullwidth "Ａ" becomes "A", but the ligature
        // "ﬁ", whose decomposition is of another type, stays. NFKC over the whole text would
        // change both.
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        if (type == U_DT_WIDE || type == U_DT_NARROW)
            appendComposing(out, normalized(text.sliced(start, index - start), NormalForm::nfkc));
        else
            out.append(QStringView(text).sliced(start, index - start));
    }
    return out;
}

QString withoutNonspacingMarks(const QString& text)
{
    const QString decomposed = normalized(text, NormalForm::nfd);
    if (!icu_string::fits(decomposed))
        return text;
    const auto* data = icu_string::utf16(decomposed);
    const auto length = static_cast<int32_t>(decomposed.size());
    QString kept;
    kept.reserve(decomposed.size());
    for (int32_t index = 0; index < length;) {
        const int32_t start = index;
        UChar32 c = 0;
        U16_NEXT(data, index, length, c);
        // "é" splits into "e" and U+0301, and only the "e" is kept. The Japanese voicing mark
        // U+3099 is in this category as well, so "ガ" becomes "カ". Spacing marks stay.
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(QStringView(decomposed).sliced(start, index - start));
    }
    // Rejoins what NFD split but the loop kept, such as the separate letters of a Hangul syllable.
    return normalized(kept, NormalForm::nfc);
}

} // namespace

QString normalized(const QString& text, NormalForm form)
{
    const UNormalizer2* instance = normalizer(form);
    if (!instance)
        return text;
    return icu_string::transformed(text,
        [instance](const UChar* source, int32_t length, UChar* destination, int32_t capacity, UErrorCode* status) {
            return unorm2_normalize(instance, source, length, destination, capacity, status);
        });
}

QString folded(const QString& text, int options)
{
    QString result = text;
    // Width goes first because the halfwidth voicing mark is no nonspacing mark and would survive
    // the last pass: "ｶﾞ" becomes "ガ" here and "カ" there.
    if (options & widthInsensitive)
        result = widthFolded(result);
    if (options & caseInsensitive)
        result = caseFolded(result);
    // Comes after case folding, which can itself produce marks: "İ" folds to "i" and U+0307, and
    // this pass drops the dot.
    if (options & diacriticInsensitive)
        result = withoutNonspacingMarks(result);
    return result;
}

} // namespace veltrin::platform::text
