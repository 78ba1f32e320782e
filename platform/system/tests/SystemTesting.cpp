/*
 * Writes a minimal XML property list, holding just the identifier, where a bundle keeps its
 * Info.plist.
 */
#include "platform/system/tests/SystemTesting.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <sys/stat.h>

namespace veltrin::platform::testing {

void writeBundle(const QString& path, const QString& identifier)
{
    // Escaping keeps the XML well formed when the identifier contains an ampersand or angle
    // bracket.
    writeFile(path + QStringLiteral("/Contents/Info.plist"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleIdentifier</key><string>%1</string></dict></plist>\n")
            .arg(identifier.toHtmlEscaped())
            .toUtf8());
}

} // namespace veltrin::platform::testing
