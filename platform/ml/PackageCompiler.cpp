#include "platform/ml/PackageCompiler.hpp"

#include <mutex>

namespace veltrin::platform {

PackageCompileError::PackageCompileError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

PackageCompiler::~PackageCompiler() = default;

namespace {

// No model runtime is wired in yet: no package can be compiled.
class RefusingCompiler final : public PackageCompiler {
public:
    QString compile(const QString& package) override
    {
        throw PackageCompileError(QStringLiteral("no model runtime can compile \"") + package + QLatin1Char('"'));
    }
};

std::mutex sharedMutex;
std::shared_ptr<PackageCompiler> sharedCompiler; // guarded by sharedMutex; null: the machine's

} // namespace

PackageCompiler& PackageCompiler::shared()
{
    static RefusingCompiler machine;
    const std::lock_guard lock(sharedMutex);
    return sharedCompiler ? *sharedCompiler : machine;
}

void PackageCompiler::setShared(std::shared_ptr<PackageCompiler> compiler)
{
    const std::lock_guard lock(sharedMutex);
    sharedCompiler = std::move(compiler);
}

} // namespace veltrin::platform
