/*
 * Replaces products by a constant float32 matrix in a graph with a custom operator that calls
 * oneDNN's sgemm. The graph pass registers the operator, gathers the matching nodes and swaps each
 * for a call that carries its weight as a constant. When the graph runs, the operator checks what
 * only the actual input can tell, and falls back to the plain product if sgemm does not fit or
 * fails.
 */
#include "platform/ml/ConstantProducts.hpp"

#include <ATen/Parallel.h>
#include <oneapi/dnnl/dnnl.h>
#include <torch/csrc/jit/ir/constants.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/script.h>

#include <mutex>
#include <vector>

namespace veltrin::platform::script {

namespace {

constexpr const char* name = "veltrin::constant_product";

// x (…, k) times weight (k, n), row-major; `weight` is contiguous.
at::Tensor constantProduct(const at::Tensor& x, const at::Tensor& weight)
{
    if (x.scalar_type() != at::kFloat || x.dim() == 0 || x.size(-1) != weight.size(0))
        return at::matmul(x, weight);
    const at::Tensor rows = x.contiguous();
    const int64_t k = weight.size(0);
    const int64_t n = weight.size(1);
    // The leading dimensions are flattened into rows: x of (2, 50, 384) times a (384, 512) weight
    // runs as 100 rows and gives (2, 50, 512).
    const int64_t m = rows.numel() / k;
    std::vector<int64_t> shape(rows.sizes().begin(), rows.sizes().end() - 1);
    shape.push_back(n);
    at::Tensor out = at::empty(shape, rows.options());
    if (m == 0)
        return out;
    // oneDNN's threads are OpenMP's: as many as LibTorch's on this thread.
    at::internal::lazy_init_num_threads();
    // With a beta of 0 the output is only written, so its uninitialised memory does not matter.
    const dnnl_status_t status = dnnl_sgemm('N', 'N', m, n, k, 1.0f, rows.data_ptr<float>(), k,
        weight.data_ptr<float>(), n, 0.0f, out.data_ptr<float>(), n);
    return status == dnnl_success ? out : at::matmul(x, weight);
}

void registerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Static because the registration is undone when this object is destroyed.
        static const auto registered = torch::RegisterOperators().op(
            std::string(name) + "(Tensor x, Tensor weight) -> Tensor", &constantProduct);
    });
}

} // namespace

void productsByConstantsOnOneDnn(torch::jit::Graph& graph)
{
    // The operator must be known before graph.insert looks up its schema.
    registerOnce();
    // Gathered first, because the second loop destroys nodes, which must not happen while walking
    // the list.
    std::vector<torch::jit::Node*> products;
    for (torch::jit::Node* node : graph.nodes()) {
        if (node->kind() != c10::aten::matmul)
            continue;
        // Gives a value only when the input is a constant.
        const auto weight = torch::jit::toIValue(node->input(1));
        if (weight && weight->isTensor() && weight->toTensor().dim() == 2
            && weight->toTensor().scalar_type() == at::kFloat && !weight->toTensor().is_mkldnn())
            products.push_back(node);
    }
    const c10::Symbol product = c10::Symbol::fromQualString(name);
    for (torch::jit::Node* node : products) {
        const torch::jit::WithInsertPoint here(node);
        // A transposed weight may be a strided view, while the operator passes its data to sgemm
        // as dense rows.
        const at::Tensor weight = torch::jit::toIValue(node->input(1))->toTensor().contiguous();
        torch::jit::Value* made = graph.insert(product, { node->input(0), graph.insertConstant(weight) });
        made->setType(node->output()->type());
        // The uses must move before the node is destroyed, since a node whose output is still used
        // cannot be removed.
        node->output()->replaceAllUsesWith(made);
        node->destroy();
    }
}

} // namespace veltrin::platform::script
