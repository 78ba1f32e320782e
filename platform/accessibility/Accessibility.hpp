#pragma once
// The desktop's accessibility tree, as the assistive-technology bus publishes
// it: the focused element and what the text insertion, the caret read and the
// surrounding text ask of an element, and the read of an application's tree
// (its root, each element's name, description, states and place) that a screen
// reader makes.
//
// Accessibility::shared() is the AT-SPI implementation (AtspiAccessibility.hpp)
// unless a test replaced it. Contract of every implementation:
// - Every member may be called from any thread and never throws. A failure
//   (no bus, an element that vanished, an application that does not answer,
//   an interface the element lacks) reads as nothing: none, empty or false.
// - Each call to another application ends within about 0.2 s, and every
//   member answers within about 1 s whatever the applications do (a walk
//   through a tree that stops answering ends there, reading as nothing).
// - Calls made inside a Background scope (the surroundings walk) give way to
//   the others: a caret or paste query waits for at most one of them.
// - Offsets are in characters (Unicode scalars), as the bus counts them.

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace veltrin::platform {

// One element of another application's tree: its connection's bus name and
// its object path.
struct AccessibleElement {
    QString bus;
    QString path;

    bool operator==(const AccessibleElement&) const = default;
};

// The states of an element a screen reader announces.
struct AccessibleStates {
    bool enabled = false;
    bool selected = false;
    bool focused = false;
    bool active = false; // a window that has the keyboard focus

    bool operator==(const AccessibleStates&) const = default;
};

class Accessibility {
public:
    using Element = AccessibleElement;

    virtual ~Accessibility();

    // The element that has the keyboard focus, desktop-wide.
    [[nodiscard]] virtual std::optional<Element> focused() = 0;
    // The focused element of the application with process `pid`.
    [[nodiscard]] virtual std::optional<Element> focused(qint64 pid) = 0;

    // The element's whole text (its Text interface), else its name when it
    // is a label; none for any other element.
    [[nodiscard]] virtual std::optional<QString> value(const Element& element) = 0;
    // The role's name ("entry", "password text", "paragraph"); empty when unknown.
    [[nodiscard]] virtual QString role(const Element& element) = 0;
    // A password field.
    [[nodiscard]] virtual bool secure(const Element& element) = 0;
    // Text can be written into it: it has the EditableText interface and the
    // editable state.
    [[nodiscard]] virtual bool settable(const Element& element) = 0;
    // The start of the selection, else the caret offset.
    [[nodiscard]] virtual std::optional<int> caret(const Element& element) = 0;
    // The text of the characters from `start` up to `end`.
    [[nodiscard]] virtual std::optional<QString> text(const Element& element, int start, int end) = 0;
    [[nodiscard]] virtual QList<Element> children(const Element& element) = 0;
    [[nodiscard]] virtual std::optional<Element> parent(const Element& element) = 0;
    // The process of the application the element belongs to.
    [[nodiscard]] virtual std::optional<qint64> pid(const Element& element) = 0;

    // The tree's read. Unless an implementation offers it, each reads as
    // nothing.
    // The root of the application with process `pid`, a child of the desktop.
    [[nodiscard]] virtual std::optional<Element> application(qint64 pid);
    // The element's accessible name and description; empty when it has none.
    [[nodiscard]] virtual QString name(const Element& element);
    [[nodiscard]] virtual QString description(const Element& element);
    // All false when the element is unknown.
    [[nodiscard]] virtual AccessibleStates states(const Element& element);
    // Where the element is on the screen, in the display's pixels; none
    // when it has no place (no Component interface).
    [[nodiscard]] virtual std::optional<QRect> extents(const Element& element);

    // Marks the calls the current thread makes while it lives as background work.
    class Background {
    public:
        Background();
        ~Background();
        Background(const Background&) = delete;
        Background& operator=(const Background&) = delete;

    private:
        bool m_outer;
    };
    [[nodiscard]] static bool inBackground();

    [[nodiscard]] static Accessibility& shared();
    // nullptr puts the AT-SPI implementation back; `accessibility` must outlive its use.
    static void setShared(Accessibility* accessibility);
};

} // namespace veltrin::platform
