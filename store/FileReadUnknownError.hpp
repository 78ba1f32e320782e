#pragma once
// A file could not be read for an unknown reason (file error 256): what the statistics throw when there is no store
// file to read.

#include <exception>

namespace veltrin {

struct FileReadUnknownError : std::exception {
    static constexpr int code = 256;
    [[nodiscard]] const char* what() const noexcept override { return "The file couldn’t be opened."; }
};

} // namespace veltrin
