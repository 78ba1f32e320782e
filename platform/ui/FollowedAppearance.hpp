#pragma once
// The light or dark appearance one style object follows: the Appearance
// handed to it when C++ makes it, or, when QML makes it, the one its engine
// knows as the `Appearance` singleton of "Veltrin.Platform.Ui", found once as
// QML begins the object (begin(), from classBegin, so before any of its
// bindings run). `changed` is called after each real change of isDark(),
// including the one begin() may make; isDark() answers light until an
// appearance is followed. Main thread only; the Appearance outlives the
// object or the following simply ends with it.

#include <QObject>

#include <functional>

namespace veltrin::platform {

class Appearance;

class FollowedAppearance {
public:
    // `handed` is the appearance C++ hands the owner; null for an owner QML
    // makes, which follows nothing until begin().
    FollowedAppearance(QObject& owner, Appearance* handed, std::function<void()> changed);
    FollowedAppearance(const FollowedAppearance&) = delete;
    FollowedAppearance& operator=(const FollowedAppearance&) = delete;

    // Follows the owner's engine's appearance unless one was handed over; an
    // owner no engine made keeps what it has.
    void begin();
    [[nodiscard]] bool isDark() const { return m_dark; }

private:
    void follow(Appearance& appearance);
    void read(const Appearance& appearance);

    QObject& m_owner;
    std::function<void()> m_changed;
    bool m_following = false;
    bool m_dark = false;
};

} // namespace veltrin::platform
