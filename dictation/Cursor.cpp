#include "dictation/Cursor.hpp"

#include "dictation/AX.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/RunOn.hpp"

namespace veltrin {

using namespace std::chrono_literals;

namespace {

// The pasted item: the text under the plain-text types, the two marker
// types, and the hint that keeps clipboard managers from recording it.
Clipboard::Item pasted(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    Clipboard::Item item { { "UTF8_STRING", utf8 }, { "text/plain;charset=utf-8", utf8 }, { "text/plain", utf8 } };
    for (const QByteArray& marker : Clipboard::secret)
        item.append({ marker, {} });
    item.append({ Clipboard::passwordManagerHint, "secret" });
    return item;
}

Clipboard::Item plain(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return { { "UTF8_STRING", utf8 }, { "text/plain;charset=utf-8", utf8 }, { "text/plain", utf8 } };
}

} // namespace

Cursor::Cursor(Seams seams, platform::SerialQueue& work)
    : m_seams(std::move(seams))
    , m_work(work)
    , m_copying(QStringLiteral("cursor.copy"))
{
}

Cursor::~Cursor()
{
    m_work.sync([this] {
        for (auto& task : m_later)
            task.cancel();
        if (m_held)
            m_held->stop();
    });
}

void Cursor::hold()
{
    m_work.async([this] {
        if (m_held)
            m_held->stop();
        if (m_pending && m_seams.clipboard.change() == m_pending->change) {
            m_held = Copy::ready(m_pending->saved);
            return;
        }
        m_held = Copy::start(m_seams.clipboard, m_copying);
    });
}

void Cursor::drop()
{
    m_work.async([this] {
        if (m_held)
            m_held->stop();
        m_held.reset();
    });
}

QCoro::Task<std::optional<Cursor::Result>> Cursor::insert(
    QString text, std::optional<QString> sending, std::function<bool()> isCurrent)
{
    if (text.isEmpty())
        co_return std::nullopt;
    auto body = [this, text = std::move(text), sending = std::move(sending), isCurrent = std::move(isCurrent)] {
        return paste(text, sending, isCurrent);
    };
    co_return co_await platform::runOn(m_work, std::move(body));
}

void Cursor::send(QString applicationId, std::chrono::milliseconds delay)
{
    m_work.async([this, applicationId = std::move(applicationId), delay] {
        later(delay, [this, applicationId](std::stop_token) { pressReturn(applicationId); });
    });
}

bool Cursor::canPostKeys()
{
    return m_seams.keys.canPost();
}

bool Cursor::isTrusted() const
{
    return m_seams.trusted();
}

std::optional<Cursor::Result> Cursor::paste(
    const QString& text, const std::optional<QString>& sending, const std::function<bool()>& isCurrent)
{
    if (!isCurrent())
        return std::nullopt;
    auto& clipboard = m_seams.clipboard;
    if (!m_seams.trusted()) {
        m_held.reset();
        if (!clipboard.write(plain(text)))
            return std::nullopt;
        return Result { true };
    }

    const auto deadline = std::chrono::steady_clock::now() + snapshotPatience;
    std::optional<Clipboard> saved;
    if (m_pending) {
        m_pending->restore.cancel();
        const Pending pending = std::move(*m_pending);
        m_pending.reset();
        if (clipboard.change() == pending.change)
            saved = pending.saved;
    }
    if (!saved && m_held) {
        const auto held = m_held->taken(deadline);
        if (held && held->change() == clipboard.change())
            saved = held;
    }
    if (!saved)
        saved = Copy::start(clipboard, m_copying)->taken(deadline);

    const auto written = clipboard.write(pasted(text));
    if (!written || !isCurrent()) {
        if (saved && written)
            saved->restore(clipboard, *written);
        m_held.reset();
        return std::nullopt;
    }

    const auto front = m_seams.front();
    m_seams.keys.paste(front && front->terminal);

    const AX::Target target = AX::judge(m_seams.accessibility);
    if (sending) {
        if (target == AX::Target::confirmed)
            send(*sending, 150ms);
        else if (target != AX::Target::unrecognised)
            send(*sending, 500ms);
    }
    if (saved && !saved->isSecret()) {
        const qint64 change = *written;
        const Clipboard kept = *saved;
        auto handle = later(target == AX::Target::confirmed ? 500ms : 3s,
            [this, kept, change](std::stop_token) { restore(kept, change); });
        m_pending = Pending { kept, change, handle };
    }
    m_held.reset();
    return Result { false };
}

platform::TaskHandle Cursor::later(std::chrono::milliseconds delay, std::function<void(std::stop_token)> work)
{
    std::erase_if(m_later, [](const platform::TaskHandle& task) { return task.isFinished(); });
    auto task = platform::spawn(m_work, [delay, work = std::move(work)](std::stop_token stop) -> QCoro::Task<> {
        co_await platform::ContinuousClock::shared().sleep(delay, stop);
        // A cancel that came while the wake-up was on its way still counts.
        if (!stop.stop_requested())
            work(stop);
    });
    m_later.push_back(task);
    return task;
}

void Cursor::restore(const Clipboard& saved, qint64 written)
{
    m_pending.reset();
    const auto restored = saved.restore(m_seams.clipboard, written);
    if (!restored)
        return;
    // A snapshot held by hold() from this pending restore now matches the
    // restored clipboard under its new change count.
    if (m_held) {
        if (const auto held = m_held->finished(); held && held->change() == saved.change())
            m_held = Copy::ready(Clipboard(saved.items(), *restored));
    }
}

void Cursor::pressReturn(const QString& applicationId)
{
    if (applicationId.isEmpty() || AX::secureInput(m_seams.accessibility))
        return;
    const auto front = m_seams.front();
    if (front && front->id == applicationId)
        m_seams.keys.pressReturn();
}

} // namespace veltrin
