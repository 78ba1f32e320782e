/*
 * Loads a TorchScript module with its description and runs its described functions on named
 * arrays. Loading reads the description, checks the module against it, optimises it if asked, and
 * only then looks up the methods to call. A prediction checks the inputs against the description,
 * copies them into tensors, passes them as one dictionary, and converts the described entries of
 * the returned dictionary back into arrays. Errors raised while LibTorch loads, optimises or runs
 * the module are rethrown as MLError with their backtrace left out.
 */
#include "platform/ml/Model.hpp"

#include "platform/ml/ConstantProducts.hpp"
#include "platform/ml/ScriptChecks.hpp"

#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/csrc/jit/passes/frozen_conv_add_relu_fusion.h>
#include <torch/csrc/jit/passes/frozen_graph_optimizations.h>
#include <torch/csrc/jit/passes/frozen_linear_transpose.h>
#include <torch/csrc/jit/passes/frozen_ops_to_mkldnn.h>
#include <torch/script.h>

#include <cstring>

namespace veltrin::platform {

namespace {

std::vector<int64_t> sizes(const std::vector<qint64>& shape)
{
    // qint64 and int64_t can be different types of the same width, so the vector is copied element
    // by element.
    return { shape.begin(), shape.end() };
}

at::Tensor tensor(const MLArray& array)
{
    switch (array.type()) {
    case ElementType::float32: {
        at::Tensor tensor = at::empty(sizes(array.shape()), at::kFloat);
        // The elements are copied, so the tensor does not depend on the caller's array afterwards.
        std::memcpy(tensor.data_ptr<float>(), array.floats().data(), array.floats().size() * sizeof(float));
        return tensor;
    }
    case ElementType::float16:
        // from_blob only borrows the array's memory, but the change of type makes a new tensor
        // that owns its elements. The const_cast is harmless because the borrowed view is only
        // read.
        return at::from_blob(const_cast<float*>(array.floats().data()), sizes(array.shape()), at::kFloat).to(at::kHalf);
    case ElementType::int32: {
        at::Tensor tensor = at::empty(sizes(array.shape()), at::kInt);
        std::memcpy(tensor.data_ptr<qint32>(), array.ints().data(), array.ints().size() * sizeof(qint32));
        return tensor;
    }
    case ElementType::uint8: {
        at::Tensor tensor = at::empty(sizes(array.shape()), at::kByte);
        std::memcpy(tensor.data_ptr<std::uint8_t>(), array.bytes().data(), array.bytes().size());
        return tensor;
    }
    }
    throw MLError(QStringLiteral("an array of an unknown type"));
}

// Names the array type a result tensor becomes, or nothing for a type that arrays do not hold,
// such as float64 or int64. The described type matters only for a float32 tensor.
std::optional<ElementType> elementType(const at::Tensor& tensor, ElementType described)
{
    switch (tensor.scalar_type()) {
    case at::kFloat:
        // Modules compute float16 in float32 (there is no float16 matrix product on the processor).
        return described == ElementType::float16 ? ElementType::float16 : ElementType::float32;
    case at::kHalf:
        return ElementType::float16;
    case at::kInt:
        return ElementType::int32;
    case at::kByte:
        return ElementType::uint8;
    default:
        return std::nullopt;
    }
}

MLArray array(const at::Tensor& tensor, const FeatureDescription& described)
{
    const auto type = elementType(tensor, described.type);
    if (!type)
        throw MLError(
            QStringLiteral("output \"%1\" has the unsupported element type %2")
                .arg(described.name, QString::fromStdString(std::string(c10::toString(tensor.scalar_type())))));
    const std::vector<qint64> shape(tensor.sizes().begin(), tensor.sizes().end());
    // Checked before any element is copied.
    described.check(*type, shape);
    switch (*type) {
    case ElementType::float32: {
        // An output can be a strided view, such as a transpose. Reading numel() elements from one
        // pointer needs them dense and in row-major order.
        const at::Tensor dense = tensor.contiguous();
        const float* elements = dense.data_ptr<float>();
        return MLArray::floats(shape, std::vector<float>(elements, elements + dense.numel()));
    }
    case ElementType::float16: {
        // The trip through float16 rounds what was computed in float32: 0.1 comes back as
        // 0.0999755859375. This keeps the promise that each element is one float16 can represent.
        const at::Tensor dense = tensor.to(at::kHalf).to(at::kFloat).contiguous();
        const float* elements = dense.data_ptr<float>();
        return MLArray::halves(shape, std::vector<float>(elements, elements + dense.numel()));
    }
    case ElementType::int32: {
        const at::Tensor dense = tensor.contiguous();
        const qint32* elements = dense.data_ptr<qint32>();
        return MLArray::ints(shape, std::vector<qint32>(elements, elements + dense.numel()));
    }
    case ElementType::uint8: {
        const at::Tensor dense = tensor.contiguous();
        const std::uint8_t* elements = dense.data_ptr<std::uint8_t>();
        return MLArray::bytes(shape, std::vector<std::uint8_t>(elements, elements + dense.numel()));
    }
    }
    throw MLError(QStringLiteral("an array of an unknown type"));
}

// The module frozen for inference, its weights turned into constants, and
// each described function optimised over them: batch norms and constant
// arithmetic folded into the convolutions, convolutions fused with the
// additions and ReLUs that follow, and convolutions and linear layers moved
// to oneDNN, whose packed weights and blocked layouts then pass from one
// operation to the next without reordering; the products by constant
// matrices left (linear layers oneDNN's graph pass did not take, and
// matmul by a weight) run on oneDNN's sgemm (ConstantProducts.hpp).
torch::jit::Module optimised(torch::jit::Module& module, const ModelDescription& description, const QString& folder)
{
    // Freezing keeps only the methods it is told to preserve besides forward, so each described
    // function must be listed.
    std::vector<std::string> names;
    for (const FunctionDescription& function : description.functions)
        names.push_back(function.name.toStdString());
    try {
        // Must precede freezing, which folds the training flag into the graph. In evaluation mode
        // layers such as dropout pass their input through. This changes the module handed in.
        module.eval();
        torch::jit::Module frozen = torch::jit::freeze_module(module, names);
        for (const std::string& name : names) {
            // The graph is shared with the frozen module's method, so the passes edit in place
            // what will later run.
            std::shared_ptr<torch::jit::Graph> graph = frozen.get_method(name).graph();
            // The order matters. Folding runs while the convolutions are still ordinary
            // operations, and fusion must find them before they are converted for oneDNN. The
            // transpose pass turns remaining linear layers into products by a constant, so the
            // sgemm pass comes last to pick those up.
            torch::jit::OptimizeFrozenGraph(graph, true);
            torch::jit::FuseFrozenConvAddRelu(graph);
            torch::jit::ConvertFrozenOpsToMKLDNN(graph);
            torch::jit::FrozenLinearTranspose(graph);
            script::productsByConstantsOnOneDnn(*graph);
        }
        return frozen;
    } catch (const c10::Error& error) {
        throw MLError(QStringLiteral("model \"%1\" does not optimise: %2")
                          .arg(folder, QString::fromUtf8(error.what_without_backtrace())));
    }
}

} // namespace

// What a loaded model owns. The methods in `functions` belong to `module`, so they must be looked
// up again if the module is replaced.
struct Model::Loaded {
    ModelDescription description;
    torch::jit::Module module;
    std::map<QString, torch::jit::Method> functions;
};

Model::Model(std::unique_ptr<Loaded> loaded)
    : m_loaded(std::move(loaded))
{
}

// Defined here, where Loaded is complete, as unique_ptr needs for destroying it. A model that has
// been moved from holds nothing and must not be asked for its description or a prediction.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

const ModelDescription& Model::description() const
{
    return m_loaded->description;
}

Model Model::load(const QString& folder, ComputeUnits units)
{
    script::settleThreads();
    auto loaded = std::make_unique<Loaded>();
    // Read first, because both the check and the optimisation below work from it.
    loaded->description = ModelDescription::read(folder + QStringLiteral("/description.json"));
    try {
        loaded->module = torch::jit::load(QString(folder + QStringLiteral("/model.pt")).toStdString());
    } catch (const c10::Error& error) {
        throw MLError(QStringLiteral("model \"%1\" does not load: %2")
                          .arg(folder, QString::fromUtf8(error.what_without_backtrace())));
    }
    // Checked before optimisation, so a module that does not fit its description is reported as
    // such and not as a failed pass.
    if (const auto fault = script::fault(loaded->module, loaded->description))
        throw MLError(QStringLiteral("model \"%1\": %2").arg(folder, *fault));
    // Must happen before the methods are looked up: methods taken from the module as loaded would
    // go on running the graphs without the passes.
    if (units == ComputeUnits::accelerated)
        loaded->module = optimised(loaded->module, loaded->description, folder);
    for (const FunctionDescription& function : loaded->description.functions)
        loaded->functions.emplace(function.name, loaded->module.get_method(function.name.toStdString()));
    return Model(std::move(loaded));
}

Features Model::predict(const QString& name, const Features& inputs) const
{
    const FunctionDescription* function = m_loaded->description.function(name);
    if (!function)
        throw MLError(QStringLiteral("the model has no function \"%1\"").arg(name));
    // Together with the loop over the described inputs below, this demands an exact match: an
    // extra name is refused here, a missing one there. A misspelt input is therefore reported
    // under the name the caller gave.
    for (const auto& [feature, value] : inputs) {
        const bool described = std::any_of(function->inputs.begin(), function->inputs.end(),
            [&feature = feature](const FeatureDescription& input) { return input.name == feature; });
        if (!described)
            throw MLError(QStringLiteral("function \"%1\" has no input \"%2\"").arg(name, feature));
    }
    // In force until the function returns, so tensors made for the inputs and by the module carry
    // no autograd bookkeeping.
    const c10::InferenceMode inference;
    c10::Dict<std::string, at::Tensor> arguments;
    for (const FeatureDescription& input : function->inputs) {
        const auto given = inputs.find(input.name);
        if (given == inputs.end())
            throw MLError(QStringLiteral("function \"%1\" lacks its input \"%2\"").arg(name, input.name));
        // The array is checked before it is converted, so a wrong shape or type is reported
        // against the input's description and not from inside the module.
        input.check(given->second);
        arguments.insert(input.name.toStdString(), tensor(given->second));
    }
    c10::IValue result;
    try {
        // at() finds the name, since load() filled the map from the same description that was
        // searched above.
        result = m_loaded->functions.at(name)({ c10::IValue(arguments) });
    } catch (const std::exception& error) {
        // An exception raised by the script itself is not a c10::Error, so the handler catches the
        // wider type and uses the shorter message only where there is one.
        const auto* torchError = dynamic_cast<const c10::Error*>(&error);
        throw MLError(
            QStringLiteral("function \"%1\" failed: %2")
                .arg(name, QString::fromUtf8(torchError ? torchError->what_without_backtrace() : error.what())));
    }
    const c10::impl::GenericDict outputs = result.toGenericDict();
    Features features;
    // Only described outputs are returned; other entries in the dictionary are ignored. A
    // described one that is absent, or is not a tensor, fails the whole call.
    for (const FeatureDescription& output : function->outputs) {
        const auto found = outputs.find(output.name.toStdString());
        if (found == outputs.end() || !found->value().isTensor())
            throw MLError(QStringLiteral("function \"%1\" gave no output \"%2\"").arg(name, output.name));
        features.emplace(output.name, array(found->value().toTensor(), output));
    }
    return features;
}

} // namespace veltrin::platform
