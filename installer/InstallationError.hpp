#pragma once
// The installer's own failures, carrying the file-system error codes the
// failure alert reports, with their user info:
//
//   code 259  fileReadCorruptFile  the application bundle is not one we install
//                                  (no user info)
//   code 516  fileWriteFileExists  another item holds the installed name
//                                  ("path": that item's path)
//   code 3072 userCancelled        a running preview did not quit
//                                  ("description": the sentence)
//
// `localizedDescription()` is the informative text of the alert: the
// "description" text when there is one, else the sentence that belongs to the
// code. Plain value; any thread.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <exception>

namespace veltrin {

class InstallationError : public std::exception {
public:
    enum Code {
        fileReadCorruptFile = 259,
        fileWriteFileExists = 516,
        userCancelled = 3072,
    };

    // User-info keys.
    static inline const QString filePathKey = QStringLiteral("path");
    static inline const QString localizedDescriptionKey = QStringLiteral("description");

    explicit InstallationError(Code code, QVariantMap userInfo = {});

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] const QVariantMap& userInfo() const { return m_userInfo; }
    [[nodiscard]] QString localizedDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QVariantMap m_userInfo;
    QByteArray m_what;
};

} // namespace veltrin
