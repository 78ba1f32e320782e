#include "models/tests/ModelsHome.hpp"

#include "catalog/Catalog.hpp"
#include "core/AppEnvironment.hpp"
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
    Catalog::store(Catalog::builtIn());
    platform::Defaults::standard().remove(Catalog::key());
    QDir().mkpath(support());
}

ModelsHome::~ModelsHome()
{
    platform::Defaults::resetStandard();
    empty();
}

QString ModelsHome::support()
{
    (void)root();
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
