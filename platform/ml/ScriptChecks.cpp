#include "platform/ml/ScriptChecks.hpp"

#include "platform/ml/LargePages.hpp"

#include <ATen/Parallel.h>
#include <torch/csrc/jit/passes/inliner.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <torch/script.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <thread>

namespace veltrin::platform::script {

namespace {

// Operations of the allowed namespaces that reach outside tensors: files,
// the interpreter of another language, the process's output.
constexpr std::array denied = {
    std::string_view("aten::from_file"),
    std::string_view("prim::PythonOp"),
    std::string_view("prim::Print"),
    // A call left after inlining goes to code the check cannot see.
    std::string_view("prim::CallFunction"),
    std::string_view("prim::CallMethod"),
};

std::optional<QString> blockFault(const torch::jit::Block& block)
{
    for (const torch::jit::Node* node : block.nodes()) {
        const c10::Symbol kind = node->kind();
        const std::string_view name = kind.toQualString();
        if (!(kind.is_aten() || kind.is_prim()) || std::find(denied.begin(), denied.end(), name) != denied.end())
            return QStringLiteral("uses the operation \"%1\", which is not a tensor operation")
                .arg(QString::fromUtf8(name.data(), qsizetype(name.size())));
        for (const torch::jit::Block* inner : node->blocks()) {
            if (auto fault = blockFault(*inner))
                return fault;
        }
        // Work handed to another thread (a fork) is a graph held as an attribute.
        for (const c10::Symbol attribute : node->attributeNames()) {
            std::vector<std::shared_ptr<torch::jit::Graph>> graphs;
            if (node->kindOf(attribute) == torch::jit::AttributeKind::g)
                graphs.push_back(node->g(attribute));
            else if (node->kindOf(attribute) == torch::jit::AttributeKind::gs)
                graphs = node->gs(attribute);
            for (const auto& graph : graphs) {
                if (auto fault = blockFault(*graph->block()))
                    return fault;
            }
        }
    }
    return std::nullopt;
}

bool hasCalls(const torch::jit::Block& block)
{
    for (const torch::jit::Node* node : block.nodes()) {
        if (node->kind() == c10::prim::CallFunction || node->kind() == c10::prim::CallMethod)
            return true;
        for (const torch::jit::Block* inner : node->blocks())
            if (hasCalls(*inner))
                return true;
    }
    return false;
}

bool isFeatureDictionary(const c10::TypePtr& type)
{
    static const c10::TypePtr expected = c10::DictType::create(c10::StringType::get(), c10::TensorType::get());
    return *type == *expected;
}

} // namespace

// Inline goes one call deep while the graph executor does not optimise (the
// callee's graph it copies in is not inlined itself), so it is repeated until
// no call is left. TorchScript has no recursion, so calls end; one that
// cannot be inlined stays and is refused.
void inlineCalls(torch::jit::Graph& graph)
{
    constexpr int deepest = 64;
    for (int depth = 0; depth < deepest && hasCalls(*graph.block()); ++depth)
        torch::jit::Inline(graph);
}

std::optional<QString> fault(const torch::jit::Module& module, const ModelDescription& description)
{
    for (const FunctionDescription& function : description.functions) {
        const QString where = QStringLiteral("function \"") + function.name + QLatin1Char('"');
        const auto method = module.find_method(function.name.toStdString());
        if (!method)
            return where + QStringLiteral(" is not in the module");
        const c10::FunctionSchema& schema = method->function().getSchema();
        if (schema.arguments().size() != 2 || schema.returns().size() != 1
            || !isFeatureDictionary(schema.arguments()[1].type()) || !isFeatureDictionary(schema.returns()[0].type()))
            return where + QStringLiteral(" does not take and return one Dict[str, Tensor]");
        const std::shared_ptr<torch::jit::Graph> graph = method->graph()->copy();
        inlineCalls(*graph);
        if (auto fault = blockFault(*graph->block()))
            return where + QLatin1Char(' ') + *fault;
    }
    return std::nullopt;
}

void settleThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int processors = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
            ? CPU_COUNT(&allowed)
            : int(std::max(1U, std::thread::hardware_concurrency()));
        // Every processor the process may run on but one, which is left to
        // the capture thread and the main thread while a take runs (together
        // well under one processor: buffers of audio, 30 frames a second and
        // the overlay's frames). With two processors or fewer, all of them:
        // leaving one idle would double the time a take waits for its text
        // to spare threads that need a small share of one.
        at::set_num_threads(processors > 2 ? processors - 1 : std::max(1, processors));
        try {
            at::set_num_interop_threads(1);
        } catch (const c10::Error&) {
            // Inter-op work has already started in this process: its pool stays as it is.
        }
        torch::jit::setGraphExecutorOptimize(false);
        useLargePages();
    });
}

} // namespace veltrin::platform::script
