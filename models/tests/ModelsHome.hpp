#pragma once
// A fresh home for one test of the model layer. The support directory is read
// once per process, so every test of this program shares one root, made at
// the first use; each home empties it, reopens the defaults and puts the
// built-in catalogue back.

#include <QString>

namespace veltrin::testing {

class ModelsHome {
public:
    ModelsHome();
    ~ModelsHome();
    ModelsHome(const ModelsHome&) = delete;
    ModelsHome& operator=(const ModelsHome&) = delete;

    // The support directory of the run.
    [[nodiscard]] static QString support();
    // Makes `path` (below the support directory) a folder holding one file.
    static void makeFolder(const QString& path);
};

} // namespace veltrin::testing
