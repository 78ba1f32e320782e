#pragma once
// Products by a constant matrix on oneDNN. Private to this folder: only its
// .cpp files include it.
//
// A frozen graph's matmul(x, W), with W a constant two-dimensional float32
// matrix (a weight, a weight's folded transpose, or a linear layer that
// freezing turned into one), becomes the operation
// "veltrin::constant_product": the same product made by oneDNN's sgemm, which
// picks the widest kernels the processor runs (AVX-512 where it has them),
// where the system BLAS may not know the processor and run narrower ones.
// Results agree with the plain product to float32 rounding (the sums are
// made in another order). Inputs of another type run the plain product.

namespace torch::jit {
struct Graph;
}

namespace veltrin::platform::script {

void productsByConstantsOnOneDnn(torch::jit::Graph& graph);

} // namespace veltrin::platform::script
