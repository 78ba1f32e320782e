#pragma once
// A compiled model folder ("X.mlmodelc": "model.pt" and "description.json")
// loaded once for all its functions, which share its weights.
//
// Contract
// - `load` throws `MLError` for a missing or unreadable folder, a bad
//   description, a described function the module lacks or that is not a
//   method from one `Dict[str, Tensor]` to one, and a graph that uses an
//   operation outside the tensor operations (archives may hold compiled
//   folders, so the check made at compile time is made again).
//   `ComputeUnits::accelerated` also freezes the module (its weights become
//   constants) and optimises each function over them, convolutions, linear
//   layers and products by constant matrices running on oneDNN with the
//   processor's widest kernels; results agree with the processor path's to
//   float32 rounding.
// - `predict` runs one function. Inputs must be exactly the described ones,
//   each of its type and within its shape; float16 inputs are rounded to
//   float16 and handed over as such. Every described output is checked for
//   presence, type (a float16 output may come as float32; it is rounded),
//   rank and size, and read in row-major order whatever its strides. Any
//   fault, in the inputs, in the run or in the outputs, throws `MLError`.
// - Any number of threads may predict at once on one model. The first load
//   sets the process's tensor threads: intra-op to the processors this
//   process may run on less one (all of them when it may run on two or
//   fewer), inter-op to one, and turns off the graph executor's
//   run-time specialisation (it would recompile for every input length);
//   from then on tensors of 4 MiB or more ask for huge pages.

#include "platform/ml/ComputeUnits.hpp"
#include "platform/ml/Features.hpp"
#include "platform/ml/ModelDescription.hpp"

#include <QString>

#include <memory>

namespace veltrin::platform {

class Model {
public:
    [[nodiscard]] static Model load(const QString& folder, ComputeUnits units);

    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    ~Model();

    [[nodiscard]] Features predict(const QString& function, const Features& inputs) const;
    [[nodiscard]] Features predict(const Features& inputs) const { return predict(QStringLiteral("forward"), inputs); }

    [[nodiscard]] const ModelDescription& description() const;

private:
    struct Loaded;
    explicit Model(std::unique_ptr<Loaded> loaded);

    std::unique_ptr<Loaded> m_loaded;
};

} // namespace veltrin::platform
