/*
 * Turns a TorchScript package into a frozen model folder and hands out the process's shared
 * compiler. Compiling reads the description, checks the loaded module against it, inlines and
 * freezes the described functions, and only then writes to disk. The output goes to a temporary
 * folder that deletes itself unless the last step is reached. The shared compiler is a built-in
 * one unless a replacement is set, and a mutex guards that choice.
 */
#include "platform/ml/PackageCompiler.hpp"

#include "platform/ml/Features.hpp"
#include "platform/ml/ModelDescription.hpp"
#include "platform/ml/ScriptChecks.hpp"

#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/script.h>

#include <QFile>
#include <QTemporaryDir>

#include <mutex>

namespace veltrin::platform {

PackageCompileError::PackageCompileError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

PackageCompiler::~PackageCompiler() = default;

namespace {

// Checks a TorchScript package against its description, freezes it with every
// described function kept, and writes the frozen module and the description
// into a fresh folder beside the package.
class TorchCompiler final : public PackageCompiler {
public:
    QString compile(const QString& package) override
    {
        // Builds the exception and leaves the throwing to the caller, so each `throw` stays
        // visible where the flow ends.
        const auto fail = [&package](const QString& fault) {
            return PackageCompileError(QStringLiteral("package \"%1\" does not compile: %2").arg(package, fault));
        };
        // Comes before any TorchScript work here, because the inter-op thread count cannot be
        // changed once such work has begun.
        script::settleThreads();
        const QString descriptionFile = package + QStringLiteral("/description.json");
        ModelDescription description;
        try {
            description = ModelDescription::read(descriptionFile);
        } catch (const MLError& error) {
            throw fail(QString::fromStdString(error.what()));
        }
        torch::jit::Module frozen;
        try {
            torch::jit::Module module = torch::jit::load(QString(package + QStringLiteral("/model.pt")).toStdString());
            // Once this passes, `get_method` below finds every described function. The exception
            // thrown here is no c10::Error, so the catch below does not wrap it a second time.
            if (const auto fault = script::fault(module, description))
                throw fail(*fault);
            // `modules()` includes the module itself as well as its descendants. The mode is
            // settled before freezing, which turns attributes into constants.
            for (torch::jit::Module child : module.modules()) {
                if (child.hasattr("training"))
                    child.setattr("training", false);
            }
            // Freezing inlines the kept functions only one call deep and then drops every other method.
            std::vector<std::string> kept;
            for (const FunctionDescription& function : description.functions) {
                kept.push_back(function.name.toStdString());
                // Changes the method's own graph, whereas the check above inlined a copy.
                script::inlineCalls(*module.get_method(kept.back()).graph());
            }
            frozen = torch::jit::freeze_module(module, kept);
        } catch (const c10::Error& error) {
            throw fail(QString::fromUtf8(error.what_without_backtrace()));
        }
        // Sits beside the package, so the caller can normally move it into place by a rename. The
        // X's are replaced to make a unique name.
        QTemporaryDir compiled(package + QStringLiteral(".compiling-XXXXXX"));
        if (!compiled.isValid())
            throw fail(compiled.errorString());
        try {
            frozen.save(compiled.filePath(QStringLiteral("model.pt")).toStdString());
        } catch (const c10::Error& error) {
            throw fail(QString::fromUtf8(error.what_without_backtrace()));
        }
        QFile descriptionCopy(descriptionFile);
        if (!descriptionCopy.copy(compiled.filePath(QStringLiteral("description.json"))))
            throw fail(descriptionCopy.errorString());
        // Must stay last: any throw before it lets the destructor remove the folder, and after it
        // the folder is the caller's.
        compiled.setAutoRemove(false);
        return compiled.path();
    }
};

// Guards the pointer only; compiles run outside it and may overlap.
std::mutex sharedMutex;
std::shared_ptr<PackageCompiler> sharedCompiler; // guarded by sharedMutex; null: the machine's

} // namespace

PackageCompiler& PackageCompiler::shared()
{
    static TorchCompiler machine;
    const std::lock_guard lock(sharedMutex);
    // The reference shares no ownership, so a replacement must stay set while a caller still uses
    // it.
    return sharedCompiler ? *sharedCompiler : machine;
}

void PackageCompiler::setShared(std::shared_ptr<PackageCompiler> compiler)
{
    const std::lock_guard lock(sharedMutex);
    sharedCompiler = std::move(compiler);
}

} // namespace veltrin::platform
