#pragma once
// The one error of the persistence layer: the database engine's message, or
// ours when the engine gives none (a layout that does not match the kinds).

#include <QString>

#include <stdexcept>

namespace veltrin::platform {

class PersistenceError : public std::runtime_error {
public:
    explicit PersistenceError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace veltrin::platform
