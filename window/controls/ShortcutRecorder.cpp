/*
 * Takes keys along two paths while recording: handle() reads the key source to decide what is
 * recorded, and eventFilter() keeps the same keys from the application's own windows. Both add to
 * m_down, so a key is known whichever path sees it first, and the set outlives recording until the
 * releases arrive. Each change of state goes through setRecording(), and record() stores before it
 * stops.
 */
#include "window/controls/ShortcutRecorder.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/input/KeyCodes.hpp"
#include "platform/input/KeySource.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

namespace veltrin {

ShortcutRecorder::ShortcutRecorder(platform::KeySource& source, platform::Defaults& defaults, QString key,
    std::function<bool()> focused, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_defaults(defaults)
    , m_key(std::move(key))
    , m_focused(std::move(focused))
{
    connect(&m_source, &platform::KeySource::received, this, &ShortcutRecorder::handle);
    // The display is computed from the stored text on each read, so a change to this key by any
    // writer needs only the signal.
    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString& changed) {
        if (changed == m_key)
            emit displayChanged();
    });
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

ShortcutRecorder::~ShortcutRecorder()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

Shortcut ShortcutRecorder::shortcut() const
{
    const std::optional<QString> stored = m_defaults.string(m_key);
    return (stored ? Shortcut::from(*stored) : std::nullopt).value_or(Shortcut::standard());
}

void ShortcutRecorder::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    // Cleared on both start and stop, so modifiers from one recording never count in the next;
    // m_down is left alone, since its keys may still be held.
    m_collected = 0;
    // A source that passes only the shortcut's keys passes every key while one is recorded.
    m_everyKey = recording ? m_source.watchEveryKey() : nullptr;
    emit recordingChanged();
}

void ShortcutRecorder::start()
{
    setRecording(true);
}

void ShortcutRecorder::stop()
{
    setRecording(false);
}

void ShortcutRecorder::record(const Shortcut& shortcut)
{
    // Stored for every reader at once; the file is written off this thread.
    m_defaults.store(m_key, shortcut.rawValue());
    stop();
}

void ShortcutRecorder::handle(const platform::KeyEvent& event)
{
    if (!m_recording || !m_focused())
        return;
    const quint64 held = event.modifierFlags & Shortcut::recordable;
    switch (event.type) {
    case platform::KeyEvent::Type::keyDown:
        if (event.keyCode) {
            if (const auto x = platform::KeyCodes::x(*event.keyCode))
                m_down.insert(*x);
        }
        // Must come before the shortcut test, or Escape with a modifier could be recorded.
        if (event.keyCode == platform::KeyCodes::escape) {
            stop();
        } else if (const Shortcut pressed = Shortcut::from(event); pressed.isRecordable()) {
            record(pressed);
        } else if (!event.isRepeat) {
            ++m_refusals;
            emit refused();
        }
        break;
    case platform::KeyEvent::Type::flagsChanged:
        if (held) {
            // Ctrl then Alt, let go one by one, still yields both: bits are only added until the
            // last modifier is up, and the set is judged then.
            m_collected |= held;
        } else if (const Shortcut collected(m_collected, std::nullopt, {}); collected.isRecordable()) {
            record(collected);
        } else {
            m_collected = 0;
        }
        break;
    case platform::KeyEvent::Type::keyUp:
        break;
    }
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const quint32 code = static_cast<QKeyEvent*>(event)->nativeScanCode();
    // Auto-repeat also sends releases; taking one for the real release would drop the code and let
    // the next repeat of a held key through once recording has ended.
    const bool released = type == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat();
    if (!m_recording && !m_down.contains(code))
        return QObject::eventFilter(watched, event);
    if (released)
        m_down.remove(code);
    else if (m_recording && code)
        m_down.insert(code);
    // An accepted override claims the key for the focused item, so no
    // shortcut fires; the key event that follows is swallowed here too.
    event->accept();
    return true;
}

} // namespace veltrin
