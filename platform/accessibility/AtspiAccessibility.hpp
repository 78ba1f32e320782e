#pragma once
// Accessibility over AT-SPI 2 (libatspi). Every call runs on one thread of its
// own that owns a private GLib main context; libatspi dispatches its D-Bus
// traffic and focus events there, and waits at most 0.2 s for an answer.
// Background calls are dispatched at idle priority, so a waiting caret or
// paste query always goes first.
//
// The focused element follows "object:state-changed:focused" events; when the
// active window's application is not the one of the last event (or no event
// came yet), it is looked for under that application's tree. Without an
// active window, the last event's application is searched when its element
// has lost the focus since.

#include "platform/accessibility/Accessibility.hpp"

#include <memory>

namespace veltrin::platform {

class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    [[nodiscard]] std::optional<Element> focused() override;
    [[nodiscard]] std::optional<Element> focused(qint64 pid) override;
    [[nodiscard]] std::optional<QString> value(const Element& element) override;
    [[nodiscard]] QString role(const Element& element) override;
    [[nodiscard]] bool secure(const Element& element) override;
    [[nodiscard]] bool settable(const Element& element) override;
    [[nodiscard]] std::optional<int> caret(const Element& element) override;
    [[nodiscard]] std::optional<QString> text(const Element& element, int start, int end) override;
    [[nodiscard]] QList<Element> children(const Element& element) override;
    [[nodiscard]] std::optional<Element> parent(const Element& element) override;
    [[nodiscard]] std::optional<qint64> pid(const Element& element) override;
    [[nodiscard]] std::optional<Element> application(qint64 pid) override;
    [[nodiscard]] QString name(const Element& element) override;
    [[nodiscard]] QString description(const Element& element) override;
    [[nodiscard]] AccessibleStates states(const Element& element) override;
    [[nodiscard]] std::optional<QRect> extents(const Element& element) override;

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace veltrin::platform
