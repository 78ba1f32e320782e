#include "installer/InstallationError.hpp"

#include <QFileInfo>

namespace veltrin {

InstallationError::InstallationError(Code code, QVariantMap userInfo)
    : m_code(code)
    , m_userInfo(std::move(userInfo))
    , m_what(localizedDescription().toUtf8())
{
}

QString InstallationError::localizedDescription() const
{
    const QVariant given = m_userInfo.value(localizedDescriptionKey);
    if (given.typeId() == QMetaType::QString)
        return given.toString();
    switch (m_code) {
    case fileReadCorruptFile:
        return QStringLiteral("The file couldn’t be opened because it isn’t in the correct format.");
    case fileWriteFileExists: {
        const QString path = m_userInfo.value(filePathKey).toString();
        if (path.isEmpty())
            return QStringLiteral("The file couldn’t be saved because a file with the same name already exists.");
        const QFileInfo item(path);
        return QStringLiteral(
            "“%1” couldn’t be saved in the folder “%2” because an item with the same name already exists.")
            .arg(item.fileName(), item.path());
    }
    case userCancelled:
        return QStringLiteral("The operation was cancelled.");
    }
    return QStringLiteral("The operation couldn’t be completed. (Error %1.)").arg(static_cast<int>(m_code));
}

} // namespace veltrin
