#pragma once
// Which languages a text is written in, behind a seam so tests can fake it.
//
// Contract
// - hypotheses() may be called from any thread at once.
// - shared() and setShared() may be called from any thread; a recogniser set
//   as the shared one must outlive its use.
// - Codes are BCP-47 style: "en", "de", "nb" (never "no"), "he" (never "iw"),
//   "zh-Hans" (simplified Chinese), "zh-Hant" (traditional), "ja", ...

#include <QList>
#include <QString>
#include <QStringList>

namespace veltrin::platform::text {

struct LanguageHypothesis {
    QString code;
    double probability; // in [0, 1]
};

class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer();

    // Up to `maximum` candidates, most likely first; none for text without
    // letters, or when `maximum` <= 0. With `constraints` (empty: any language)
    // only those codes are ever answered.
    [[nodiscard]] virtual QList<LanguageHypothesis> hypotheses(
        const QString& text, int maximum, const QStringList& constraints = {}) const = 0;

    // The recogniser everyone asks: CLD2 unless replaced.
    [[nodiscard]] static const LanguageRecognizer& shared();
    // Replaces the shared recogniser; nullptr restores CLD2.
    static void setShared(const LanguageRecognizer* recognizer);
};

} // namespace veltrin::platform::text
