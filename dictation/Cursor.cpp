#include "dictation/Cursor.hpp"

#include "dictation/AX.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Log.hpp"

#include <thread>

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

// Terminals without a paste key for the clipboard, by their application id
// (the desktop entry, else the window class): they paste the primary
// selection with Shift-Insert.
bool pastesPrimary(const QString& id)
{
    static const QStringList family { QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("debian-xterm"),
        QStringLiteral("debian-uxterm"), QStringLiteral("rxvt"), QStringLiteral("urxvt"),
        QStringLiteral("rxvt-unicode") };
    return family.contains(id, Qt::CaseInsensitive);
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

        release();
    });
}

void Cursor::hold(std::optional<platform::FrontApplication> front)
{
    m_work.async([this, front = std::move(front)] {
        release();
        m_heldFront = front;
        if (m_pending && m_pending->clipboard && m_seams.clipboard.change() == m_pending->clipboard->change)
            m_held = Copy::ready(m_pending->clipboard->saved);
        else
            m_held = Copy::start(m_seams.clipboard, m_copying);
        // A primary selection still ours is put back, or taken over, by the paste.
        if (chordFor(front).primary
            && !(m_pending && m_pending->primary && m_seams.primary.change() == m_pending->primary->change))
            m_heldPrimary = Copy::start(m_seams.primary, m_copying);
    });
}

void Cursor::drop()
{
    m_work.async([this] { release(); });
}

void Cursor::release()
{
    for (auto* held : { &m_held, &m_heldPrimary }) {
        if (*held)
            (*held)->stop();
        held->reset();
    }
}

QCoro::Task<std::optional<Cursor::Result>> Cursor::insert(
    QString text, std::optional<QString> sending, Current isCurrent)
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

QCoro::Task<> Cursor::restored()
{
    using Due = std::optional<platform::ContinuousClock::Duration>;
    auto& clock = platform::ContinuousClock::shared();
    for (;;) {
        auto due = [this]() -> Due { return m_pending ? Due(m_pending->due) : std::nullopt; };
        const Due next = co_await platform::runOn(m_work, std::move(due));
        if (!next)
            co_return;
        // Sleeping until its time, this wakes after the restore, and the next
        // look, queued behind it, finds it done (or a later paste's restore to
        // wait for). Past its time, the restore is on its way to the queue.
        if (const auto left = *next - clock.now(); left > platform::ContinuousClock::Duration::zero())
            co_await clock.sleep(left, {});
    }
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
    const QString& text, const std::optional<QString>& sending, const Current& isCurrent)
{
    const auto check = [] {};
    if (!isCurrent(check))
        return std::nullopt;
    auto& clipboard = m_seams.clipboard;
    if (!m_seams.trusted())
        return copyOnly(text);
    if (!keyboardFree()) {
        // Given up while it waited: nothing at all.
        if (!isCurrent(check))
            return std::nullopt;
        return copyOnly(text);
    }

    const auto front = m_held ? m_heldFront : m_seams.front();
    Chord chord = chordFor(front);
    const bool fromPrimary = chord.primary;
    auto& primary = m_seams.primary;
    const auto deadline = std::chrono::steady_clock::now() + snapshotPatience;
    std::optional<Clipboard> saved;
    std::optional<Clipboard> savedPrimary;
    if (m_pending) {
        m_pending->restore.cancel();
        const Pending pending = std::move(*m_pending);
        m_pending.reset();
        if (pending.clipboard && clipboard.change() == pending.clipboard->change)
            saved = pending.clipboard->saved;
        if (pending.primary) {
            // Ours until now: put back unless this paste takes it over again.
            if (fromPrimary && primary.change() == pending.primary->change)
                savedPrimary = pending.primary->saved;
            else
                pending.primary->saved.restore(primary, pending.primary->change);
        }
    }
    if (!saved && m_held) {
        const auto held = m_held->taken(deadline);
        if (held && held->change() == clipboard.change())
            saved = held;
    }
    if (!saved)
        saved = Copy::start(clipboard, m_copying)->taken(deadline);
    if (fromPrimary && !savedPrimary && m_heldPrimary) {
        const auto held = m_heldPrimary->taken(deadline);
        if (held && held->change() == primary.change())
            savedPrimary = held;
    }
    if (fromPrimary && !savedPrimary)
        savedPrimary = Copy::start(primary, m_copying)->taken(deadline);

    // The primary selection first: where a compositor takes the selections
    // over from the display (GNOME), the clipboard's write returns once it
    // has taken the clipboard, and by then the primary selection, owned
    // before it, too.
    std::optional<qint64> writtenPrimary;
    if (fromPrimary)
        writtenPrimary = primary.write(plain(text));
    const auto written = clipboard.write(pasted(text));
    if (!written) {
        if (savedPrimary && writtenPrimary)
            savedPrimary->restore(primary, *writtenPrimary);
        return typeWhole(text, sending, isCurrent);
    }
    if (fromPrimary && !writtenPrimary && chord.reason == Chord::Reason::unknown) {
        // Shift-Insert would paste a terminal's old primary selection.
        chord = Chord { platform::KeyPoster::Paste::controlV, false, Chord::Reason::unknownWithoutPrimary };
        savedPrimary.reset();
    }
    logChord(chord, front);
    // The keys go only while the take is current, with no giving up between.
    bool posted = false;
    if ((chord.primary && !writtenPrimary) || !isCurrent([&] { posted = m_seams.keys.paste(chord.keys); })) {
        if (saved)
            saved->restore(clipboard, *written);
        if (savedPrimary && writtenPrimary)
            savedPrimary->restore(primary, *writtenPrimary);
        release();
        return std::nullopt;
    }

    if (!posted) {
        // The desktop let no chord through (no way to post keys, a consent
        // denied): the text stays on the clipboard where the user can paste
        // it, and the primary selection, taken only for the chord, goes back.
        if (savedPrimary)
            savedPrimary->restore(primary, *writtenPrimary);
        release();
        return Result { true };
    }

    const AX::Target target = sendAfter(sending);
    Pending pending;
    if (saved && !saved->isSecret())
        pending.clipboard = Saved { *saved, *written };
    if (savedPrimary)
        pending.primary = Saved { *savedPrimary, *writtenPrimary };
    if (pending.clipboard || pending.primary) {
        const auto delay = target == AX::Target::confirmed ? 500ms : 3s;
        pending.due = platform::ContinuousClock::shared().now() + delay;
        pending.restore = later(delay, [this, kept = pending](std::stop_token) { restore(kept); });
        m_pending = std::move(pending);
    }
    release();
    return Result { false };
}

Cursor::Chord Cursor::chordFor(const std::optional<platform::FrontApplication>& front)
{
    using Paste = platform::KeyPoster::Paste;
    if (!front || front->id.isEmpty())
        return { Paste::shiftInsert, true, Chord::Reason::unknown };
    if (pastesPrimary(front->id))
        return { Paste::shiftInsert, true, Chord::Reason::primaryOnly };
    if (front->unlisted)
        return { Paste::shiftInsert, true, Chord::Reason::unknown };
    if (front->terminal)
        return { Paste::controlShiftV, false, Chord::Reason::terminal };
    return { Paste::controlV, false, Chord::Reason::editor };
}

QString Cursor::Chord::describe(const QString& id) const
{
    switch (reason) {
    case Reason::editor:
        return QStringLiteral("Pastes with Ctrl+V: the application in front (%1) is no terminal.").arg(id);
    case Reason::terminal:
        return QStringLiteral("Pastes with Ctrl+Shift+V: the application in front (%1) is a terminal.").arg(id);
    case Reason::primaryOnly:
        return QStringLiteral("Pastes with Shift+Insert from the primary selection: the application in front (%1) "
                              "pastes no clipboard.")
            .arg(id);
    case Reason::unknown:
        return QStringLiteral(
            "Pastes with Shift+Insert, the text on both the clipboard and the primary selection: the application "
            "in front is unknown (%1), and Shift+Insert pastes one or the other in editors and terminals alike.")
            .arg(id.isEmpty() ? QStringLiteral("neither the compositor nor the accessibility bus names it")
                              : QStringLiteral("no desktop entry names %1").arg(id));
    case Reason::unknownWithoutPrimary:
        return QStringLiteral("Pastes with Ctrl+V: the application in front is unknown and the primary selection "
                              "cannot be written, so Shift+Insert could paste another text into a terminal.");
    }
    return {};
}

void Cursor::logChord(const Chord& chord, const std::optional<platform::FrontApplication>& front)
{
    if (m_logged.contains(chord.reason))
        return;
    m_logged.append(chord.reason);
    platform::Log(QStringLiteral("paste")).info(chord.describe(front ? front->id : QString()));
}

std::optional<Cursor::Result> Cursor::typeWhole(
    const QString& text, const std::optional<QString>& sending, const Current& isCurrent)
{
    release();
    // Typed only whole: type() types nothing of a text with a character the
    // keys cannot type (asking canType() first would read the layout twice).
    bool typed = false;
    if (!isCurrent([&] { typed = m_seams.keys.type(text); }) || !typed)
        return std::nullopt;
    (void)sendAfter(sending);
    return Result { false };
}

AX::Target Cursor::sendAfter(const std::optional<QString>& sending)
{
    const AX::Target target = AX::judge(m_seams.accessibility);
    if (sending) {
        if (target == AX::Target::confirmed)
            send(*sending, 150ms);
        else if (target != AX::Target::unrecognised)
            send(*sending, 500ms);
    }
    return target;
}

bool Cursor::keyboardFree()
{
    auto& keys = m_seams.keys;
    if (!keys.isKeyboardGrabbed())
        return true;
    const auto& clock = platform::ContinuousClock::shared();
    const auto until = clock.now() + grabPatience;
    while (keys.isKeyboardGrabbed()) {
        if (clock.now() >= until)
            return false;
        std::this_thread::sleep_for(grabPoll);
    }
    return true;
}

std::optional<Cursor::Result> Cursor::copyOnly(const QString& text)
{
    release();
    // A restore still to come would take the text away again, and a primary
    // selection still ours goes back now.
    if (m_pending) {
        m_pending->restore.cancel();
        if (m_pending->primary)
            m_pending->primary->saved.restore(m_seams.primary, m_pending->primary->change);
        m_pending.reset();
    }
    if (!m_seams.clipboard.write(plain(text)))
        return std::nullopt;
    return Result { true };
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

void Cursor::restore(const Pending& pending)
{
    m_pending.reset();
    if (pending.primary) {
        const Clipboard& saved = pending.primary->saved;
        const auto restored = saved.restore(m_seams.primary, pending.primary->change);
        // A take held meanwhile left the primary selection to this restore.
        if (restored && m_held && !m_heldPrimary && chordFor(m_heldFront).primary)
            m_heldPrimary = Copy::ready(Clipboard(saved.items(), *restored));
    }
    if (!pending.clipboard)
        return;
    const Clipboard& saved = pending.clipboard->saved;
    const auto restored = saved.restore(m_seams.clipboard, pending.clipboard->change);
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
