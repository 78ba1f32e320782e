/*
 * Hands out models by id, creating each on first request and returning that same object
 * afterwards.
 */
#include "models/Models.hpp"

namespace veltrin {

Models::Models(Model::Services services, const Routing& routing)
    : m_services(services)
    , m_routing(routing)
{
}

Models::~Models() = default;

Model& Models::operator()(const CatalogModel& entry, ModelKind kind)
{
    // The map's operator[] adds an empty pointer for a new id, which is filled below. Both
    // overloads share the map, so a known id ignores the other arguments.
    std::unique_ptr<Model>& model = m_all[entry.id];
    if (!model)
        model = std::make_unique<Model>(entry, kind, m_services);
    return *model;
}

Model& Models::operator()(const QString& id, Downloader::Kind family)
{
    std::unique_ptr<Model>& model = m_all[id];
    if (!model)
        model = std::make_unique<Model>(CatalogModel { id, std::nullopt, std::nullopt, {}, false }, family, m_services);
    return *model;
}

} // namespace veltrin
