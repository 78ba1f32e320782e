#pragma once
// The kind of a recognition model, and of the catalogue list that holds it:
// speech or video (lip reading). It has no stored form.

#include <array>

namespace veltrin {

enum class ModelKind { speech, video };

// Every kind, in order.
inline constexpr std::array<ModelKind, 2> allModelKinds { ModelKind::speech, ModelKind::video };

} // namespace veltrin
