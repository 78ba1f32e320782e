/*
 * Converts a training report between JSON and nested structs. ModelReport::decode asks the reader
 * for vectors of examples and vocabulary entries, and each example asks for its own replacements,
 * so the element types' decode functions handle the inner objects. The encode functions mirror
 * this with the same key strings; a key renamed on one side alone would stop a written report from
 * being read back.
 */
#include "schemas/ModelReport.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

// The return type needs its full qualification because it stands before the function name that
// opens the class scope; inside the body the short names work.
ModelReport::ExamplesPayloadPayload::ReplacementsPayloadPayload
ModelReport::ExamplesPayloadPayload::ReplacementsPayloadPayload::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .from = object.required<qint64>(QStringLiteral("from")),
        .to = object.required<qint64>(QStringLiteral("to")),
        .replacement = object.required<QString>(QStringLiteral("replacement")),
    };
}

platform::json::Value ModelReport::ExamplesPayloadPayload::ReplacementsPayloadPayload::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("from"), from)
        .required(QStringLiteral("to"), to)
        .required(QStringLiteral("replacement"), replacement)
        .take();
}

ModelReport::ExamplesPayloadPayload ModelReport::ExamplesPayloadPayload::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // The replacements are read as part of their example, so one unreadable replacement fails the
    // whole example and with it the report.
    return {
        .text = object.required<QString>(QStringLiteral("text")),
        .replacements = object.required<std::vector<ReplacementsPayloadPayload>>(QStringLiteral("replacements")),
    };
}

platform::json::Value ModelReport::ExamplesPayloadPayload::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("text"), text)
        .required(QStringLiteral("replacements"), replacements)
        .take();
}

ModelReport::VocabularyPayloadPayload ModelReport::VocabularyPayloadPayload::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .text = object.required<QString>(QStringLiteral("text")),
        .replacement = object.required<QString>(QStringLiteral("replacement")),
        .count = object.required<qint64>(QStringLiteral("count")),
    };
}

platform::json::Value ModelReport::VocabularyPayloadPayload::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("text"), text)
        .required(QStringLiteral("replacement"), replacement)
        .required(QStringLiteral("count"), count)
        .take();
}

ModelReport ModelReport::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // Designated initialisers must follow the member order of the struct and are evaluated in that
    // order, so with both "version" and "wer" missing, the error names "version".
    return {
        .version = object.required<qint64>(QStringLiteral("version")),
        .baseWer = object.required<double>(QStringLiteral("baseWer")),
        .wer = object.required<double>(QStringLiteral("wer")),
        .trainHours = object.required<double>(QStringLiteral("trainHours")),
        .validHours = object.required<double>(QStringLiteral("validHours")),
        .examples = object.required<std::vector<ExamplesPayloadPayload>>(QStringLiteral("examples")),
        .vocabulary = object.required<std::vector<VocabularyPayloadPayload>>(QStringLiteral("vocabulary")),
    };
}

platform::json::Value ModelReport::encode() const
{
    // Both lists go through required, so a report without examples still hands its empty vector to
    // the writer.
    return ObjectWriter()
        .required(QStringLiteral("version"), version)
        .required(QStringLiteral("baseWer"), baseWer)
        .required(QStringLiteral("wer"), wer)
        .required(QStringLiteral("trainHours"), trainHours)
        .required(QStringLiteral("validHours"), validHours)
        .required(QStringLiteral("examples"), examples)
        .required(QStringLiteral("vocabulary"), vocabulary)
        .take();
}

} // namespace veltrin::Components::Schemas
