/*
 * Stores the reason as UTF-8, so what() points into the error itself.
 */
#include "models/ModelDownloadError.hpp"

namespace veltrin {

ModelDownloadError::ModelDownloadError(Code code, QString reason)
    : m_code(code)
    , m_what(reason.toStdString())
{
}

} // namespace veltrin
