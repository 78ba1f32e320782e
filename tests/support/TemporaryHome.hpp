#pragma once
// A fresh home for one test: the support, caches, configuration and temporary
// folders lie in a new temporary directory, the standard defaults are opened
// anew there, and the shared keychain is an empty in-memory one. Everything is
// put back when the home goes out of scope.

#include <QString>
#include <QTemporaryDir>

namespace veltrin::testing {

class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace veltrin::testing
