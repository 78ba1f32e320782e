/*
 * Finds capture devices in two ways. An Input answers a direct question, which device to capture
 * from now, by reading the permission, the saved id and a fresh listing. Devices keeps lists for
 * display: look() takes a number on the main thread, lists both kinds on a pool thread and hands
 * the result back to store(), which updates the lists, signals and then lets forget() clear a
 * saved id that is gone. Both share the saved ids in the defaults, but only forget() writes them.
 */
#include "dictation/Devices.hpp"

#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"

#include <QPointer>
#include <QThreadPool>

namespace veltrin {

const Input Input::microphone { platform::Permission::microphone, platform::CaptureKind::microphone,
    QStringLiteral("Which microphone the sound is read from.") };
const Input Input::camera { platform::Permission::camera, platform::CaptureKind::camera,
    QStringLiteral("Which camera the lips are read from.") };

QString Input::id() const
{
    return permission == platform::Permission::camera ? QStringLiteral("camera") : QStringLiteral("microphone");
}

namespace {

QList<Device> offered(const QList<platform::CaptureDevice>& devices)
{
    QList<Device> list;
    for (const platform::CaptureDevice& device : devices)
        list += Device { device.id, device.name };
    return list;
}

} // namespace

QList<Device> Input::listed(platform::DeviceList& devices) const
{
    return offered(devices.list(media).devices);
}

// Permission is checked before anything is listed. A saved id that matches nothing falls through
// to the choice by kind below.
std::optional<platform::CaptureDevice> Input::device(
    platform::DeviceList& devices, platform::PermissionSystem& permissions, const platform::Defaults& defaults) const
{
    if (!permissions.isGranted(permission))
        return std::nullopt;
    const QString saved = defaults.string(id()).value_or(automatic);
    const QList<platform::CaptureDevice> present = devices.list(media).devices;
    for (const platform::CaptureDevice& device : present) {
        // Automatic is an empty string, so without the emptiness test a device that reports an
        // empty id would pass for the user's pick.
        if (!saved.isEmpty() && device.id == saved)
            return device;
    }
    if (media == platform::CaptureKind::microphone) {
        for (const platform::CaptureDevice& device : present) {
            if (device.isInternal)
                return device;
        }
        for (const platform::CaptureDevice& device : present) {
            if (device.isDefault)
                return device;
        }
        // Reached even when microphones are present, if none is marked internal or default; the
        // first one listed is not taken as it is for a camera.
        return std::nullopt;
    }
    if (present.isEmpty())
        return std::nullopt;
    return present.front();
}

QList<Input> Input::granted(platform::PermissionSystem& permissions)
{
    QList<Input> inputs;
    for (const Input* input : { &microphone, &camera }) {
        if (permissions.isGranted(input->permission))
            inputs += *input;
    }
    return inputs;
}

// Both kinds travel together, so one refresh number covers the pair.
struct Devices::Listings {
    platform::DeviceList::Listing microphone;
    platform::DeviceList::Listing camera;
};

Devices::Devices(platform::DeviceList& devices, platform::Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_devices(devices)
    , m_defaults(defaults)
{
    connect(&m_devices, &platform::DeviceList::changed, this, &Devices::look);
    // Queued calls can outlive this object; the QPointer is then null and the call does nothing.
    platform::MainQueue::async([self = QPointer(this)] {
        if (self)
            self->look();
    });
}

Devices::~Devices() = default;

const QList<Device>& Devices::list(const Input& input) const
{
    return input.media == platform::CaptureKind::camera ? m_camera : m_microphone;
}

void Devices::look()
{
    // With refreshes 4 and 5 under way, the counter is 5, so store() drops 4 whichever ends first.
    const quint64 refresh = ++m_refreshes;
    // The pool thread uses the device list through a plain pointer, so that list must outlive the
    // job. `self` is only carried along here and tested back on the main thread.
    QThreadPool::globalInstance()->start([self = QPointer(this), devices = &m_devices, refresh] {
        const Listings listings { devices->list(platform::CaptureKind::microphone),
            devices->list(platform::CaptureKind::camera) };
        platform::MainQueue::async([self, refresh, listings] {
            if (self)
                self->store(refresh, listings);
        });
    });
}

void Devices::store(quint64 refresh, const Listings& listings)
{
    // A refresh overtaken by a newer one lists what may no longer be true.
    if (refresh != m_refreshes)
        return;
    // A complete but empty listing still counts: it empties the list and resets the saved choice.
    if (listings.microphone.complete) {
        const QList<Device> microphones = offered(listings.microphone.devices);
        if (microphones != m_microphone) {
            m_microphone = microphones;
            Q_EMIT microphoneChanged();
        }
    }
    if (listings.camera.complete) {
        const QList<Device> cameras = offered(listings.camera.devices);
        if (cameras != m_camera) {
            m_camera = cameras;
            Q_EMIT cameraChanged();
        }
    }
    if (listings.microphone.complete)
        forget(Input::microphone, m_microphone);
    if (listings.camera.complete)
        forget(Input::camera, m_camera);
}

void Devices::forget(const Input& input, const QList<Device>& devices)
{
    const std::optional<QString> saved = m_defaults.string(input.id());
    if (!saved || saved->isEmpty())
        return;
    for (const Device& device : devices) {
        if (device.id == *saved)
            return;
    }
    // With "a" saved and only "b" listed, the entry becomes the empty string, and later calls
    // return early above.
    m_defaults.set(input.id(), Input::automatic);
}

} // namespace veltrin
