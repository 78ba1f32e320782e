/*
 * Starts xdg-open as a child process and turns its fate into a yes or no, awaiting each step so
 * that the calling thread stays free.
 */
#include "platform/desktop/Links.hpp"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

namespace veltrin::platform {

QCoro::Task<bool> Links::open(QUrl url, std::chrono::milliseconds patience)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (tool.isEmpty() || !url.isValid())
        co_return false;
    // Without a parent: it may outlive the caller while the browser it started runs.
    const QPointer<QProcess> opener = new QProcess;
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start(tool, { url.toString(QUrl::FullyEncoded) });
    if (!co_await qCoro(*opener).waitForStarted()) {
        opener->deleteLater();
        co_return false;
    }
    const bool ended = co_await qCoro(*opener).waitForFinished(patience);
    if (!ended) {
        // The coroutine lets go of the process here, so its own finished signal has to schedule
        // the deletion.
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
        co_return true;
    }
    // The exit code means nothing after a crash, so the exit status is checked with it.
    const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    opener->deleteLater();
    co_return opened;
}

} // namespace veltrin::platform
