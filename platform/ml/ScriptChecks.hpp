#pragma once
// The checks that compiling and loading make of a TorchScript module against
// its description. Private to this folder: only its .cpp files include it.

#include "platform/ml/ModelDescription.hpp"

#include <QString>

#include <optional>

namespace torch::jit {
struct Graph;
struct Module;
}

namespace veltrin::platform::script {

// The first fault of `module` against `description`, or nothing: a described
// function the module lacks, one that is not a method from one
// `Dict[str, Tensor]` to one, or an operation outside the allowed ones in its
// graph or in any function or submodule method it calls.
[[nodiscard]] std::optional<QString> fault(const torch::jit::Module& module, const ModelDescription& description);

// Inlines every function and submodule method that `graph` calls, however deep.
void inlineCalls(torch::jit::Graph& graph);

// The process's tensor thread settings and allocator (LargePages.hpp), made once.
void settleThreads();

} // namespace veltrin::platform::script
