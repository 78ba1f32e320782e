#pragma once
// A clickable spot of the notch: the offer's button in the chin and the
// cancel cross right of a locked take. The hit area reports the pointer into
// `hovered` and `pressed`; the views draw the button from them. Every flag
// notifies only on a real change. Main thread.

#include <QObject>
#include <QString>

#include <optional>

namespace veltrin {

class NotchButton : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool interactive READ interactive NOTIFY interactiveChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY pressedChanged)

public:
    using QObject::QObject;

    // The button can be pressed now.
    [[nodiscard]] bool interactive() const { return m_interactive; }
    void setInteractive(bool interactive);
    // The pointer is over the button.
    [[nodiscard]] bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // The button is held down.
    [[nodiscard]] bool pressed() const { return m_pressed; }
    void setPressed(bool pressed);

    // Accessibility label and help; none when there is nothing to press.
    [[nodiscard]] virtual std::optional<QString> label() const = 0;
    [[nodiscard]] virtual std::optional<QString> help() const = 0;

signals:
    void interactiveChanged();
    void hoveredChanged();
    void pressedChanged();
    // label() or help() changed.
    void textsChanged();

private:
    bool m_interactive = false;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace veltrin
