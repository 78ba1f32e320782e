#pragma once
// One entry of the model catalogue: a recognition model the application can
// download, with the languages it recognises. A plain value.
//
// JSON form (stored under the defaults key "catalog", so renaming a key breaks
// stored catalogues): {"id", "url" (only when present), "engine" (only when
// present), "languages", "personal"}.

#include "catalog/Engine.hpp"

#include "platform/json/Value.hpp"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace veltrin {

struct CatalogModel {
    QString id; // family, slash, release: "audio/v3"
    std::optional<QUrl> url; // signed download address; none in the built-in lists
    std::optional<Engine> engine; // none for lip-reading entries
    QStringList languages; // language codes, in catalogue order
    bool personal = false; // the entry of the user's own personal model release

    bool operator==(const CatalogModel&) const = default;

    [[nodiscard]] platform::json::Value encode() const;
    // Throws CatalogDecodingError when a required key is missing or a value has
    // the wrong type (an unknown engine text included).
    [[nodiscard]] static CatalogModel decode(const platform::json::Value& json);
};

struct CatalogDecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace veltrin
