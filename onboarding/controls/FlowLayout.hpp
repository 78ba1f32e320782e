#pragma once
// The metrics of the guided flows' pages and two operations on the main
// window: taking its title-bar buttons away while a flow page is shown, and
// pinning it to the flow size while the reveal is shown.
//
// - The window is 680 × 480 with its 32-point title strip; the window
//   manager draws that strip outside our content, so a page is 680 × 448.
//   Its column is padded 16 at the top and 48 elsewhere: the content is
//   584 × 332 at (48, 16), the footer 584 × 36 at (48, 364).
// - chrome() sets the window's flags only on a real change; a window manager
//   that ignores the hints keeps its buttons.
// - pin(true) remembers the frame before the first of several pins and sets
//   the page size; pin(false) gives that frame back. Both finish on the main
//   queue, and a pin undone before then has no effect.
// - fix(true) gives the window the page size (its limits are the views');
//   fix(false) after it lets a window smaller than `pages` grow to that size
//   about the centre it had while fixed.
// - Without a window (before it is made) nothing happens.
// Main thread only.

#include <QObject>
#include <QRect>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QWindow;

namespace veltrin {

class FlowLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    static constexpr QSize window { 680, 480 };
    static constexpr int toolbarHeight = 32;
    static constexpr QSize page { window.width(), window.height() - toolbarHeight };
    static constexpr int inset = 48;
    static constexpr int top = inset - toolbarHeight;
    static constexpr int gap = 16;
    static constexpr int footerHeight = 36;
    static constexpr int contentWidth = window.width() - 2 * inset;
    static constexpr int contentHeight = window.height() - 2 * inset - gap - footerHeight;

    // The same metrics for the views, as FlowLayout.Inset and so on.
    enum Metric {
        PageWidth = page.width(),
        PageHeight = page.height(),
        Inset = inset,
        Top = top,
        Gap = gap,
        ContentWidth = contentWidth,
        ContentHeight = contentHeight,
        FooterHeight = footerHeight,
    };
    Q_ENUM(Metric)

    // `window` finds the main window, or null while there is none.
    explicit FlowLayout(std::function<QWindow*()> window, QObject* parent = nullptr);

    Q_INVOKABLE void chrome(bool shown);
    Q_INVOKABLE void pin(bool on);
    void fix(bool on, QSize pages);

    // `frame` grown to at least `size` about its centre.
    [[nodiscard]] static QRect grown(const QRect& frame, QSize size);

private:
    void settle(bool on);

    std::function<QWindow*()> m_window;
    bool m_pinned = false;
    bool m_fixed = false;
    std::optional<QRect> m_held;
};

} // namespace veltrin
