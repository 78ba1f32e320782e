/*
 * Composes the alert text of a failure once, when the error is constructed, and keeps it as UTF-8
 * so that what() can hand out stored bytes.
 */
#include "installer/InstallationError.hpp"

namespace veltrin {

// The text comes from calling description() on the object under construction. This works because
// the class declares m_kind and m_path before m_what; declared first, m_what would be built from
// uninitialised members.
InstallationError::InstallationError(Kind kind, QString path)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_what(description().toUtf8())
{
}

QString InstallationError::description() const
{
    switch (m_kind) {
    case Kind::foreignBundle:
        return QStringLiteral("Couldn’t install “%1”: it is not a release or preview build of Veltrin.").arg(m_path);
    case Kind::unnamedBundle:
        return QStringLiteral("Couldn’t install “%1”: it names no single file to install it under.").arg(m_path);
    case Kind::occupied:
        return QStringLiteral("Couldn’t install into “%1”: another item of that name is already there.").arg(m_path);
    case Kind::systemInstall:
        return QStringLiteral("Couldn’t install into “%1”: the system’s package manager installed Veltrin there, and "
                              "only it may change that copy. Update or remove the veltrin package, then open the "
                              "installer again.")
            .arg(m_path);
    case Kind::previewRunning:
        return QStringLiteral("Quit the preview app and open the installer again.");
    }
    // Reached only for a value that is none of the enumerators.
    return QStringLiteral("Couldn’t install Veltrin.");
}

} // namespace veltrin
