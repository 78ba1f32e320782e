#pragma once
// The model catalogue: the recognition models the application knows, one list
// per kind (speech, video). The current lists are the copy kept as JSON data
// under the defaults key "catalog" when it decodes, else the built-in lists;
// they are read once and then cached in memory. store() is the one writer of
// the stored copy.
//
// The composition root makes the one catalogue of the run over its defaults
// and hands it by reference; it must outlive everything that reads it.
// Thread-safe: any thread may read and store; the cache sits behind a mutex,
// and a second one serialises whole stores.

#include "catalog/CatalogModel.hpp"
#include "catalog/ModelKind.hpp"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <optional>

namespace veltrin {

namespace platform {
class Defaults;
}

class Catalog {
public:
    struct Lists {
        QList<CatalogModel> speech;
        QList<CatalogModel> video;

        bool operator==(const Lists&) const = default;

        [[nodiscard]] platform::json::Value encode() const;
        // Throws CatalogDecodingError (or platform::json::ParseError) when the
        // value is not a catalogue.
        [[nodiscard]] static Lists decode(const platform::json::Value& json);
    };

    // The catalogue kept in `defaults`, which must outlive it.
    explicit Catalog(platform::Defaults& defaults);
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    [[nodiscard]] static QString key() { return QStringLiteral("catalog"); }

    [[nodiscard]] Lists lists() const;
    // Saves `lists` when they differ from the current ones: writes their JSON
    // data under key() and replaces the cache. True when they differed and were
    // saved; false when they are the current lists, or when the write failed
    // (logged; the cache and the stored copy stay as they were).
    bool store(const Lists& lists);
    // The current list of one kind.
    [[nodiscard]] QList<CatalogModel> list(ModelKind kind) const;
    [[nodiscard]] static const Lists& builtIn();
    // The 25 language codes of the European speech model "audio/v3", in order.
    [[nodiscard]] static const QStringList& european();
    // The engine of the first speech entry with this identifier; none when the
    // speech list holds no such entry (the video list is not searched).
    [[nodiscard]] std::optional<Engine> engine(const QString& modelID) const;

private:
    platform::Defaults& m_defaults;
    mutable QMutex m_cacheMutex;
    mutable std::optional<Lists> m_cache; // guarded by m_cacheMutex; filled once, never emptied
    // Held across a whole store(), so that two stores of the same new lists
    // cannot both find them different from the current ones.
    QMutex m_storeMutex;
};

} // namespace veltrin
