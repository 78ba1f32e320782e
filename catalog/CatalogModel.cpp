/*
 * Converts one catalogue entry to JSON and back. encode() leaves out an absent url or engine, and
 * decode() checks each value through the small helpers, which throw CatalogDecodingError with the
 * key at fault. Since the first failure throws, a caller gets a complete model or none.
 */
#include "catalog/CatalogModel.hpp"

namespace veltrin {
namespace {

namespace json = platform::json;

// Stored keys.
const QString idKey = QStringLiteral("id");
const QString urlKey = QStringLiteral("url");
const QString engineKey = QStringLiteral("engine");
const QString languagesKey = QStringLiteral("languages");
const QString personalKey = QStringLiteral("personal");

[[noreturn]] void fail(const QString& what)
{
    throw CatalogDecodingError((QStringLiteral("catalogue entry: ") + what).toStdString());
}

// Null counts as missing: "id":null throws just as a left-out "id" does. The reference points into
// the given object and is valid only as long as that object.
const json::Value& member(const json::Object& object, const QString& key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull())
        fail(QStringLiteral("missing \"") + key + QLatin1Char('"'));
    return it->second;
}

// Here null counts as absent, so "url":null and no "url" both give an entry without an address.
const json::Value* optionalMember(const json::Object& object, const QString& key)
{
    const auto it = object.find(key);
    return it == object.end() || it->second.isNull() ? nullptr : &it->second;
}

QString text(const json::Value& value, const QString& key)
{
    const auto string = value.toString();
    if (!string)
        fail(QLatin1Char('"') + key + QStringLiteral("\" is not a text"));
    return *string;
}

} // namespace

json::Value CatalogModel::encode() const
{
    json::Object object;
    object.emplace(idKey, id);
    if (url)
        object.emplace(urlKey, url->toString(QUrl::FullyEncoded));
    if (engine)
        object.emplace(engineKey, engine->rawValue());
    json::Array codes;
    for (const QString& code : languages)
        codes.emplace_back(code);
    object.emplace(languagesKey, std::move(codes));
    object.emplace(personalKey, personal);
    return object;
}

CatalogModel CatalogModel::decode(const json::Value& value)
{
    const json::Object* object = value.object();
    if (!object)
        fail(QStringLiteral("not an object"));

    CatalogModel model;
    model.id = text(member(*object, idKey), idKey);
    if (const json::Value* url = optionalMember(*object, urlKey)) {
        // Strict mode refuses malformed text instead of repairing it, which is why encode() writes
        // the address fully encoded.
        const QUrl parsed(text(*url, urlKey), QUrl::StrictMode);
        if (!parsed.isValid() || parsed.isEmpty())
            fail(QStringLiteral("\"url\" is not a URL"));
        model.url = parsed;
    }
    if (const json::Value* engine = optionalMember(*object, engineKey)) {
        model.engine = Engine::from(text(*engine, engineKey));
        // An unknown engine text is an error; only a left-out or null "engine" means that the
        // entry has none.
        if (!model.engine)
            fail(QStringLiteral("unknown engine"));
    }
    const json::Array* codes = member(*object, languagesKey).array();
    if (!codes)
        fail(QStringLiteral("\"languages\" is not a list"));
    // An empty list is accepted, but an element that is not a text refuses the entry.
    for (const json::Value& code : *codes)
        model.languages.append(text(code, languagesKey));
    const auto personal = member(*object, personalKey).toBool();
    if (!personal)
        fail(QStringLiteral("\"personal\" is not a flag"));
    model.personal = *personal;
    return model;
}

} // namespace veltrin
