#pragma once
// The "error" field of the model telemetry lines ("model download failed",
// "model load failed"): the error's domain, one space and its numeric code in
// decimal ("posix 28" for a full disk). Each error type names its domain here
// once; the codes are stored in telemetry, so never renumber them.

#include <QString>

#include <exception>

namespace veltrin {

[[nodiscard]] QString errorField(const std::exception_ptr& error);

} // namespace veltrin
