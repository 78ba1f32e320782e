#include "platform/text/Cld2LanguageRecognizer.hpp"

#include <QByteArray>

#include <algorithm>
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <climits>
#include <cstdio> // compact_lang_det.h uses FILE without including it

namespace veltrin::platform::text {
namespace {

// An unreliable answer counts half, so it never looks confident.
constexpr double unreliableWeight = 0.5;

bool isLanguage(CLD2::Language language)
{
    // From X_BORK_BORK_BORK on, CLD2's extended results are pseudo-languages
    // (Pig Latin, Klingon, ...) and bare scripts ("xx-Latn").
    return language != CLD2::UNKNOWN_LANGUAGE && language != CLD2::TG_UNKNOWN_LANGUAGE
        && language < CLD2::X_BORK_BORK_BORK;
}

QString codeFor(CLD2::Language language)
{
    struct Renamed {
        const char* cld2;
        const char* code;
    };
    // CLD2 still uses these legacy codes.
    static constexpr Renamed renamed[] = {
        { "zh", "zh-Hans" },
        { "no", "nb" },
        { "iw", "he" },
        { "jw", "jv" },
    };
    const char* cld2 = CLD2::LanguageCode(language);
    for (const auto& entry : renamed) {
        if (qstrcmp(cld2, entry.cld2) == 0)
            return QString::fromLatin1(entry.code);
    }
    return QString::fromLatin1(cld2);
}

// CLD2 measures its input in int; longer text is cut at a character boundary.
int detectableLength(const QByteArray& utf8)
{
    if (utf8.size() <= INT_MAX)
        return static_cast<int>(utf8.size());
    int length = INT_MAX;
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

QList<LanguageHypothesis> Cld2LanguageRecognizer::hypotheses(
    const QString& text, int maximum, const QStringList& constraints) const
{
    if (maximum <= 0 || text.isEmpty())
        return {};
    const QByteArray utf8 = text.toUtf8(); // lone surrogates become "?"
    const CLD2::CLDHints noHints { nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE };
    CLD2::Language languages[3] {};
    int percents[3] {};
    double scores[3] {};
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.constData(), detectableLength(utf8), true, &noHints,
        CLD2::kCLDFlagBestEffort, languages, percents, scores, nullptr, &textBytes, &reliable, &validPrefix);

    QList<LanguageHypothesis> hypotheses;
    for (int i = 0; i < 3; ++i) {
        if (!isLanguage(languages[i]) || percents[i] <= 0)
            continue;
        const QString code = codeFor(languages[i]);
        if (!constraints.isEmpty() && !constraints.contains(code))
            continue;
        const double probability = percents[i] / 100.0 * (reliable ? 1.0 : unreliableWeight);
        hypotheses.append(LanguageHypothesis { code, std::clamp(probability, 0.0, 1.0) });
    }
    std::stable_sort(hypotheses.begin(), hypotheses.end(),
        [](const auto& a, const auto& b) { return a.probability > b.probability; });
    if (hypotheses.size() > maximum)
        hypotheses.resize(maximum);
    return hypotheses;
}

} // namespace veltrin::platform::text
