/*
 * Declares the report as plain nested value types: a report holds examples and vocabulary entries,
 * and an example holds its replacements. Everything is owned by value, so copying a report copies
 * the whole tree. Each level has its own decode and encode pair, which lets the vectors be coded
 * element by element.
 */
#pragma once
// The training report of a personal-model release; offsets count UTF-16 code
// units. coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct ModelReport {
    struct ExamplesPayloadPayload {
        struct ReplacementsPayloadPayload {
            qint64 from;
            qint64 to;
            QString replacement;

            bool operator==(const ReplacementsPayloadPayload&) const = default;

            [[nodiscard]] static ReplacementsPayloadPayload decode(const platform::json::Value& value);
            [[nodiscard]] platform::json::Value encode() const;
        };

        QString text;
        std::vector<ReplacementsPayloadPayload> replacements;

        bool operator==(const ExamplesPayloadPayload&) const = default;

        [[nodiscard]] static ExamplesPayloadPayload decode(const platform::json::Value& value);
        [[nodiscard]] platform::json::Value encode() const;
    };

    struct VocabularyPayloadPayload {
        QString text;
        QString replacement;
        qint64 count;

        bool operator==(const VocabularyPayloadPayload&) const = default;

        [[nodiscard]] static VocabularyPayloadPayload decode(const platform::json::Value& value);
        [[nodiscard]] platform::json::Value encode() const;
    };

    // The numbers have no default values, so build a report with braces; a plain local declaration
    // would leave them indeterminate.
    qint64 version;
    double baseWer;
    double wer;
    double trainHours;
    double validHours;
    std::vector<ExamplesPayloadPayload> examples;
    std::vector<VocabularyPayloadPayload> vocabulary;

    // Doubles are compared exactly, so a report holding a NaN is not equal even to itself.
    bool operator==(const ModelReport&) const = default;

    [[nodiscard]] static ModelReport decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
