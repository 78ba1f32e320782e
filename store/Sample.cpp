#include "store/Sample.hpp"

#include "store/Language.hpp"

#include <QUuid>

namespace veltrin {

using platform::AttributeType;
using platform::StoredValue;

const platform::Entity& Sample::entity()
{
    static const platform::Entity entity {
        QStringLiteral("Sample"),
        {
            { QStringLiteral("identifier"), AttributeType::text, false, false, QString() },
            { QStringLiteral("recordedAt"), AttributeType::date, false, true, {} },
            { QStringLiteral("duration"), AttributeType::real, false, false, 0.0 },
            { QStringLiteral("zone"), AttributeType::text, false, false, QString() },
            { QStringLiteral("folder"), AttributeType::text, false, false, {} },
            { QStringLiteral("offset"), AttributeType::real, false, false, 0.0 },
            { QStringLiteral("mode"), AttributeType::text, false, false, {} },
            { QStringLiteral("context"), AttributeType::text, false, false, QString() },
            { QStringLiteral("appId"), AttributeType::text, false, false, QString() },
            { QStringLiteral("output"), AttributeType::text, false, false, {} },
            { QStringLiteral("model"), AttributeType::text, false, false, QString() },
            { QStringLiteral("formatted"), AttributeType::text, false, false, QString() },
            { QStringLiteral("isUploaded"), AttributeType::boolean, false, false, qint64(0) },
            { QStringLiteral("words"), AttributeType::integer, false, false, qint64(0) },
            { QStringLiteral("language"), AttributeType::text, false, false, QString() },
        },
    };
    return entity;
}

Sample::Sample()
    : PersistentRecord(entity())
{
}

Sample::Sample(const Fields& fields)
    : Sample()
{
    setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    setRecordedAt(fields.recordedAt);
    setDuration(fields.duration);
    setFolder(fields.folder);
    setOffset(fields.offset);
    setMode(fields.mode);
    setZone(fields.zone);
    setAppId(fields.appId);
    setContext(fields.context);
    setOutput(fields.output);
    setModel(fields.model);
    setFormatted(fields.formatted);
    setWords(fields.words);
    setUploaded(false);
    setLanguage(Language::of(fields.output, fields.engine, fields.languages));
}

QString Sample::identifier() const
{
    return platform::storedText(value(identifierField));
}
QDateTime Sample::recordedAt() const
{
    return platform::storedDateValue(value(recordedAtField));
}
double Sample::duration() const
{
    return platform::storedReal(value(durationField));
}
QString Sample::zone() const
{
    return platform::storedText(value(zoneField));
}
QString Sample::folder() const
{
    return platform::storedText(value(folderField));
}
double Sample::offset() const
{
    return platform::storedReal(value(offsetField));
}
QString Sample::mode() const
{
    return platform::storedText(value(modeField));
}
QString Sample::context() const
{
    return platform::storedText(value(contextField));
}
QString Sample::appId() const
{
    return platform::storedText(value(appIdField));
}
QString Sample::output() const
{
    return platform::storedText(value(outputField));
}
QString Sample::model() const
{
    return platform::storedText(value(modelField));
}
QString Sample::formatted() const
{
    return platform::storedText(value(formattedField));
}
bool Sample::isUploaded() const
{
    return platform::storedInteger(value(isUploadedField)) != 0;
}
qint64 Sample::words() const
{
    return platform::storedInteger(value(wordsField));
}
QString Sample::language() const
{
    return platform::storedText(value(languageField));
}

QString Sample::text() const
{
    const QString formattedText = formatted();
    return formattedText.isEmpty() ? output() : formattedText;
}

void Sample::setIdentifier(const QString& value)
{
    setValue(identifierField, value);
}
void Sample::setRecordedAt(const QDateTime& value)
{
    setValue(recordedAtField, platform::storedValue(value));
}
void Sample::setDuration(double value)
{
    setValue(durationField, value);
}
void Sample::setZone(const QString& value)
{
    setValue(zoneField, value);
}
void Sample::setFolder(const QString& value)
{
    setValue(folderField, value);
}
void Sample::setOffset(double value)
{
    setValue(offsetField, value);
}
void Sample::setMode(const QString& value)
{
    setValue(modeField, value);
}
void Sample::setContext(const QString& value)
{
    setValue(contextField, value);
}
void Sample::setAppId(const QString& value)
{
    setValue(appIdField, value);
}
void Sample::setOutput(const QString& value)
{
    setValue(outputField, value);
}
void Sample::setModel(const QString& value)
{
    setValue(modelField, value);
}
void Sample::setFormatted(const QString& value)
{
    setValue(formattedField, value);
}
void Sample::setUploaded(bool value)
{
    setValue(isUploadedField, qint64(value ? 1 : 0));
}
void Sample::setWords(qint64 value)
{
    setValue(wordsField, value);
}
void Sample::setLanguage(const QString& value)
{
    setValue(languageField, value);
}

} // namespace veltrin
