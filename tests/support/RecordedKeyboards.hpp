#pragma once
// /dev/input as a test plays it, behind the keyboards' reader's system seam
// (platform/input/EvdevSystem.hpp): each device a pipe that carries struct
// input_event records, as the kernel's devices do; plugging and unplugging
// wake the reader as inotify would. Thread-safe: the reader's thread calls
// the seam while the test plays.

#include "platform/input/EvdevSystem.hpp"

#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace veltrin::platform {
class EvdevKeySource;
}

namespace veltrin::testing {

class FakeClock;

class RecordedKeyboards final : public platform::EvdevSystem {
public:
    RecordedKeyboards();
    ~RecordedKeyboards() override;

    // A device appears; `error` makes it refuse to open (EACCES: no access).
    void plug(const QString& path, bool hasKeys = true, int error = 0);
    // It goes away: its reader reads the end of its stream.
    void unplug(const QString& path);
    // One key event and its report (EV_SYN), as a keyboard sends them.
    void send(const QString& path, quint16 code, qint32 value);

    std::vector<QString> list() override;
    Opened open(const QString& path) override;
    int changes() override { return m_changes; }
    void drainChanges() override;

private:
    struct Node {
        int read = -1;
        int write = -1;
        bool hasKeys = true;
        int error = 0;
        bool opened = false; // the reader owns `read` now
    };
    class Device;

    void changed();

    std::mutex m_mutex;
    std::map<QString, Node> m_nodes; // guarded by m_mutex
    const int m_changes; // eventfd
};

// One step of a recorded stream: a key event on a keyboard, a wait (the
// clock moves on once the reader has taken in all sent so far), or a
// keyboard that comes or goes.
struct KeyStep {
    enum class Kind { key, wait, plug, unplug } kind;
    quint16 code = 0; // the kernel's key code
    qint32 value = 0; // 0 up, 1 down, 2 repeat
    int ms = 0; // for a wait
    QString device = QStringLiteral("/dev/input/event3");
};

namespace steps {
inline const QString first = QStringLiteral("/dev/input/event3"); // plugged at the start
inline const QString second = QStringLiteral("/dev/input/event7");
inline KeyStep down(quint16 code, QString device = first)
{
    return { KeyStep::Kind::key, code, 1, 0, std::move(device) };
}
inline KeyStep up(quint16 code, QString device = first)
{
    return { KeyStep::Kind::key, code, 0, 0, std::move(device) };
}
inline KeyStep repeat(quint16 code)
{
    return { KeyStep::Kind::key, code, 2, 0, first };
}
inline KeyStep wait(int ms)
{
    return { KeyStep::Kind::wait, 0, 0, ms, first };
}
inline KeyStep plug(QString device)
{
    return { KeyStep::Kind::plug, 0, 0, 0, std::move(device) };
}
inline KeyStep unplug(QString device)
{
    return { KeyStep::Kind::unplug, 0, 0, 0, std::move(device) };
}
} // namespace steps

// Plays `steps` to `source`, which reads `keyboards` (with steps::first
// plugged), moving `clock` at each wait, and ends with everything sent taken
// in. The reader's progress is marked by a Caps Lock press and release on
// each keyboard (it changes no flag): events with key code `mark` are those.
// False when the reader fell behind (a test that hangs).
inline constexpr quint16 mark = 57; // Caps Lock, the application's key code
[[nodiscard]] bool play(RecordedKeyboards& keyboards, platform::EvdevKeySource& source, FakeClock& clock,
    const std::vector<KeyStep>& steps);

} // namespace veltrin::testing
