#pragma once
// The registry of models: exactly one Model per catalogue id, so every holder
// and view that speaks of "audio/v3" observes the same object; the formatting
// and speaker-filter holders take theirs from it too. It is made over the
// routing its followers ask. The composition root makes one and hands it by
// reference; tests make their own.
//
// Main thread only. Models are never taken out during the registry's life;
// the first call for an id decides the model's entry and kind.

#include "models/Model.hpp"
#include "models/Routing.hpp"

#include <map>
#include <memory>

namespace veltrin {

class Models {
public:
    // `routing` must outlive the registry.
    Models(Model::Services services, const Routing& routing);
    ~Models();
    Models(const Models&) = delete;
    Models& operator=(const Models&) = delete;

    // The model registered under entry.id, made from `entry` and `kind` when
    // there is none.
    [[nodiscard]] Model& operator()(const CatalogModel& entry, ModelKind kind);
    // A holder's own model under `id` (no address, engine or languages),
    // made to download as `family` when there is none.
    [[nodiscard]] Model& operator()(const QString& id, Downloader::Kind family);
    [[nodiscard]] const std::map<QString, std::unique_ptr<Model>>& all() const { return m_all; }
    [[nodiscard]] const Model::Services& services() const { return m_services; }
    [[nodiscard]] const Routing& routing() const { return m_routing; }

private:
    Model::Services m_services;
    const Routing& m_routing;
    std::map<QString, std::unique_ptr<Model>> m_all;
};

} // namespace veltrin
