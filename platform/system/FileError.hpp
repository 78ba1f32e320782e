#pragma once
// The failure of a file-system operation of this layer: what was being done,
// to which path, and the system's error number.
//
// `description()` is the sentence shown to the user, in the system's words for
// the error number ("Couldn’t copy “/opt/Veltrin.app”: No space left on
// device."). Plain value; any thread.

#include <QByteArray>
#include <QString>

#include <exception>

namespace veltrin::platform {

class FileError : public std::exception {
public:
    // `operation` is a verb as the description uses it ("copy", "remove").
    FileError(QString operation, QString path, int error);

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] int error() const { return m_error; } // an errno value
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_operation;
    QString m_path;
    int m_error;
    QByteArray m_what;
};

} // namespace veltrin::platform
