#pragma once
// An X server of a test's own: Xvfb on a display number it picks itself
// (-displayfd), one 1280 x 800 screen, no TCP listener. The user's display is
// never used. The server is stopped when the object goes.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace veltrin::testing {

class PrivateXServer {
public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    [[nodiscard]] static bool isInstalled();

    // Starts Xvfb and waits until it takes connections (it reports its
    // display number then), without the extensions `without` names ("XTEST").
    // On failure answers false, and error() says why.
    [[nodiscard]] bool start(const QStringList& without = {});
    // Ends the server at once (SIGKILL), as a crash would, and waits until it is gone.
    void kill();
    // ":<number>" once started.
    [[nodiscard]] const QByteArray& display() const { return m_display; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    QProcess m_server;
    QByteArray m_display;
    std::string m_error;
};

} // namespace veltrin::testing
