/*
 * Asks xdg-mime for the default program of a scheme and reduces its output to one of three
 * answers; a failure of the tool itself is kept apart from "no program".
 */
#include "platform/desktop/SchemeHandlers.hpp"

#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

namespace veltrin::platform {

QCoro::Task<SchemeHandlers::Answer> SchemeHandlers::handlerOf(QString scheme, std::chrono::milliseconds patience)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        co_return Answer::unknown;
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(
        tool, { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme });
    if (!co_await qCoro(query).waitForStarted()) // a tool that cannot run
        co_return Answer::unknown;
    if (!co_await qCoro(query).waitForFinished(static_cast<int>(patience.count()))) {
        query.kill();
        // `query` is destroyed when the coroutine returns, and a QProcess must not be destroyed
        // while its program runs, so this waits for the killed one to end.
        query.waitForFinished();
        co_return Answer::unknown;
    }
    if (query.exitStatus() != QProcess::NormalExit)
        co_return Answer::unknown;
    // xdg-mime answers an empty line, with status 0 or 4, when no program is set.
    co_return query.readAllStandardOutput().trimmed().isEmpty() ? Answer::unhandled : Answer::handled;
}

} // namespace veltrin::platform
