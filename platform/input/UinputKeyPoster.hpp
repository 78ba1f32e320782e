#pragma once
// KeyPoster over a keyboard of the kernel's own making (/dev/uinput), the
// last resort of a Wayland session whose compositor offers no other way: the
// compositor takes it for one more keyboard and reads its keys with the
// user's layout, so keys go by position (the V key, wherever the layout puts
// "v"). The device is made when the poster is, so that the compositor has
// found it by the first paste, and goes with the poster.
//
// Only this device's keys can be let go: a modifier the user holds on a real
// keyboard stays down. Each post writes its events and a report in one go.

#include "platform/input/KeyPoster.hpp"

#include <QByteArray>

#include <mutex>

namespace veltrin::platform {

class UinputKeyPoster final : public KeyPoster {
public:
    static constexpr const char* device = "/dev/uinput";

    explicit UinputKeyPoster(const QByteArray& path = device);
    ~UinputKeyPoster() override;
    UinputKeyPoster(const UinputKeyPoster&) = delete;
    UinputKeyPoster& operator=(const UinputKeyPoster&) = delete;

    [[nodiscard]] bool canPost() override;
    bool paste(Paste keys) override;
    bool pressReturn() override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;

private:
    bool post(std::initializer_list<int> chord);

    std::mutex m_mutex;
    int m_fd = -1; // guarded by m_mutex; -1 when the device could not be made
    QString m_failure;
};

} // namespace veltrin::platform
