#pragma once
// Records a new dictation shortcut from the keyboard: the next key pressed
// with at least one modifier, or a set of modifiers pressed together and
// released (two or more, or the right Control key alone), becomes the
// shortcut stored under `key`.
//
// - It listens to the one KeySource, so what it records is what the
//   shortcut monitor matches, and counts an event only while one of our
//   windows has the keyboard focus (`focused`).
// - While it records, an event filter on the application swallows every key
//   event that reaches our windows (shortcut overrides too: Ctrl+Q records
//   rather than quits), and afterwards the events of the keys that went down
//   meanwhile, up to their release, so no character reaches a text field.
// - Escape (with any modifiers) ends recording and keeps the shortcut; a key
//   without a modifier is ignored (no key arrives carrying the function
//   flag, so a bare F-key or arrow is such a key); one modifier other than
//   the right Control key pressed and released alone is ignored and the
//   collection starts afresh; a modifier tapped while another is held joins
//   the collection. The application's own shortcuts (Ctrl+Q, Alt+Left) are
//   ignored like a key without a modifier (Shortcut::isReserved).
// - Every key ignored so (a press, not its repeats) is refused visibly:
//   `refusals` counts up and `refused` fires, and the field shakes its
//   "Press shortcut" chip (blinks its rim where motion is reduced).
// - `display` is the stored shortcut's readable form (the standard one while
//   the text is missing or does not parse), following the setting.
// States: idle → recording (start) → idle (stop, Escape, a recorded
// shortcut, destruction). A recorded shortcut is stored with
// Defaults::store, so the key's handling never waits for the disk.
// Main thread; the source and the defaults outlive it.

#include "dictation/Shortcut.hpp"

#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace veltrin {

namespace platform {
class Defaults;
class KeySource;
}

class ShortcutRecorder final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShortcutRecording)
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(QString display READ display NOTIFY displayChanged)
    Q_PROPERTY(int refusals READ refusals NOTIFY refused)

public:
    ShortcutRecorder(platform::KeySource& source, platform::Defaults& defaults, QString key,
        std::function<bool()> focused, QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    [[nodiscard]] bool isRecording() const { return m_recording; }
    [[nodiscard]] Shortcut shortcut() const;
    [[nodiscard]] QString display() const { return shortcut().display(); }
    // Keys refused since the recorder was made.
    [[nodiscard]] int refusals() const { return m_refusals; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void recordingChanged();
    void displayChanged();
    void refused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const platform::KeyEvent& event);
    void record(const Shortcut& shortcut);
    void setRecording(bool recording);

    platform::KeySource& m_source;
    platform::Defaults& m_defaults;
    QString m_key;
    std::function<bool()> m_focused;
    bool m_recording = false;
    int m_refusals = 0;
    quint64 m_collected = 0; // modifiers gathered since recording started or they were all released
    QSet<quint32> m_down; // X key codes that went down while recording, until Qt sees them released
    std::shared_ptr<void> m_everyKey; // while recording: the source passes every key's code
};

} // namespace veltrin
