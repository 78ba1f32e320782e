#pragma once
// The refusal of a model folder by the language-model layer: a file that is
// missing, malformed or describes something the decoder cannot run. The
// message names the file and what is wrong with it. Plain value; any thread.

#include <stdexcept>
#include <string>

namespace veltrin::platform::lm {

class LoadError : public std::runtime_error {
public:
    explicit LoadError(const std::string& reason)
        : std::runtime_error(reason)
    {
    }
};

} // namespace veltrin::platform::lm
