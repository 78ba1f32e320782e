/*
 * Decides which catalogue entry serves a kind: candidates are gathered with a personal release in
 * front, an override id is looked up among them, and ModelChoice decides otherwise. The short
 * chosen() and prompt() both pass the picked languages and the debug override to the full
 * chosen(), so the prompt belongs to the very entry that speech routes to.
 */
#include "models/Routing.hpp"

#include "catalog/Catalog.hpp"
#include "models/ModelChoice.hpp"
#include "models/PersonalReleases.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Notifications.hpp"

namespace veltrin {

Routing::Routing(const Catalog& catalog, const platform::Defaults& defaults)
    : m_catalog(catalog)
    , m_defaults(defaults)
{
}

QList<CatalogModel> Routing::candidates(ModelKind kind) const
{
    QList<CatalogModel> models;
    if (auto personal = PersonalReleases::entry(m_catalog, m_defaults, kind))
        models.append(std::move(*personal));
    models.append(m_catalog.list(kind));
    return models;
}

std::optional<CatalogModel> Routing::chosen(
    ModelKind kind, const QList<SpokenLanguage>& languages, const std::optional<QString>& overrideID) const
{
    const QList<CatalogModel> models = candidates(kind);
    // An override id that matches no candidate is no failure: the loop ends and the ordinary
    // choice below applies.
    if (overrideID) {
        for (const CatalogModel& model : models) {
            if (model.id == *overrideID)
                return model;
        }
    }
    QStringList codes;
    for (const SpokenLanguage& language : languages)
        codes.append(language.code());
    return ModelChoice::choose(models, codes);
}

std::optional<CatalogModel> Routing::chosen(ModelKind kind) const
{
    return chosen(kind, picked(), debugOverride());
}

QList<SpokenLanguage> Routing::picked() const
{
    return SpokenLanguage::picked(m_catalog, m_defaults);
}

std::optional<QString> Routing::debugOverride() const
{
    // An unset flag counts as false, so an id left under the override key has no effect by itself.
    if (!m_defaults.boolean(debugKey()).value_or(false))
        return std::nullopt;
    return m_defaults.string(overrideKey());
}

std::optional<QString> Routing::prompt() const
{
    // Read once, so that the routing and the prompt are decided for the same languages.
    const QList<SpokenLanguage> picked = Routing::picked();
    const std::optional<CatalogModel> routed = chosen(ModelKind::speech, picked, debugOverride());
    if (!routed || routed->engine != Engine::nemotron)
        return std::nullopt;
    if (picked.size() != 1)
        return QStringLiteral("auto");
    const QString& code = picked.first().code();
    static const QHash<QString, QString> prompts {
        { QStringLiteral("ja"), QStringLiteral("ja-JP") },
        { QStringLiteral("zh"), QStringLiteral("zh-CN") },
        { QStringLiteral("vi"), QStringLiteral("vi-VN") },
        { QStringLiteral("mt"), QStringLiteral("mt-MT") },
    };
    // A code without an entry is its own prompt: "ja" gives "ja-JP", while "de" stays "de".
    return prompts.value(code, code);
}

void Routing::settle()
{
    platform::Notifications::center().post(changed());
}

} // namespace veltrin
