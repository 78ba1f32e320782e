#pragma once
// A compositor of a test's own that offers one wl_seat and
// ext_data_control_manager_v1 and nothing else (no zwlr data control, so a
// client that prefers ext has no other choice), on a socket in a private
// runtime folder. It keeps the seat's selection and primary selection as the
// protocol describes them: a source holds the types its client offered and is
// used by one set request at most; every set is announced to every device of
// the seat (data_offer, offer per type, then selection or primary_selection),
// the one that made it included, and each device hears both selections when
// it is made; a replaced source is cancelled; a receive on the selection's
// offer is passed to its source as send; a destroyed source leaves its
// selection without owner; the devices of a withdrawn seat are finished and
// its selections cancelled.
// Setting what already holds the selection (no owner over no owner) announces
// nothing, as wlroots does.
//
// The compositor runs on a thread of its own. Each call below runs on that
// thread and returns once what it did is sent, so a client's round trip made
// after the call sees it; what the calls report is the compositor's state as
// of the requests it has handled, which a client's round trip settles.

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace veltrin::testing {

class ExtDataControlServer {
public:
    enum class Selection { clipboard, primary };

    ExtDataControlServer();
    ~ExtDataControlServer();
    ExtDataControlServer(const ExtDataControlServer&) = delete;
    ExtDataControlServer& operator=(const ExtDataControlServer&) = delete;

    // Listens and starts the thread; on failure answers false and error() says why.
    [[nodiscard]] bool start();
    // The socket as an absolute path (a valid WAYLAND_DISPLAY).
    [[nodiscard]] const QByteArray& socket() const { return m_socket; }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // Whether set requests take effect (the default). A compositor that
    // ignores them leaves the selections as they were and tells nobody.
    void setAnnouncing(bool announcing);
    // The types the owner of `selection` offered, in their order; none when
    // the selection has no owner.
    [[nodiscard]] std::optional<QList<QByteArray>> offered(Selection selection);
    // The sources made and not yet destroyed by their clients.
    [[nodiscard]] int sourcesAlive();
    // The sources the compositor has cancelled so far.
    [[nodiscard]] int sourcesCancelled();
    // Withdraws the seat (its global goes, its devices are finished), or
    // offers a new one.
    void withdrawSeat();
    void addSeat();
    // Withdraws the seat when a receive of `type` comes, before handling it,
    // so it comes too late for any owner; once.
    void withdrawSeatAtReceiveOf(const QByteArray& type);

private:
    class Compositor;

    QTemporaryDir m_runtime; // the private runtime folder, mode 0700
    QByteArray m_socket;
    std::string m_error;
    std::unique_ptr<Compositor> m_compositor;
    std::thread m_thread;
};

} // namespace veltrin::testing
