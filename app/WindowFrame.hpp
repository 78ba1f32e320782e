#pragma once
// The frame of a window kept in the user defaults under its name, so a window
// comes back where the user left it. The value under "windowFrame.<name>" is
// the text "x y width height" of the window's geometry in screen pixels;
// "windowFrame.<name>.maximized" is true while the window is maximised (or
// full screen), the frame then being the one it returns to.
//
// Contract
// - Main thread only. A tracking WindowFrame saves the geometry each time the
//   user has stopped moving or resizing the window for half a second, and
//   once more when it is destroyed while its window still exists. While the
//   window is maximised, full screen or minimised its geometry is not saved;
//   the maximised state is saved as it changes (a minimised window keeps the
//   state it had).
// - restore() puts the window on its saved frame and, when it was left
//   maximised, maximises it.
// - A stored value that is not four integers with a positive size, that
//   lies on no screen, or that is larger than the desktop of the screens it
//   lies on, reads as none: the window is then placed as new.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>

class QWindow;

namespace veltrin {

namespace platform {
class Defaults;
}

class WindowFrame final : public QObject {
    Q_OBJECT
public:
    WindowFrame(QWindow& window, QString name, platform::Defaults& defaults);
    ~WindowFrame() override;

    [[nodiscard]] static QString key(const QString& name);
    [[nodiscard]] static QString maximisedKey(const QString& name);
    [[nodiscard]] static std::optional<QRect> saved(const platform::Defaults& defaults, const QString& name);
    static void save(platform::Defaults& defaults, const QString& name, const QRect& frame);
    static void remove(platform::Defaults& defaults, const QString& name);
    // Puts the window on its saved frame; answers false when there is none.
    static bool restore(QWindow& window, const platform::Defaults& defaults, const QString& name);
    // Moves the window to the centre of its screen's available area.
    static void centre(QWindow& window);

    static constexpr int settleMilliseconds = 500;

private:
    void saveNow();
    void saveState(Qt::WindowState state);

    QPointer<QWindow> m_window;
    QString m_name;
    platform::Defaults& m_defaults;
    QTimer m_settle;
};

} // namespace veltrin
