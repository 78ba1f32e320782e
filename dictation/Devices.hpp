#pragma once
// The two capture inputs, the microphone and the camera, the device each one
// captures from, and the observable lists of the devices present.
//
// - The user's pick per input is kept in the user defaults under the input's
//   id ("microphone", "camera") as the device's id, or "" for automatic
//   choice (a missing entry is automatic too).
// - Input::device(): none without the input's permission; else the saved
//   device when present; else, for the microphone, the built-in one; else
//   the system's default (the sound server's default source, the first
//   camera listed), which may be absent. A saved device that is missing is
//   passed over without touching the saved value. Any thread; reads the
//   devices and the permission afresh on every call.
// - Devices (main thread) lists the present devices, refreshing both lists
//   at its start and whenever a device is plugged or unplugged. Each refresh
//   lists off the main thread; the refreshes are numbered and only the
//   newest one's result is stored, so an older refresh that ends last never
//   puts back a list that is no longer true. A list notifies only when it
//   changes. After storing, a saved choice whose device is no longer listed
//   is reset to automatic (and not restored when the device comes back).
// - A kind whose listing is incomplete (its provider could not start yet)
//   keeps its previous list, and its saved choice is left alone.

#include "platform/media/CaptureDevice.hpp"
#include "platform/permissions/PermissionSystem.hpp"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace veltrin {

namespace platform {
class Defaults;
class DeviceList;
} // namespace platform

// A device on offer; two are equal when both fields are.
struct Device {
    QString id;
    QString name;
    friend bool operator==(const Device&, const Device&) = default;
};

struct Input {
    platform::Permission permission; // guards the input; its raw value is the input's key
    platform::CaptureKind media;
    QString subtitle; // under the input's device picker

    static const Input microphone;
    static const Input camera;
    // The saved value that means automatic choice.
    static inline const QString automatic = QStringLiteral("");

    // The settings key: "microphone" or "camera".
    [[nodiscard]] QString id() const;
    [[nodiscard]] QList<Device> listed(platform::DeviceList& devices) const;
    [[nodiscard]] std::optional<platform::CaptureDevice> device(platform::DeviceList& devices,
        platform::PermissionSystem& permissions, const platform::Defaults& defaults) const;

    // The inputs whose permission is granted now: microphone, then camera.
    [[nodiscard]] static QList<Input> granted(platform::PermissionSystem& permissions);

    friend bool operator==(const Input& a, const Input& b) { return a.media == b.media; }
};

class Devices final : public QObject {
    Q_OBJECT

public:
    // Starts following the devices: the first refresh runs on a later turn.
    Devices(platform::DeviceList& devices, platform::Defaults& defaults, QObject* parent = nullptr);
    ~Devices() override;

    [[nodiscard]] const QList<Device>& microphone() const { return m_microphone; }
    [[nodiscard]] const QList<Device>& camera() const { return m_camera; }
    [[nodiscard]] const QList<Device>& list(const Input& input) const;

    // Refreshes both lists (what plugging does).
    void look();

Q_SIGNALS:
    void microphoneChanged();
    void cameraChanged();

private:
    struct Listings;
    void store(quint64 refresh, const Listings& listings);
    void forget(const Input& input, const QList<Device>& devices);

    platform::DeviceList& m_devices;
    platform::Defaults& m_defaults;
    QList<Device> m_microphone;
    QList<Device> m_camera;
    quint64 m_refreshes = 0; // the number of the newest refresh
};

} // namespace veltrin
