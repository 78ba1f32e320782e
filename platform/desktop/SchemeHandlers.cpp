#include "platform/desktop/SchemeHandlers.hpp"

#include <QProcess>
#include <QStandardPaths>

namespace veltrin::platform {

namespace {
constexpr int answerMilliseconds = 5000;
}

SchemeHandlers::Answer SchemeHandlers::handlerOf(const QString& scheme)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return Answer::unknown;
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(tool, { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme });
    if (!query.waitForFinished(answerMilliseconds)) {
        query.kill();
        query.waitForFinished();
        return Answer::unknown;
    }
    if (query.exitStatus() != QProcess::NormalExit)
        return Answer::unknown;
    // xdg-mime answers an empty line, with status 0 or 4, when no program is set.
    return query.readAllStandardOutput().trimmed().isEmpty() ? Answer::unhandled : Answer::handled;
}

} // namespace veltrin::platform
