#pragma once
// The application's copy of a personal release's training report: the word
// error rates of the default and of the personal model on the user's takes,
// the example sentences the personal model writes differently and the words
// it learned, all in the service's order. The reveal draws from it, the
// personal-model row shows its headline number, and a model is offered only
// when `improved()`.
//
// A plain value: any thread; equality compares every field in order.

#include "schemas/ModelReport.hpp"

#include <QString>

#include <vector>

namespace veltrin {

struct ModelReport {
    struct Replacement {
        // A half-open span of the example's text in UTF-16 code units, as the
        // service sent it (not checked here: the layout clamps it).
        qint64 from;
        qint64 to;
        QString replacement; // what the personal model writes for the span

        bool operator==(const Replacement&) const = default;
    };

    struct Example {
        QString text; // the sentence as the default model wrote it
        std::vector<Replacement> replacements;

        bool operator==(const Example&) const = default;
    };

    struct Word {
        QString text; // as the default model wrote it
        QString replacement; // as the personal model writes it
        qint64 count; // occurrences in the user's takes

        bool operator==(const Word&) const = default;
    };

    double baseWer; // word error rate of the default model
    double wer; // word error rate of the personal model
    std::vector<Example> examples;
    std::vector<Word> vocabulary;

    bool operator==(const ModelReport&) const = default;

    // Everything but the service's version and training hours, orders kept.
    [[nodiscard]] static ModelReport from(const Components::Schemas::ModelReport& report);

    // The percentage of errors the personal model avoids, rounded half away
    // from zero; negative when it is worse. 0 when `baseWer` is not above 0,
    // when a rate is not finite, and when the percentage does not fit 32 bits:
    // no such report shows an improvement.
    [[nodiscard]] int fewer() const;
    [[nodiscard]] bool improved() const { return fewer() > 0; }
};

} // namespace veltrin
