#pragma once
// The named arrays a compiled model takes and gives: each an element type, a
// shape and its elements in row-major order.
//
// Contract
// - A plain value type. Float32 and float16 arrays hold their elements as
//   `float` (a float16 element is a float that float16 represents exactly once
//   it has been through a model); int32 arrays hold `qint32`, uint8 arrays
//   `std::uint8_t`.
// - The elements can be written in place, so that a caller that predicts
//   many times keeps one array and refills it; the shape never changes.
// - The factories throw `MLError` when the element count does not match the
//   shape or a dimension is negative.

#include <QString>

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <variant>
#include <vector>

namespace veltrin::platform {

class MLError : public std::runtime_error {
public:
    explicit MLError(const QString& reason);
};

enum class ElementType { float32, float16, int32, uint8 };

// "float32", "float16", "int32", "uint8": the names model descriptions use.
[[nodiscard]] QString name(ElementType type);

class MLArray {
public:
    MLArray() = default;

    [[nodiscard]] static MLArray floats(std::vector<qint64> shape, std::vector<float> elements);
    [[nodiscard]] static MLArray halves(std::vector<qint64> shape, std::vector<float> elements);
    [[nodiscard]] static MLArray ints(std::vector<qint64> shape, std::vector<qint32> elements);
    [[nodiscard]] static MLArray bytes(std::vector<qint64> shape, std::vector<std::uint8_t> elements);

    [[nodiscard]] ElementType type() const { return m_type; }
    [[nodiscard]] const std::vector<qint64>& shape() const { return m_shape; }
    [[nodiscard]] qint64 count() const;

    // The elements; empty for an array of the other kind.
    [[nodiscard]] const std::vector<float>& floats() const;
    [[nodiscard]] const std::vector<qint32>& ints() const;
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const;

    // The same elements, writable; empty for an array of the other kind.
    [[nodiscard]] std::span<float> writableFloats();
    [[nodiscard]] std::span<std::uint8_t> writableBytes();

private:
    using Elements = std::variant<std::vector<float>, std::vector<qint32>, std::vector<std::uint8_t>>;

    MLArray(ElementType type, std::vector<qint64> shape, Elements elements);

    ElementType m_type = ElementType::float32;
    std::vector<qint64> m_shape;
    Elements m_elements;
};

using Features = std::map<QString, MLArray>;

} // namespace veltrin::platform
