/*
 * Gives each test an empty support directory, fresh defaults and a routing built on them. The root
 * is redirected once per process and then shared, so isolation comes from emptying it before and
 * after each test. That also means two homes must not be alive at the same time, as each would
 * delete the other's files.
 */
#include "models/tests/ModelsHome.hpp"

#include "catalog/Catalog.hpp"
#include "core/AppEnvironment.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace veltrin::testing {
namespace {

QString root()
{
    static QTemporaryDir directory;
    // A static initialiser runs once, so the override is in place before root() first returns and
    // is not repeated by later calls.
    static const bool overridden = [] {
        platform::Paths::overrideRoot(directory.path());
        return true;
    }();
    (void)overridden;
    return directory.path();
}

void empty()
{
    QDir folder(root());
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(folder.filePath(name)).removeRecursively();
}

} // namespace

ModelsHome::ModelsHome()
{
    (void)root();
    empty();
    platform::Defaults::resetStandard();
    // Comes after the reset, because the routing is built over the defaults that are standard at
    // this moment.
    m_routing = std::make_unique<TestRouting>(platform::Defaults::standard());
    QDir().mkpath(support());
}

ModelsHome::~ModelsHome()
{
    // The routing goes first, since it was built over the defaults that the next line replaces.
    m_routing.reset();
    platform::Defaults::resetStandard();
    empty();
}

Catalog& ModelsHome::catalog() const
{
    return m_routing->catalog;
}

const Routing& ModelsHome::routing() const
{
    return m_routing->routing;
}

QString ModelsHome::support()
{
    (void)root();
    // The call to root() above has to come first, or the support directory would be worked out
    // from the real root.
    return AppEnvironment::supportDirectory();
}

void ModelsHome::makeFolder(const QString& path)
{
    QDir().mkpath(path);
    QFile file(path + QStringLiteral("/weights.bin"));
    file.open(QIODevice::WriteOnly);
    file.write("weights");
}

} // namespace veltrin::testing
