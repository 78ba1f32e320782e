/*
 * Builds the failure's sentence once, at construction, so that what() can return stored bytes
 * without allocating.
 */
#include "platform/system/FileError.hpp"

namespace veltrin::platform {

FileError::FileError(QString operation, QString path, int error)
    : m_operation(std::move(operation))
    , m_path(std::move(path))
    , m_error(error)
    , m_what(description().toUtf8())
{
}

QString FileError::description() const
{
    // One arg() call fills all three places, so a “%2” inside a path stays as it is.
    return QStringLiteral("Couldn’t %1 “%2”: %3.").arg(m_operation, m_path, qt_error_string(m_error));
}

} // namespace veltrin::platform
