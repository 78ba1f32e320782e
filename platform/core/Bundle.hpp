#pragma once
// A program's bundle: the folder <name>.app with Contents/Info.plist (an XML
// property list of Info keys), Contents/bin/<program> and Contents/Resources.
//
// `Bundle::main()` is the bundle of the running program, found from the
// executable's location; a program started outside a bundle (a test) has an
// empty main bundle. Values are plain copies, safe to use on any thread.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace veltrin::platform {

class Bundle {
public:
    Bundle() = default;
    Bundle(QString path, QVariantMap info);

    // Reads <path>/Contents/Info.plist; a missing or unreadable list gives a
    // bundle at that path with no Info keys.
    [[nodiscard]] static Bundle at(const QString& path);
    [[nodiscard]] static Bundle main();
    // Replaces the running program's bundle (tests, and programs that carry a
    // bundle inside another, such as the installer's helper).
    static void overrideMain(std::optional<Bundle> bundle);

    // Property-list values map to QString (string), qint64 (integer),
    // double (real), bool (true/false), QByteArray (data), QDateTime (date),
    // QVariantList (array) and QVariantMap (dict). Invalid when absent.
    [[nodiscard]] QVariant object(const QString& key) const;
    // The value when it is a text; absent for any other type.
    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    [[nodiscard]] QString identifier() const; // CFBundleIdentifier, empty when missing
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] QString resources() const; // <path>/Contents/Resources

    // The dictionary at the top of an XML property list; absent when the text
    // is not one.
    [[nodiscard]] static std::optional<QVariantMap> parsePropertyList(const QByteArray& xml);

private:
    QString m_path;
    QVariantMap m_info;
};

} // namespace veltrin::platform
