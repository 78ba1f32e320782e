#pragma once
// The failures of a model download that are the downloader's own: the
// storage or the service answered something unusable, the unfinished archive
// could not be started, or the archive does not unpack. Every other failure
// (the service's APIError, the transport's TransportError, the file system's
// FileError, a cancellation) reaches the caller unchanged. A plain value.

#include <QString>

#include <exception>
#include <string>

namespace veltrin {

class ModelDownloadError : public std::exception {
public:
    // Stored in telemetry as the error's code: never renumber.
    enum class Code {
        badServerResponse = 1, // an answer that cannot be used, or an address that may not be loaded
        fileWriteUnknown = 2, // "model.zip" could not be created
        fileReadCorruptFile = 3, // the archive does not unpack
    };

    ModelDownloadError(Code code, QString reason);

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    std::string m_what;
};

} // namespace veltrin
