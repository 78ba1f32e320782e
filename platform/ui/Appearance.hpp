#pragma once
// Light or dark: the app's own choice when it made one (its Theme setting,
// given through setChoice), else the desktop portal's colour scheme when it
// prefers one, else the lightness of the application palette's window
// colour. `dark` is re-read when any of the three changes and emits
// darkChanged only on a real change. Main thread only; reads
// DesktopSettings::shared() as it was when made.

#include <QObject>

#include <optional>

namespace veltrin::platform {

class DesktopSettings;

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
public:
    explicit Appearance(QObject* parent = nullptr);
    ~Appearance() override;

    [[nodiscard]] bool isDark() const { return m_dark; }
    // true dark, false light, nothing: follow the desktop.
    void setChoice(std::optional<bool> dark);

Q_SIGNALS:
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    DesktopSettings& m_desktop;
    int m_observer;
    std::optional<bool> m_choice;
    bool m_dark = false;
};

} // namespace veltrin::platform
