#pragma once
// Compiles one downloaded model package (a folder whose name ends in
// ".mlpackage") into a compiled model folder.
//
// Contract
// - compile() leaves the compiled folder beside the package, under a name of
//   its own choosing that no other compile uses, answers its path, and leaves
//   the package as it was; the caller moves the result into place. Any
//   failure throws PackageCompileError (or the file system's error), with
//   nothing left beside the package.
// - The machine's compiler takes a TorchScript package ("model.pt" and
//   "description.json"): every described function must be a method from one
//   `Dict[str, Tensor]` to one, and its graph, with every function and
//   submodule method it calls, may use tensor operations only. It freezes the
//   module with every described function kept and writes the frozen
//   "model.pt" and the description into the compiled folder.
// - Blocking; any thread. `shared()` is the machine's compiler unless a test
//   put another in its place.

#include <QString>

#include <memory>
#include <stdexcept>

namespace veltrin::platform {

class PackageCompileError : public std::runtime_error {
public:
    explicit PackageCompileError(const QString& reason);
};

class PackageCompiler {
public:
    virtual ~PackageCompiler();

    [[nodiscard]] virtual QString compile(const QString& package) = 0;

    [[nodiscard]] static PackageCompiler& shared();
    // Replaces the shared compiler; nullptr restores the machine's. Thread-safe.
    static void setShared(std::shared_ptr<PackageCompiler> compiler);
};

} // namespace veltrin::platform
