#pragma once
// The errors of the reads straight over the store file (Dataset::activity,
// Dataset::lifetime): StoreError carries SQLite's message (or our own text
// when SQLite gave none); CorruptFileError (file error 259) is a store file
// whose rows read as no date.

#include <QByteArray>
#include <QString>

#include <exception>

namespace veltrin {

struct StoreError : std::exception {
    explicit StoreError(QString message)
        : errorDescription(std::move(message))
        , m_what(errorDescription.toUtf8())
    {
    }
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

    QString errorDescription;

private:
    QByteArray m_what;
};

struct CorruptFileError : std::exception {
    static constexpr int code = 259;
    [[nodiscard]] const char* what() const noexcept override
    {
        return "The file couldn’t be opened because it isn’t in the correct format.";
    }
};

} // namespace veltrin
