/*
 * Hands the reason to std::runtime_error as UTF-8, so what() returns it.
 */
#include "models/CorruptFileError.hpp"

namespace veltrin {

CorruptFileError::CorruptFileError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

} // namespace veltrin
