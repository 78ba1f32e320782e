#pragma once
// The capture devices of the desktop: microphones (sound server sources,
// without the monitors of its outputs) and cameras, from every GStreamer
// device provider of at least marginal rank.
//
// - list() may be called from any thread, also concurrently; it never blocks
//   the main thread (call it off it) and never fails.
// - A provider that cannot start (the sound server is not up yet at login)
//   makes the listing of its kind incomplete rather than empty: callers keep
//   what they knew. It is tried again at the next list().
// - `changed` is emitted on the main thread whenever a provider reports a
//   device added, removed or changed, once a list() has started it. A
//   provider reports to one list only (its bus has one handler): the last
//   one that started it. The program has one list.
// - shared() is the program's one list, made on first use and kept for the
//   whole run. Objects that list devices take a DeviceList&, so a test can
//   hand in its own (list() is virtual).

#include "platform/media/CaptureDevice.hpp"

#include <QObject>

#include <memory>

namespace veltrin::platform {

class DeviceList : public QObject {
    Q_OBJECT
public:
    struct Listing {
        QList<CaptureDevice> devices; // in the providers' order
        bool complete = true; // false when a provider of this kind could not start
    };

    DeviceList();
    ~DeviceList() override;

    [[nodiscard]] virtual Listing list(CaptureKind kind);

    [[nodiscard]] static DeviceList& shared();

Q_SIGNALS:
    void changed();

private:
    struct Providers;
    std::shared_ptr<Providers> m_providers;
};

} // namespace veltrin::platform
