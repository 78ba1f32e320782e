#pragma once
// The accessible fixture application (AccessibleFixture.cpp) as a child
// process of the test: start it, send it commands and read its answers. Each
// command returns once the fixture has carried it out.

#include <QProcess>
#include <QString>

#include <optional>

namespace veltrin::testing {

class AccessibleApplication {
public:
    // Starts the fixture; started() tells whether it runs.
    AccessibleApplication();
    ~AccessibleApplication();
    AccessibleApplication(const AccessibleApplication&) = delete;
    AccessibleApplication& operator=(const AccessibleApplication&) = delete;

    [[nodiscard]] bool started() const { return m_started; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

    // Sends `command` and returns the lines it printed before "ok"; none when
    // the fixture did not answer.
    std::optional<QString> command(const QString& command);
    // The field's text, as the fixture itself holds it.
    [[nodiscard]] QString text(const QString& field);
    // The fixture's top-level X window.
    [[nodiscard]] quint32 window();

private:
    QProcess m_process;
    bool m_started = false;
};

} // namespace veltrin::testing
