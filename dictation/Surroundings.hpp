#pragma once
// The text around the focused element of the application in front, read
// through the accessibility tree when a take starts: the element's own value,
// the texts of the elements around it and of its ancestors, up to about 200
// words. It becomes the take's context. The read never leaves the window that
// holds the focused element: another window or application is not around it.
//
// take() runs on the main thread and returns before any call to the desktop:
// the application in front is asked for, and its text read, in the
// background; the result shows in text() when the read finishes, unless
// another take() came first (a late read is dropped).
// Password fields and one-character values never contribute; every failure
// shortens or empties the text and is never reported.

#include "platform/accessibility/Accessibility.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veltrin {

class Surroundings final {
public:
    // The process of the application in front, none when there is none;
    // called in the background.
    using FrontProcess = std::function<std::optional<qint64>()>;
    // Runs a piece of work in the background.
    using Runner = std::function<void(std::function<void()>)>;

    // Reads in a detached thread of its own, from the application in front
    // (frontApplication: in a Wayland session the one the compositor or the
    // accessibility bus names).
    explicit Surroundings(platform::Accessibility& accessibility);
    Surroundings(platform::Accessibility& accessibility, FrontProcess front);
    Surroundings(platform::Accessibility& accessibility, FrontProcess front, Runner run);

    void take();
    [[nodiscard]] QString text() const;

    // Words split at every character but letters, marks, numbers, "'", "’"
    // and "-"; parts of one character do not count.
    [[nodiscard]] static int count(const QString& text);

    // Limits of one read.
    static constexpr int budget = 4000; // elements whose children are listed
    static constexpr int depth = 60; // below a starting element
    static constexpr int ancestors = 40; // climbed above the focused element
    static constexpr int words = 199; // gathering stops beyond this many
    static constexpr int shortest = 2; // characters of the shortest value kept

    // The text for the application with process `pid`.
    [[nodiscard]] static QString read(platform::Accessibility& accessibility, qint64 pid);

private:
    struct State;

    platform::Accessibility& m_accessibility;
    FrontProcess m_front;
    Runner m_run;
    std::shared_ptr<State> m_state;
};

} // namespace veltrin
