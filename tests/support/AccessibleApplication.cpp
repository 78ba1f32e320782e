/*
 * Speaks the fixture's line protocol over its standard input and output: one command is written,
 * then lines are read until "ok".
 */
#include "tests/support/AccessibleApplication.hpp"

namespace veltrin::testing {

AccessibleApplication::AccessibleApplication()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(VELTRIN_ACCESSIBLE_FIXTURE), {});
    // The answer to a first command shows that the fixture's event loop is running, not merely its
    // process.
    m_started = m_process.waitForStarted() && command(QStringLiteral("active")).has_value();
}

AccessibleApplication::~AccessibleApplication()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input makes the fixture quit by itself; it is killed only if that takes over 5 s.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

std::optional<QString> AccessibleApplication::command(const QString& command)
{
    if (m_process.state() != QProcess::Running)
        return std::nullopt;
    m_process.write((command + QLatin1Char('\n')).toUtf8());
    QString answer;
    for (;;) {
        while (!m_process.canReadLine()) {
            // The 10 s start again with each arrival of output.
            if (!m_process.waitForReadyRead(10000))
                return std::nullopt;
        }
        const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
        if (line == QLatin1String("ok"))
            return answer;
        answer += line;
    }
}

QString AccessibleApplication::text(const QString& field)
{
    QString answer = command(QStringLiteral("get ") + field).value_or(QString());
    // Skips the 5 characters of "text " and turns the escaped line breaks back into real ones.
    return answer.mid(5).replace(QLatin1String("\\n"), QLatin1String("\n"));
}

quint32 AccessibleApplication::window()
{
    // "window 123" gives 123; no answer gives 0.
    return command(QStringLiteral("active")).value_or(QString()).mid(7).toUInt();
}

} // namespace veltrin::testing
