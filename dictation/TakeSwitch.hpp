#pragma once
// The take switch: turns the shortcut monitor's changes into takes. Each
// change plays its cue and then works the switch:
//
//   | change | cue                      | the switch                   |
//   |--------|--------------------------|------------------------------|
//   | start  | start                    | on: a take starts            |
//   | finish | finish, when reads()     | off: finished or abandoned   |
//   | cancel | cancel                   | off, abandoning the take     |
//   | lock   | lock                     | unchanged                    |
//
// after which the lock shown (`Dictation::isLocked`) follows the monitor's.
//
// Turning the switch on starts a take: the capture records, the speech
// recogniser opens, a streaming lip-reading take starts unless the source is
// audio, the clipboard is snapshotted (not during the live test), and the
// application in front, the text around the focus and the characters before
// the caret are read (the last two in the background), so that nothing of
// the application is read after the release. Turning it
// off finishes a take held for at least `shortest` (the capture hands it
// over and the switch starts its end, `EndOfTake::start`) and abandons a
// shorter or cancelled one: nothing of it is read, kept or published, and
// `Dictation::job` stays. Setting the value it has does nothing. A finished
// take still processing after `patience` is given up: `unanswered`, the
// error cue, and whatever it still produces is stale.
//
// - Main thread. The composition root makes one and keeps it for the run;
//   every object given outlives it. It listens to the monitor's `changed`
//   from its construction on.

#include "dictation/Caret.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Presses.hpp"
#include "platform/windows/FrontApplication.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace veltrin {

namespace platform {
class Accessibility;
}

class Capture;
class Cursor;
class Dictation;
class EndOfTake;
class Hotkey;
class Surroundings;

class TakeSwitch final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY isRecordingChanged)

public:
    // Where the switch meets the desktop.
    struct World {
        // The application in front when a take starts; none when there is none.
        std::function<std::optional<platform::FrontApplication>()> front;
        // Where the characters before the caret are read at a release.
        platform::Accessibility& accessibility;
        // Plays a sound cue.
        std::function<void(Cue)> play;
    };

    TakeSwitch(Capture& capture, Dictation& dictation, Surroundings& surroundings, Cursor& cursor, EndOfTake& end,
        Hotkey& hotkey, World world, QObject* parent = nullptr);
    ~TakeSwitch() override;

    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    void setRecording(bool recording);
    // Turns the switch off abandoning the take; nothing while idle.
    void cancel();
    // Whether turning the switch off now would finish the take.
    [[nodiscard]] bool reads() const;
    // The application in front at the current take's press ("" for none).
    [[nodiscard]] const QString& front() const { return m_front; }

    static constexpr double shortest = 0.2; // seconds a take is held at least to be read
    static constexpr std::chrono::seconds patience { 90 };

Q_SIGNALS:
    void isRecordingChanged();

private:
    void changed(Presses::Change change);
    void start(std::optional<platform::FrontApplication> front);
    void finish();
    void watchdog(int job);
    [[nodiscard]] static double now();

    Capture& m_capture;
    Dictation& m_dictation;
    Surroundings& m_surroundings;
    Cursor& m_cursor;
    EndOfTake& m_end;
    Hotkey& m_hotkey;
    World m_world;
    bool m_isRecording = false;
    bool m_cancelling = false; // only while cancel() turns the switch off
    QDateTime m_pressedAt; // the press on the wall clock
    QString m_front;
    bool m_terminal = false; // the application in front at the press is a terminal
    bool m_unknown = false; // nothing names the application in front at the press
    std::optional<Caret> m_caret; // read from the press on
};

} // namespace veltrin
