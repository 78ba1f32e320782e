#pragma once
// Tensors stored in the safetensors format, read in place from a read-only
// memory mapping: an 8-byte little-endian header length, a JSON header that
// gives each tensor's dtype, shape and byte range, then the data.
//
// Contract
// - The file comes from outside: every length, offset and size is checked
//   against the file before anything points into it. A header past the end,
//   a header that is not one JSON object, an unknown dtype, a shape whose
//   element count overflows, a byte range that is reversed, lies past the data,
//   does not equal shape x dtype or overlaps another, a range not aligned to
//   its element size, and a name given twice all refuse the file (LoadError).
// - Only safetensors are read: this layer never loads pickled weights.
// - A set of files (`open(folder)`): "model.safetensors", or the shards that
//   "model.safetensors.index.json" names; a shard name is used only as one
//   path component inside the folder, and a tensor may live in one shard only.
// - Immutable once opened; views stay valid as long as the SafeTensors (or a
//   copy of it) lives. Any thread.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltrin::platform::lm {

enum class Dtype { u32, f16, bf16, f32 };

// The bytes of one element.
[[nodiscard]] std::size_t sizeOf(Dtype dtype);

struct TensorView {
    Dtype dtype = Dtype::f32;
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr;
    std::size_t bytes = 0;
};

class SafeTensors {
public:
    // One file.
    [[nodiscard]] static SafeTensors read(const QString& path);
    // The weights of a model folder (see above).
    [[nodiscard]] static SafeTensors open(const QString& folder);

    [[nodiscard]] const TensorView* find(const std::string& name) const;
    [[nodiscard]] const std::map<std::string, TensorView>& tensors() const { return m_tensors; }
    // The bytes of all tensors' data.
    [[nodiscard]] std::size_t bytes() const;

private:
    struct Mapping;
    std::vector<std::shared_ptr<const Mapping>> m_mappings;
    std::map<std::string, TensorView> m_tensors;
};

} // namespace veltrin::platform::lm
