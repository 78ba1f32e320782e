#pragma once
// Whether views drop their animations: the app's override when it set one,
// else on when the desktop turned its animations off; off when the desktop
// says nothing. Emits changed only on a real change. Main thread only;
// reads DesktopSettings::shared() as it was when made.

#include <QObject>

#include <optional>

namespace veltrin::platform {

class DesktopSettings;

class ReduceMotion : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn NOTIFY changed)
public:
    explicit ReduceMotion(QObject* parent = nullptr);
    ~ReduceMotion() override;

    [[nodiscard]] bool isOn() const { return m_on; }
    void setOverride(std::optional<bool> on);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    DesktopSettings& m_desktop;
    int m_observer;
    std::optional<bool> m_override;
    bool m_on = false;
};

} // namespace veltrin::platform
