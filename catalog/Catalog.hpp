#pragma once
// The model catalogue: the recognition models the application knows, one list
// per kind (speech, video). The current lists are the copy kept as JSON data
// under the defaults key "catalog" when it decodes, else the built-in lists;
// they are read once and then cached in memory. store() is the one writer of
// the stored copy.
//
// Thread-safe: any thread may read and store; the cache sits behind a mutex,
// and a second one serialises whole stores.

#include "catalog/CatalogModel.hpp"
#include "catalog/ModelKind.hpp"

#include <QList>
#include <QStringList>

#include <optional>

namespace veltrin {

namespace Catalog {

struct Lists {
    QList<CatalogModel> speech;
    QList<CatalogModel> video;

    bool operator==(const Lists&) const = default;

    [[nodiscard]] platform::json::Value encode() const;
    // Throws CatalogDecodingError (or platform::json::ParseError) when the
    // value is not a catalogue.
    [[nodiscard]] static Lists decode(const platform::json::Value& json);
};

[[nodiscard]] inline QString key()
{
    return QStringLiteral("catalog");
}

[[nodiscard]] Lists lists();
// Saves `lists` when they differ from the current ones: writes their JSON
// data under key() and replaces the cache. True when they differed and were
// saved; false when they are the current lists, or when the write failed
// (logged; the cache and the stored copy stay as they were).
bool store(const Lists& lists);
// The current list of one kind.
[[nodiscard]] QList<CatalogModel> list(ModelKind kind);
[[nodiscard]] const Lists& builtIn();
// The 25 language codes of the European speech model "audio/v3", in order.
[[nodiscard]] const QStringList& european();
// The engine of the first speech entry with this identifier; none when the
// speech list holds no such entry (the video list is not searched).
[[nodiscard]] std::optional<Engine> engine(const QString& modelID);

} // namespace Catalog

} // namespace veltrin
