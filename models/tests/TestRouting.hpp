#pragma once
// A catalogue and routing over a test's defaults, made as the composition root
// makes them; with nothing stored under "catalog" the catalogue is the
// built-in one. The defaults must outlive it.

#include "catalog/Catalog.hpp"
#include "models/Routing.hpp"

namespace veltrin::testing {

struct TestRouting {
    explicit TestRouting(platform::Defaults& defaults)
        : catalog(defaults)
        , routing(catalog, defaults)
    {
    }

    Catalog catalog;
    Routing routing;
};

} // namespace veltrin::testing
