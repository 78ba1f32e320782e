#include "formatting/FormatModel.hpp"

#include "core/AppEnvironment.hpp"
#include "core/TelemetrySink.hpp"
#include "models/ErrorField.hpp"
#include "models/Leftovers.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"
#include "store/Language.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

namespace veltrin {

namespace {

using Case = FormatModel::State::Case;

void removeItem(const QString& path)
{
    try {
        platform::Files::removeTree(path);
    } catch (const platform::FileError&) {
        // What cannot be deleted stays; the next removal tries again.
    }
}

} // namespace

QString FormatModel::defaultFolder()
{
    static const QString folder = QDir(AppEnvironment::supportDirectory()).filePath(release);
    return folder;
}

FormatModel::FormatModel(Downloader& downloader, Formatting& formatting, TelemetrySink& telemetry,
    platform::Defaults& defaults, QString folder, QObject* parent)
    : QObject(parent)
    , m_downloader(downloader)
    , m_formatting(formatting)
    , m_telemetry(telemetry)
    , m_defaults(defaults)
    , m_folder(std::move(folder))
{
    m_on = m_defaults.boolean(key).value_or(true);
    m_state = { QFileInfo::exists(m_folder) || QFileInfo(m_folder).isSymLink() ? Case::downloaded : Case::missing, 0 };
}

bool FormatModel::isBusy() const
{
    return m_state.kind == Case::downloading || m_state.kind == Case::loading;
}

void FormatModel::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void FormatModel::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    m_defaults.set(key, on);
    Q_EMIT onChanged();
    if (!on) {
        close();
    } else {
        (void)platform::spawn(platform::MainQueue::shared(), [self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
            if (self)
                co_await self->download();
        });
    }
}

void FormatModel::setWaitsFor(std::function<bool()> condition)
{
    m_waitsFor = std::move(condition);
    recheck();
}

void FormatModel::recheck()
{
    for (auto& waiting : std::exchange(m_waiting, {}))
        waiting.resume();
}

QCoro::Task<> FormatModel::until(std::function<bool()> condition)
{
    while (!condition()) {
        platform::Continuation<> changed;
        m_waiting.push_back(changed);
        co_await changed;
    }
}

void FormatModel::serially(std::function<QCoro::Task<>()> job)
{
    auto previous = m_last;
    m_last = JoinableTask::start([previous, job = std::move(job)](std::stop_token) -> QCoro::Task<> {
        if (previous)
            co_await JoinableTask::join(previous);
        co_await job();
    });
}

void FormatModel::queueOpen()
{
    serially([self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->open();
    });
}

QCoro::Task<> FormatModel::download()
{
    QPointer self(this);
    co_await until([this] { return m_waitsFor(); });
    if (!self || !m_on)
        co_return;
    if (m_state.kind == Case::missing) {
        setState(State::downloading(0));
        const auto report = [self](double progress) {
            platform::MainQueue::async([self, progress] {
                if (self && self->m_state.kind == Case::downloading)
                    self->setState(State::downloading(progress));
            });
        };
        std::exception_ptr failure;
        try {
            co_await m_downloader.fetch(
                Downloader::Kind::format, model, m_folder, std::nullopt, report, std::stop_token());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            m_telemetry.log(TelemetrySink::Level::error, QStringLiteral("model download failed"),
                { { QStringLiteral("model"), model },
                    { QStringLiteral("done"),
                        TelemetrySink::Value::real(m_downloader.resumable(m_folder).value_or(0)) },
                    { QStringLiteral("error"), errorField(failure) } });
            setState({ Case::missing, 0 });
            co_return;
        }
        if (m_state.kind != Case::downloading) {
            remove();
            co_return;
        }
        setState({ Case::downloaded, 0 });
        queueOpen();
    } else if (m_state.kind == Case::downloaded) {
        queueOpen();
    }
}

QCoro::Task<> FormatModel::open()
{
    if (!m_on || m_state.kind != Case::downloaded)
        co_return;
    QPointer self(this);
    setState({ Case::loading, 0 });
    std::exception_ptr failure;
    try {
        co_await m_formatting.open(m_folder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_telemetry.log(TelemetrySink::Level::error, QStringLiteral("model load failed"),
            { { QStringLiteral("model"), model }, { QStringLiteral("error"), errorField(failure) } });
        remove();
        co_return;
    }
    if (m_on && m_state.kind == Case::loading) {
        setState({ Case::ready, 0 });
        QThreadPool::globalInstance()->start(
            [] { Leftovers::dropEarlierReleases(QStringLiteral("format"), release, Leftovers::folder()); });
    } else {
        co_await m_formatting.close();
    }
}

void FormatModel::close()
{
    if (m_state.kind == Case::loading || m_state.kind == Case::ready)
        setState({ Case::downloaded, 0 });
    serially([&formatting = m_formatting]() -> QCoro::Task<> { co_await formatting.close(); });
}

void FormatModel::remove()
{
    close();
    removeItem(m_folder);
    removeItem(m_folder + QStringLiteral(".partial"));
    setState({ Case::missing, 0 });
}

Formatting::Duration FormatModel::budget(const QString& text)
{
    const auto words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    return std::chrono::seconds(1) + std::chrono::milliseconds(3) * words;
}

QCoro::Task<Formatting::Result> FormatModel::format(QString text)
{
    const QString adjusted = Language::fullWidth(text);
    if (m_defaults.boolean(key) == false)
        co_return Formatting::Result { adjusted, std::nullopt };
    co_return co_await m_formatting.format(adjusted, budget(adjusted));
}

} // namespace veltrin
