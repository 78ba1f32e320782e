/*
 * Keeps the lists of recognition models in memory and moves them to and from their stored JSON
 * form. Lookups go through lists(), which on the first read decodes the stored data over the
 * built-in lists and fills m_cache. store() compares with that same result, writes the JSON and
 * only then replaces the cache. Decoding is all or nothing: one bad entry throws, and lists()
 * falls back to the built-in lists for both kinds.
 */
#include "catalog/Catalog.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"

#include <QMutexLocker>

namespace veltrin {
namespace {

namespace json = platform::json;

// An absent key and a value of another type fail alike, so a stored catalogue needs both lists,
// even if one is empty. CatalogModel::decode() throws for a bad element, which discards the models
// read so far.
QList<CatalogModel> decodeList(const json::Object& object, const QString& key)
{
    const auto it = object.find(key);
    const json::Array* array = it == object.end() ? nullptr : it->second.array();
    if (!array)
        throw CatalogDecodingError(
            (QStringLiteral("catalogue: \"") + key + QStringLiteral("\" is not a list")).toStdString());
    QList<CatalogModel> models;
    for (const json::Value& element : *array)
        models.append(CatalogModel::decode(element));
    return models;
}

json::Value encodeList(const QList<CatalogModel>& models)
{
    json::Array array;
    for (const CatalogModel& model : models)
        array.push_back(model.encode());
    return array;
}

} // namespace

Catalog::Catalog(platform::Defaults& defaults)
    : m_defaults(defaults)
{
}

json::Value Catalog::Lists::encode() const
{
    return json::Object { { QStringLiteral("speech"), encodeList(speech) },
        { QStringLiteral("video"), encodeList(video) } };
}

Catalog::Lists Catalog::Lists::decode(const json::Value& value)
{
    const json::Object* object = value.object();
    if (!object)
        throw CatalogDecodingError("catalogue: not an object");
    return Lists { decodeList(*object, QStringLiteral("speech")), decodeList(*object, QStringLiteral("video")) };
}

const QStringList& Catalog::european()
{
    static const QStringList codes {
        QStringLiteral("bg"),
        QStringLiteral("cs"),
        QStringLiteral("da"),
        QStringLiteral("de"),
        QStringLiteral("el"),
        QStringLiteral("en"),
        QStringLiteral("es"),
        QStringLiteral("et"),
        QStringLiteral("fi"),
        QStringLiteral("fr"),
        QStringLiteral("hr"),
        QStringLiteral("hu"),
        QStringLiteral("it"),
        QStringLiteral("lt"),
        QStringLiteral("lv"),
        QStringLiteral("mt"),
        QStringLiteral("nl"),
        QStringLiteral("pl"),
        QStringLiteral("pt"),
        QStringLiteral("ro"),
        QStringLiteral("ru"),
        QStringLiteral("sk"),
        QStringLiteral("sl"),
        QStringLiteral("sv"),
        QStringLiteral("uk"),
    };
    return codes;
}

const Catalog::Lists& Catalog::builtIn()
{
    static const Lists lists = [] {
        // Starts from a copy of the 25 European codes and adds eight, 33 in all; the shared list
        // behind european() stays as it is.
        QStringList nemotron = european();
        nemotron << QStringLiteral("ar") << QStringLiteral("hi") << QStringLiteral("ja") << QStringLiteral("ko")
                 << QStringLiteral("zh") << QStringLiteral("vi") << QStringLiteral("tr") << QStringLiteral("nb");
        return Lists {
            .speech = {
                CatalogModel { QStringLiteral("audio/v3"), std::nullopt, Engine::parakeet, european(), false },
                CatalogModel { QStringLiteral("audio/nemotron-v1"), std::nullopt, Engine::nemotron, nemotron, false },
            },
            .video = {
                CatalogModel { QStringLiteral("video/v4"), std::nullopt, std::nullopt, { QStringLiteral("en") }, false },
            },
        };
    }();
    return lists;
}

Catalog::Lists Catalog::lists() const
{
    {
        QMutexLocker lock(&m_cacheMutex);
        if (m_cache)
            return *m_cache;
    }
    // Read without the lock: a read of the defaults tells their observers, on
    // this thread, of changes it finds on disk, and an observer may read the
    // catalogue. When two first reads race, the first to finish fills the cache.
    Lists stored = builtIn();
    try {
        if (const auto data = m_defaults.data(key()))
            stored = Lists::decode(json::parse(*data));
    } catch (const std::exception&) {
        // Unreadable stored data is ignored as a whole (and left in place).
    }
    QMutexLocker lock(&m_cacheMutex);
    // The cache may have been filled while no lock was held, also by a store(). That value stays,
    // because replacing it with the data read earlier could undo a newer store.
    if (!m_cache)
        m_cache = std::move(stored);
    return *m_cache;
}

bool Catalog::store(const Lists& lists)
{
    // Taken before the cache mutex, which is never held while waiting for this one. It is not
    // recursive and stays locked during the write, so an observer told of that write must not call
    // store() itself.
    QMutexLocker serialised(&m_storeMutex);
    // The qualified name is needed because the parameter hides the member function.
    if (Catalog::lists() == lists)
        return false;
    // Written outside the cache lock: writing tells the defaults' observers on
    // this thread, and an observer may read the catalogue.
    if (!m_defaults.set(key(), json::write(lists.encode()))) {
        platform::Log(QStringLiteral("catalog"))
            .error(QStringLiteral("The model catalogue cannot be saved; the lists stay as they were"));
        return false;
    }
    QMutexLocker lock(&m_cacheMutex);
    // Replaced only after the write succeeded; until here other threads still read the previous
    // lists.
    m_cache = lists;
    return true;
}

QList<CatalogModel> Catalog::list(ModelKind kind) const
{
    // A copy, so a store() on another thread cannot change the list while it is being used.
    const Lists current = lists();
    return kind == ModelKind::speech ? current.speech : current.video;
}

std::optional<Engine> Catalog::engine(const QString& modelID) const
{
    const Lists current = lists();
    for (const CatalogModel& model : current.speech) {
        if (model.id == modelID)
            return model.engine;
    }
    return std::nullopt;
}

} // namespace veltrin
