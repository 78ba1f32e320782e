#pragma once
// A model file that was read but does not hold what its format says: a
// weight file of the wrong size, a piece table that is short or not UTF-8,
// a compiled graph whose inputs or outputs are of other shapes. The model
// telemetry lines write it "file 259"; never renumber it.

#include <QString>

#include <stdexcept>

namespace veltrin {

class CorruptFileError : public std::runtime_error {
public:
    static constexpr int code = 259;

    explicit CorruptFileError(const QString& reason);
};

} // namespace veltrin
