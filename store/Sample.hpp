#pragma once
// One kept take: its text, timings, languages and the name of its folder of
// media (Dataset::samples() followed by `folder`). Stored in the table ZSAMPLE,
// whose layout the insights read with plain SQL (see entity()).
//
// A record of the persistence layer: equal to another only when it is the same
// stored row; used on its context's thread only; every property notifies with
// changed(). A new Sample belongs to no context until it is inserted.

#include "catalog/Engine.hpp"
#include "core/SpokenLanguage.hpp"
#include "platform/persistence/PersistentRecord.hpp"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace veltrin {

class Sample final : public platform::PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(QString identifier READ identifier NOTIFY changed)
    Q_PROPERTY(QDateTime recordedAt READ recordedAt NOTIFY changed)
    Q_PROPERTY(double duration READ duration NOTIFY changed)
    Q_PROPERTY(QString zone READ zone NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(double offset READ offset NOTIFY changed)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString context READ context NOTIFY changed)
    Q_PROPERTY(QString appId READ appId NOTIFY changed)
    Q_PROPERTY(QString output READ output NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(QString formatted READ formatted NOTIFY changed)
    Q_PROPERTY(bool isUploaded READ isUploaded NOTIFY changed)
    Q_PROPERTY(qint64 words READ words NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    // What a new take is made of; the meanings are those of the fields below.
    struct Fields {
        QDateTime recordedAt;
        double duration = 0; // seconds
        QString folder;
        double offset = 0; // seconds
        QString mode;
        QString zone;
        QString appId;
        QString context;
        QString output;
        QString model;
        QString formatted;
        qint64 words = 0;
        QList<SpokenLanguage> languages;
        std::optional<Engine> engine;
    };

    // The defaults of every field; "recordedAt", "folder", "mode" and
    // "output" have none and must be set before the record is saved.
    Sample();
    // A new take: a new lower-case UUID as identifier, not uploaded, and the
    // language that Language::of settles for `output` among `languages`.
    explicit Sample(const Fields& fields);

    // Stored layout: these names are read by the insights; never rename them.
    [[nodiscard]] static const platform::Entity& entity();
    enum Field : qsizetype {
        identifierField,
        recordedAtField,
        durationField,
        zoneField,
        folderField,
        offsetField,
        modeField,
        contextField,
        appIdField,
        outputField,
        modelField,
        formattedField,
        isUploadedField,
        wordsField,
        languageField,
    };

    [[nodiscard]] QString identifier() const;
    [[nodiscard]] QDateTime recordedAt() const; // when the take started
    [[nodiscard]] double duration() const; // seconds, start to the key's release
    [[nodiscard]] QString zone() const; // time-zone identifier when kept
    [[nodiscard]] QString folder() const; // the take folder's name
    [[nodiscard]] double offset() const; // seconds, first video frame minus first audio buffer
    [[nodiscard]] QString mode() const; // the input source's raw value
    [[nodiscard]] QString context() const; // the text around the caret
    [[nodiscard]] QString appId() const; // the application the text went to; may be empty
    [[nodiscard]] QString output() const; // the recognised text before formatting
    [[nodiscard]] QString model() const; // catalogue identifier of the recognising model
    [[nodiscard]] QString formatted() const; // the formatted text; may be empty
    [[nodiscard]] bool isUploaded() const; // the service has the take's tracks
    [[nodiscard]] qint64 words() const;
    [[nodiscard]] QString language() const; // code without script or region, or ""
    // What the history shows: `formatted` unless empty, else `output`.
    [[nodiscard]] QString text() const;

    void setIdentifier(const QString& value);
    void setRecordedAt(const QDateTime& value);
    void setDuration(double value);
    void setZone(const QString& value);
    void setFolder(const QString& value);
    void setOffset(double value);
    void setMode(const QString& value);
    void setContext(const QString& value);
    void setAppId(const QString& value);
    void setOutput(const QString& value);
    void setModel(const QString& value);
    void setFormatted(const QString& value);
    void setUploaded(bool value);
    void setWords(qint64 value);
    void setLanguage(const QString& value);
};

} // namespace veltrin
