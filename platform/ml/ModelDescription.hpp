#pragma once
// What a model folder's "description.json" says of its functions: for each,
// its inputs and outputs with name, element type and shape.
//
// The file:
//   {"functions": [{"name": "forward",
//                   "inputs": [{"name": "x", "type": "float32", "shape": [1, {"min": 32, "max": 3000}]}],
//                   "outputs": [...]}]}
// A function without "name" is "forward". A dimension is a number or a range
// {"min", "max"} (both included).
//
// Contract
// - `read` throws `MLError` naming the file and the fault for a missing or
//   unreadable file, bad JSON, a missing or ill-typed member, an unknown
//   element type, a negative or empty range, two functions of one name or two
//   features of one name in one list.
// - `check` throws `MLError` when an array does not fit its feature.

#include "platform/ml/Features.hpp"

#include <QString>

#include <vector>

namespace veltrin::platform {

struct Dimension {
    qint64 min = 0;
    qint64 max = 0;

    [[nodiscard]] bool fixed() const { return min == max; }
};

struct FeatureDescription {
    QString name;
    ElementType type = ElementType::float32;
    std::vector<Dimension> shape;

    // Throws MLError when `array` is of another type or rank, or a dimension is out of range.
    void check(const MLArray& array) const;
    void check(ElementType actual, const std::vector<qint64>& shape) const;
};

struct FunctionDescription {
    QString name;
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
};

struct ModelDescription {
    std::vector<FunctionDescription> functions;

    // The function named `name`, or null.
    [[nodiscard]] const FunctionDescription* function(const QString& name) const;

    [[nodiscard]] static ModelDescription read(const QString& file);
};

} // namespace veltrin::platform
