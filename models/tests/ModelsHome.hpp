#pragma once
// A fresh home for one test of the model layer. The support directory is read
// once per process, so every test of this program shares one root, made at
// the first use; each home empties it, reopens the defaults and makes a
// catalogue (the built-in one, as nothing is stored) and routing over them.

#include <QString>

#include <memory>

namespace veltrin {
class Catalog;
class Routing;
}

namespace veltrin::testing {

struct TestRouting;

class ModelsHome {
public:
    ModelsHome();
    ~ModelsHome();
    ModelsHome(const ModelsHome&) = delete;
    ModelsHome& operator=(const ModelsHome&) = delete;

    // Over the standard defaults of this home; they go with it.
    [[nodiscard]] Catalog& catalog() const;
    [[nodiscard]] const Routing& routing() const;

    // The support directory of the run.
    [[nodiscard]] static QString support();
    // Makes `path` (below the support directory) a folder holding one file.
    static void makeFolder(const QString& path);

private:
    std::unique_ptr<TestRouting> m_routing;
};

} // namespace veltrin::testing
