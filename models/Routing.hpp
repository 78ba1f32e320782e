#pragma once
// Routing: which catalogue entry serves a kind for the picked dictation
// languages, and the language prompt of the streaming speech engine.
//
// Routing keeps no state: every call reads the catalogue, the picked
// languages, the chosen personal release and the two debug keys afresh, from
// the catalogue and the defaults it was made over (the composition root's;
// both must outlive it). The debug override (the id under "debugModel")
// counts only while "debugShown" is true. settle() is the one signal that an
// input of routing changed: it posts "RoutingChanged", on which every
// follower re-routes.
//
// Any thread; settle() needs the application object (observers run on the
// main thread).

#include "catalog/CatalogModel.hpp"
#include "catalog/ModelKind.hpp"
#include "core/SpokenLanguage.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace veltrin {

class Catalog;

namespace platform {
class Defaults;
}

class Routing {
public:
    Routing(const Catalog& catalog, const platform::Defaults& defaults);
    Routing(const Routing&) = delete;
    Routing& operator=(const Routing&) = delete;

    [[nodiscard]] static QString overrideKey() { return QStringLiteral("debugModel"); }
    [[nodiscard]] static QString debugKey() { return QStringLiteral("debugShown"); }
    [[nodiscard]] static QString changed() { return QStringLiteral("RoutingChanged"); }

    [[nodiscard]] const Catalog& catalog() const { return m_catalog; }

    // The chosen personal release's entry of the kind, when there is one, then
    // the catalogue list of the kind in catalogue order.
    [[nodiscard]] QList<CatalogModel> candidates(ModelKind kind) const;
    // The override's candidate when one has exactly that id, else the choice
    // rule over the candidates for the languages' codes.
    [[nodiscard]] std::optional<CatalogModel> chosen(
        ModelKind kind, const QList<SpokenLanguage>& languages, const std::optional<QString>& overrideID) const;
    // With the picked languages and the debug override.
    [[nodiscard]] std::optional<CatalogModel> chosen(ModelKind kind) const;
    // The id under "debugModel" while "debugShown" is true; else none.
    [[nodiscard]] std::optional<QString> debugOverride() const;
    // None unless speech routes to the streaming engine; then the single
    // picked language's prompt code ("ja-JP" for "ja"), or "auto" for none or
    // several languages.
    [[nodiscard]] std::optional<QString> prompt() const;
    static void settle();

private:
    [[nodiscard]] QList<SpokenLanguage> picked() const;

    const Catalog& m_catalog;
    const platform::Defaults& m_defaults;
};

} // namespace veltrin
