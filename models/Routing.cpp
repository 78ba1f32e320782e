#include "models/Routing.hpp"

#include "catalog/Catalog.hpp"
#include "models/ModelChoice.hpp"
#include "models/PersonalReleases.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Notifications.hpp"

namespace veltrin {

QList<CatalogModel> Routing::candidates(ModelKind kind)
{
    QList<CatalogModel> models;
    if (auto personal = PersonalReleases::entry(kind))
        models.append(std::move(*personal));
    models.append(Catalog::list(kind));
    return models;
}

std::optional<CatalogModel> Routing::chosen(
    ModelKind kind, const QList<SpokenLanguage>& languages, const std::optional<QString>& overrideID)
{
    const QList<CatalogModel> models = candidates(kind);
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

std::optional<CatalogModel> Routing::chosen(ModelKind kind)
{
    return chosen(kind, SpokenLanguage::picked(), debugOverride());
}

std::optional<QString> Routing::debugOverride()
{
    const platform::Defaults& defaults = platform::Defaults::standard();
    if (!defaults.boolean(debugKey()).value_or(false))
        return std::nullopt;
    return defaults.string(overrideKey());
}

std::optional<QString> Routing::prompt()
{
    const QList<SpokenLanguage> picked = SpokenLanguage::picked();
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
    return prompts.value(code, code);
}

void Routing::settle()
{
    platform::Notifications::center().post(changed());
}

} // namespace veltrin
