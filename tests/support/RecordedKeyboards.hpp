#pragma once
// /dev/input as a test plays it, behind the keyboards' reader's system seam
// (platform/input/EvdevSystem.hpp): each device a pipe that carries struct
// input_event records, as the kernel's devices do; plugging and unplugging
// wake the reader as inotify would. Thread-safe: the reader's thread calls
// the seam while the test plays.

#include "platform/input/EvdevSystem.hpp"

#include <map>
#include <mutex>

namespace veltrin::testing {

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

} // namespace veltrin::testing
