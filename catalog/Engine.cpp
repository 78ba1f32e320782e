/*
 * Maps each engine to its text and back by exact comparison, so "parakeet" gives an engine while
 * "Parakeet" gives none.
 */
#include "catalog/Engine.hpp"

namespace veltrin {

QString rawValue(Engine engine)
{
    switch (engine) {
    case Engine::parakeet: return QStringLiteral("parakeet");
    case Engine::nemotron: return QStringLiteral("nemotron");
    }
    return {};
}

std::optional<Engine> engineFrom(const QString& raw)
{
    if (raw == u"parakeet")
        return Engine::parakeet;
    if (raw == u"nemotron")
        return Engine::nemotron;
    return std::nullopt;
}

} // namespace veltrin
