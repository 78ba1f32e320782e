#pragma once
// The stored fields of a kept take, one row each, in column order: the one
// table that the take (Take), the record (Sample: its field numbers, stored
// layout, getters and setters) and the copy between them are made from.
//
// A row is X(name, type, setter, column):
// - name: the field, and its column "Z" + the name in upper case in the table
//   ZSAMPLE. Stored: the insights read these columns with plain SQL, so a
//   field is never renamed, retyped or moved.
// - type: QString, double, qint64, bool or QDateTime.
// - setter: the Sample's setter of the field.
// - column: how a new record holds the field until it is set: `empty` ("",
//   0 or false), `required` (NULL: it must be set before the record is
//   saved) or `indexed` (required, and the column is indexed).
// TAKE rows are what a take brings; STORE rows are filled in by the store as
// it keeps the take.
#define VELTRIN_SAMPLE_FIELDS(TAKE, STORE)                                                                             \
    STORE(identifier, QString, setIdentifier, empty) /* lower-case UUID, new for every take */                         \
    TAKE(recordedAt, QDateTime, setRecordedAt, indexed) /* when the take started */                                    \
    TAKE(duration, double, setDuration, empty) /* seconds, start to the key's release */                               \
    STORE(zone, QString, setZone, empty) /* time-zone identifier when kept */                                          \
    STORE(folder, QString, setFolder, required) /* the take folder's name, inside Dataset::samples() */                \
    TAKE(offset, double, setOffset, empty) /* seconds, first video frame minus first audio buffer */                   \
    TAKE(mode, QString, setMode, required) /* the input source's raw value */                                          \
    TAKE(context, QString, setContext, empty) /* the text around the caret */                                          \
    TAKE(appId, QString, setAppId, empty) /* the application the text went to; may be empty */                         \
    TAKE(output, QString, setOutput, required) /* the recognised text before formatting */                             \
    TAKE(model, QString, setModel, empty) /* catalogue identifier of the recognising model */                          \
    TAKE(formatted, QString, setFormatted, empty) /* the formatted text; may be empty */                               \
    STORE(isUploaded, bool, setUploaded, empty) /* the service has the take's tracks */                                \
    TAKE(words, qint64, setWords, empty) /* words of the text, as count() gives them */                                \
    STORE(language, QString, setLanguage, empty) /* code without script or region, or "" */
