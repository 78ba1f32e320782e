#pragma once
// The errors of the celebration artwork. CelebrationError: no such file (no
// animation package, or no animation for an emoji) and invalid value (a
// sheet or a cache file that breaks its rules). DecompressionError: a cache
// file that is not one whole zstd frame of an acceptable size. Cancellation
// is platform::CancellationError.

#include <stdexcept>

namespace veltrin {

class CelebrationError : public std::runtime_error {
public:
    enum class Code { noSuchFile, invalidValue };

    explicit CelebrationError(Code code)
        : std::runtime_error(code == Code::noSuchFile ? "no such celebration file" : "invalid celebration value")
        , m_code(code)
    {
    }

    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

class DecompressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace veltrin
