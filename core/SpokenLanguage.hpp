#pragma once
// A language the user dictates in, by its catalogue code ("en", "de", "nb").
// The user's list is stored under the defaults key "spokenLanguages" as the
// codes joined by "," (English then German: "en,de"); without the key the list
// is the desktop's preferred languages that the catalogue supports.
//
// The lists are those of the catalogue they are given, and the stored list is
// read from the defaults they are given (the composition root's).
//
// Nothing here fails: unknown stored codes are skipped, names fall back to the
// code and phrases to English. Any thread may call every member.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin {

class Catalog;

namespace platform {
class Defaults;
}

class SpokenLanguage {
public:
    explicit SpokenLanguage(QString code);

    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const QString& id() const { return m_code; }
    // The language's name in itself, first letter upper-cased ("Deutsch").
    [[nodiscard]] QString native() const;
    // The language's name in English ("German").
    [[nodiscard]] QString name() const;
    // The short test phrase of the onboarding's dictation test.
    [[nodiscard]] QString phrase() const;

    bool operator==(const SpokenLanguage&) const = default;

    [[nodiscard]] static QString key() { return QStringLiteral("spokenLanguages"); }
    // Notification posted by the onboarding once the user confirmed the languages.
    [[nodiscard]] static QString confirmed() { return QStringLiteral("SpokenLanguagesConfirmed"); }

    [[nodiscard]] static SpokenLanguage english();
    // Every language of the catalogue's speech models, each once, in catalogue order.
    [[nodiscard]] static QList<SpokenLanguage> all(const Catalog& catalog);
    // The desktop's preferred languages that `all()` holds; fixed for the run
    // at the first read, with the catalogue of that read.
    [[nodiscard]] static QList<SpokenLanguage> preferred(const Catalog& catalog);
    // The rule behind `preferred()`, for a list of locale identifiers ("de-AT").
    [[nodiscard]] static QList<SpokenLanguage> preferred(const Catalog& catalog, const QStringList& identifiers);
    [[nodiscard]] static QList<SpokenLanguage> chosen(const Catalog& catalog, const std::optional<QString>& stored);
    // The list stored under key() in `defaults`.
    [[nodiscard]] static QList<SpokenLanguage> picked(const Catalog& catalog, const platform::Defaults& defaults);
    [[nodiscard]] static QString stored(const QList<SpokenLanguage>& languages);
    [[nodiscard]] static QString testPhrase(const Catalog& catalog, const std::optional<QString>& stored);

private:
    QString m_code;
};

} // namespace veltrin

template <> struct std::hash<veltrin::SpokenLanguage> {
    size_t operator()(const veltrin::SpokenLanguage& language) const noexcept { return qHash(language.code()); }
};
