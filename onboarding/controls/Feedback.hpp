#pragma once
// The flow's two feedback helpers: tap() for a click on one of the flow's
// controls (a step change, "Allow", "Sign out", a feature row, the check box,
// a language pill), right() for a passed phrase of the quick test. Neither
// can fail: without a haptic device or a success sound nothing happens.
// Main thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrin::platform {
class Haptics;
class SoundFile;
} // namespace veltrin::platform

namespace veltrin {

class Feedback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    Feedback(platform::Haptics& haptics, platform::SoundFile& rightSound, QObject* parent = nullptr);

    Q_INVOKABLE void tap();
    Q_INVOKABLE void right();

private:
    platform::Haptics& m_haptics;
    platform::SoundFile& m_right;
};

} // namespace veltrin
