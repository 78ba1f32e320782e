#pragma once
// A folder of desktop entries of a test's own that lists one terminal, so
// that what names it does not hang on the machine's installed entries.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace veltrin::platform {

class TerminalEntry {
public:
    explicit TerminalEntry(const QString& id)
        : m_folder(m_data.filePath(QStringLiteral("applications")))
    {
        QDir().mkpath(m_folder);
        QFile entry(m_folder + u'/' + id + QStringLiteral(".desktop"));
        m_written = entry.open(QIODevice::WriteOnly)
            && entry.write("[Desktop Entry]\nType=Application\nCategories=System;TerminalEmulator;\n") > 0;
    }

    [[nodiscard]] bool written() const { return m_written; }
    [[nodiscard]] const QString& folder() const { return m_folder; }

private:
    QTemporaryDir m_data;
    QString m_folder;
    bool m_written = false;
};

} // namespace veltrin::platform
