/*
 * Locates application bundles and turns an XML property list into Qt values. Bundle::at feeds the
 * list's bytes to parsePropertyList, where readDict and readValue call each other to follow
 * nesting, and one unreadable value rejects the whole list. Bundle::main prefers the override and
 * otherwise loads the program's bundle once, with mainMutex guarding both. An empty result is
 * cached too, so the first call without an override has to come after the QCoreApplication is
 * made.
 */
#include "platform/core/Bundle.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QXmlStreamReader>

namespace veltrin::platform {
namespace {

QMutex mainMutex;
std::optional<Bundle> overriddenMain; // guarded by mainMutex
std::optional<Bundle> loadedMain; // guarded by mainMutex

std::optional<QVariant> readValue(QXmlStreamReader& xml);

// Expects the reader on the dict's start element and takes key and value elements in pairs. A key
// with no value after it rejects the dict, and a repeated key keeps its last value.
std::optional<QVariantMap> readDict(QXmlStreamReader& xml)
{
    QVariantMap dict;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"key")
            return std::nullopt;
        const QString key = xml.readElementText();
        if (!xml.readNextStartElement())
            return std::nullopt;
        auto value = readValue(xml);
        if (!value)
            return std::nullopt;
        dict.insert(key, *value);
    }
    // The loop stops both at the dict's end and on malformed XML; only the error state tells a
    // complete dict from a truncated one.
    return xml.hasError() ? std::nullopt : std::optional(dict);
}

// Called with the reader on a value's start element; leaves it on its end element.
std::optional<QVariant> readValue(QXmlStreamReader& xml)
{
    const auto name = xml.name();
    // A read error in the text is not checked here; it stays set in the reader, and the enclosing
    // array or dict rejects itself through hasError().
    if (name == u"string")
        return QVariant(xml.readElementText());
    if (name == u"integer") {
        bool ok = false;
        const qint64 number = xml.readElementText().trimmed().toLongLong(&ok);
        return ok ? std::optional(QVariant(number)) : std::nullopt;
    }
    if (name == u"real") {
        bool ok = false;
        const double number = xml.readElementText().trimmed().toDouble(&ok);
        return ok ? std::optional(QVariant(number)) : std::nullopt;
    }
    if (name == u"true" || name == u"false") {
        // Compared before the reader moves on, because `name` is a view of its current element.
        const bool flag = name == u"true";
        xml.skipCurrentElement();
        return QVariant(flag);
    }
    // fromBase64 skips characters outside its alphabet by default, so line breaks and indentation
    // in the text do no harm.
    if (name == u"data")
        return QVariant(QByteArray::fromBase64(xml.readElementText().toLatin1()));
    if (name == u"date") {
        const QDateTime date = QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODate);
        return date.isValid() ? std::optional(QVariant(date)) : std::nullopt;
    }
    if (name == u"array") {
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto element = readValue(xml);
            if (!element)
                return std::nullopt;
            list.append(*element);
        }
        return xml.hasError() ? std::nullopt : std::optional(QVariant(list));
    }
    if (name == u"dict") {
        auto dict = readDict(xml);
        return dict ? std::optional(QVariant(*dict)) : std::nullopt;
    }
    return std::nullopt;
}

// The executable lives at <bundle>/Contents/bin/<program>.
QString bundlePathOfExecutable()
{
    const QString bin = QCoreApplication::applicationDirPath();
    if (bin.isEmpty())
        return {};
    QDir contents(bin);
    // Each level is checked before climbing further: /opt/Foo.app/Contents/bin gives /opt/Foo.app,
    // while /usr/bin stops at "usr" and gives an empty path.
    if (contents.dirName() != QStringLiteral("bin") || !contents.cdUp()
        || contents.dirName() != QStringLiteral("Contents"))
        return {};
    QDir bundle = contents;
    if (!bundle.cdUp() || !bundle.dirName().endsWith(QStringLiteral(".app")))
        return {};
    return bundle.absolutePath();
}

} // namespace

Bundle::Bundle(QString path, QVariantMap info)
    : m_path(std::move(path))
    , m_info(std::move(info))
{
}

Bundle Bundle::at(const QString& path)
{
    QFile file(path + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return Bundle(path, {});
    return Bundle(path, parsePropertyList(file.readAll()).value_or(QVariantMap()));
}

Bundle Bundle::main()
{
    // Held across the load, so concurrent first calls read the list only once.
    QMutexLocker lock(&mainMutex);
    if (overriddenMain)
        return *overriddenMain;
    if (!loadedMain) {
        const QString path = bundlePathOfExecutable();
        loadedMain = path.isEmpty() ? Bundle() : Bundle::at(path);
    }
    return *loadedMain;
}

void Bundle::overrideMain(std::optional<Bundle> bundle)
{
    QMutexLocker lock(&mainMutex);
    // The loaded bundle is left alone, so passing none makes main() answer with it again.
    overriddenMain = std::move(bundle);
}

QVariant Bundle::object(const QString& key) const
{
    return m_info.value(key);
}

std::optional<QString> Bundle::string(const QString& key) const
{
    const QVariant value = m_info.value(key);
    // The stored type is checked first because toString() would also convert, turning an integer 5
    // into "5".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString Bundle::identifier() const
{
    return string(QStringLiteral("CFBundleIdentifier")).value_or(QString());
}

QString Bundle::resources() const
{
    // Without the check, an empty bundle would answer "/Contents/Resources", a folder at the file
    // system's root.
    return m_path.isEmpty() ? QString() : m_path + QStringLiteral("/Contents/Resources");
}

std::optional<QVariantMap> Bundle::parsePropertyList(const QByteArray& text)
{
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != u"plist")
        return std::nullopt;
    // Only the first element inside plist counts: a list with an array at its top is rejected, and
    // reading ends with the dict.
    if (!xml.readNextStartElement() || xml.name() != u"dict")
        return std::nullopt;
    return readDict(xml);
}

} // namespace veltrin::platform
