#pragma once
// The installer's own failures, each with the path it concerns:
//
//   foreignBundle   the bundle at `path` is neither the release nor a preview
//                   build of the application
//   unnamedBundle   the bundle at `path` gives no single file name to install
//                   it under
//   occupied        `path` is held by an item that is not the same application
//   systemInstall   `path` is a copy the system's package manager installed,
//                   which the installer would have to replace or clear
//   previewRunning  a running preview did not quit (no path)
//
// `description()` is the informative text of the failure alert: what failed
// and on which path. Plain value; any thread.

#include <QByteArray>
#include <QString>

#include <exception>

namespace veltrin {

class InstallationError : public std::exception {
public:
    enum class Kind { foreignBundle, unnamedBundle, occupied, systemInstall, previewRunning };

    explicit InstallationError(Kind kind, QString path = {});

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_path;
    QByteArray m_what;
};

} // namespace veltrin
