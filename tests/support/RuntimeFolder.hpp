#pragma once
// A desktop session's runtime folder (its XDG_RUNTIME_DIR), made anew under
// /tmp and removed when the object goes, but only once every process that
// runs in it has ended: the services the session bus starts with the
// session's environment outlive the test's own processes (the document
// portal keeps its file system mounted at doc), and a folder removed under
// them is left behind. The owner stops its own processes first.

#include <QString>
#include <QTemporaryDir>

namespace veltrin::testing {

class RuntimeFolder {
public:
    // `pattern` as QTemporaryDir takes it ("/tmp/veltrin-sway-XXXXXX").
    explicit RuntimeFolder(const QString& pattern)
        : m_folder(pattern)
    {
    }
    // Ends (SIGTERM, then SIGKILL for one that outlasts a bound) every other
    // process whose XDG_RUNTIME_DIR is this folder, waits until each has
    // ended, then removes the folder.
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    [[nodiscard]] bool isValid() const { return m_folder.isValid(); }
    [[nodiscard]] QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

} // namespace veltrin::testing
