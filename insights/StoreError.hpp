#pragma once
// The errors of the statistics reader and the tally: StoreError carries
// SQLite's message (or the reader's own text when SQLite gave none);
// CorruptFileError (file error 259) is a store file whose rows read as no
// date.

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
