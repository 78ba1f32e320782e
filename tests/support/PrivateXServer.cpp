/*
 * Starts Xvfb, reads the display number it writes to its standard output and keeps it as a display
 * name. start() comes before display(); the destructor ends the server politely and kill() at
 * once, and both do nothing when it is not running.
 */
#include "tests/support/PrivateXServer.hpp"

#include <QStandardPaths>

namespace veltrin::testing {

namespace {
constexpr int startTimeout = 20000; // milliseconds; only bounds a server that never starts
}

PrivateXServer::~PrivateXServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

void PrivateXServer::kill()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished(5000);
}

bool PrivateXServer::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool PrivateXServer::start(const QStringList& without)
{
    // -noreset: a server resets when its last client leaves and refuses
    // whoever connects meanwhile.
    QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("1280x800x24") };
    // Each name becomes a pair of its own: {"XTEST"} adds `-extension XTEST`, which switches that
    // extension off.
    for (const QString& extension : without)
        arguments << QStringLiteral("-extension") << extension;
    m_server.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")), arguments);
    if (!m_server.waitForStarted(startTimeout)) {
        m_error = "Xvfb could not be started: " + m_server.errorString().toStdString();
        return false;
    }
    // The number may arrive in pieces, so this reads on until a whole line is there. It also ends
    // when the server exits or is silent for 20 seconds, and the line is then empty.
    while (!m_server.canReadLine() && m_server.waitForReadyRead(startTimeout)) { }
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty()) {
        m_error = "Xvfb did not report its display: " + m_server.readAllStandardError().toStdString();
        return false;
    }
    // A line of "7\n" has been trimmed to "7" and gives ":7".
    m_display = ':' + number;
    return true;
}

} // namespace veltrin::testing
