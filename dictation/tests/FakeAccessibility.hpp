/*
 * Answers platform::Accessibility from a hash that maps an element's bus name plus path to a Node.
 * A test grows the tree with add(), alters nodes through node() and moves the focus with focus();
 * the code under test then reads it through the overrides. Reads of one element go through find(),
 * which copies the node under the mutex, so an element that was not added reads as an empty Node.
 */
#pragma once
// An accessibility tree built by the test: elements with a value, a role, a
// caret and children, answering as the bus would (failures read as nothing).
// It counts what was asked, so tests can see what a read walked.

#include "platform/accessibility/Accessibility.hpp"

#include <QHash>

#include <atomic>
#include <mutex>

namespace veltrin::testing {

class FakeAccessibility final : public platform::Accessibility {
public:
    struct Node {
        std::optional<QString> value;
        QString role;
        bool secure = false;
        bool settable = false;
        std::optional<int> caret;
        std::optional<Element> parent;
        QList<Element> children;
        // 0 stands for no process: add() then takes the parent's pid, and pid() answers nothing.
        qint64 pid = 0;
        bool active = false; // a window that has the keyboard focus

        // The assignment binds tighter than the comma, so each setter stores its value and returns
        // the node itself, and calls can be chained.
        Node& withValue(const QString& text) { return value = text, *this; }
        Node& withRole(const QString& name) { return role = name, *this; }
        Node& password() { return secure = true, *this; }
        Node& editable() { return settable = true, *this; }
        Node& withCaret(int offset) { return caret = offset, *this; }
        Node& of(qint64 process) { return pid = process, *this; }
    };

    // Adds an element under `parent` (none for an application's root) and returns it.
    Element add(const std::optional<Element>& parent) { return add(parent, Node()); }
    // Replaces whatever parent the node came with and links both ways, so that walks up and down
    // the tree agree.
    Element add(const std::optional<Element>& parent, Node node)
    {
        std::lock_guard lock(m_mutex);
        // The number of nodes so far makes the path: the first element is "/0", the second "/1".
        // This relies on nodes not being removed.
        const Element element { QStringLiteral(":1.1"), QStringLiteral("/%1").arg(m_nodes.size()) };
        node.parent = parent;
        if (parent) {
            m_nodes[key(*parent)].children.append(element);
            // A child without a pid under a root of process 42 gets 42 here. The pid is copied
            // once, so changing the root's later does not reach its children.
            if (node.pid == 0)
                node.pid = m_nodes[key(*parent)].pid;
        }
        m_nodes.insert(key(element), node);
        return element;
    }
    Element add(const std::optional<Element>& parent, const QString& value)
    {
        Node node;
        node.value = value;
        return add(parent, node);
    }
    // Use the reference before the next add(): an insertion may move the hash's nodes.
    Node& node(const Element& element)
    {
        std::lock_guard lock(m_mutex);
        return m_nodes[key(element)];
    }
    void focus(const std::optional<Element>& element)
    {
        std::lock_guard lock(m_mutex);
        m_focus = element;
    }

    std::optional<Element> focused() override
    {
        std::lock_guard lock(m_mutex);
        return m_focus;
    }
    std::optional<Element> focused(qint64 pid) override
    {
        std::lock_guard lock(m_mutex);
        if (m_focus && m_nodes.value(key(*m_focus)).pid == pid)
            return m_focus;
        return std::nullopt;
    }
    std::optional<QString> value(const Element& element) override
    {
        // Counted before the lookup, so a read that finds nothing counts too.
        ++values;
        return find(element).value;
    }
    QString role(const Element& element) override { return find(element).role; }
    bool secure(const Element& element) override { return find(element).secure; }
    bool settable(const Element& element) override { return find(element).settable; }
    std::optional<int> caret(const Element& element) override { return find(element).caret; }
    std::optional<QString> text(const Element& element, int start, int end) override
    {
        ++texts;
        const auto value = find(element).value;
        // The range is half open and may end at the length: of "Hello", 1 to 3 gives "el", 5 to 5
        // an empty text and 3 to 6 nothing.
        if (!value || start < 0 || end < start || end > value->size())
            return std::nullopt;
        return value->mid(start, end - start);
    }
    QList<Element> children(const Element& element) override
    {
        ++listings;
        return find(element).children;
    }
    std::optional<Element> parent(const Element& element) override { return find(element).parent; }
    std::optional<qint64> pid(const Element& element) override
    {
        const qint64 pid = find(element).pid;
        return pid ? std::optional<qint64>(pid) : std::nullopt;
    }

    // The root of an application: an element without a parent.
    std::optional<Element> application(qint64 pid) override
    {
        std::lock_guard lock(m_mutex);
        const QString bus = QStringLiteral(":1.1");
        for (auto node = m_nodes.cbegin(); node != m_nodes.cend(); ++node) {
            // Keys are bus name and path joined, so cutting off the length of ":1.1" turns
            // ":1.1/3" back into the path "/3".
            if (node->pid == pid && !node->parent)
                return Element { bus, node.key().mid(bus.size()) };
        }
        return std::nullopt;
    }
    platform::AccessibleStates states(const Element& element) override
    {
        // find() and focused() each take the mutex, which is not recursive, so states() must not
        // hold it while calling them.
        const Node node = find(element);
        return { .enabled = true, .selected = false, .focused = focused() == element, .active = node.active };
    }

    std::atomic<int> values = 0;
    std::atomic<int> listings = 0;
    std::atomic<int> texts = 0; // reads of a range of an element's text

private:
    static QString key(const Element& element) { return element.bus + element.path; }
    Node find(const Element& element)
    {
        std::lock_guard lock(m_mutex);
        // value() hands back a default Node for an unknown key without inserting it, unlike the
        // operator[] in node().
        return m_nodes.value(key(element));
    }

    std::mutex m_mutex;
    QHash<QString, Node> m_nodes;
    std::optional<Element> m_focus;
};

} // namespace veltrin::testing
