#pragma once
// The few characters just before the caret of the focused text field, read in
// the background from the moment the user presses the shortcut, so the take
// can be joined to them as soon as its speech is recognised. One Caret
// serves one take.
//
// before() is none until the read has finished, and stays none when it fails:
// no focused element, a password field, an element that takes no text, no
// caret, an application that does not answer. A caret at the start reads as
// empty text.
// A terminal takes text although its text cannot be set: the characters before
// its cursor on the screen are read as a field's.
// Only an element of the application in front counts, when the take knows
// it: the focused element of its process, or, when only its id is known (a
// Wayland compositor names no process), the bus's focused element when one of
// its application's windows is active. An element of any other application
// (one behind, or the last one the bus saw focused while the application in
// front publishes nothing) reads as none: its text says nothing of where the
// take lands.
// settled() waits for the read to finish, at most until `deadline` after the
// Caret was made: a fast recogniser must not outrun the read and join the take
// without its separator.

#include "platform/accessibility/Accessibility.hpp"
#include "platform/windows/FrontApplication.hpp"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrin {

class Caret final {
public:
    // Runs a piece of work in the background.
    using Runner = std::function<void(std::function<void()>)>;

    // Starts the read on the shared thread pool and returns at once. `front`
    // is the application in front at the press, none when it is unknown.
    explicit Caret(
        platform::Accessibility& accessibility, std::optional<platform::FrontApplication> front = std::nullopt);
    Caret(platform::Accessibility& accessibility, const Runner& run);
    Caret(platform::Accessibility& accessibility, std::optional<platform::FrontApplication> front, const Runner& run);

    // What the read has found by now.
    [[nodiscard]] std::optional<QString> before() const;
    // What the read found once it finished, or by the deadline. Blocks the
    // calling thread.
    [[nodiscard]] std::optional<QString> settled() const;

    // How many characters before the caret are read.
    static constexpr int length = 8;
    // The read makes five calls of at most 0.2 s each and may give way to one
    // call of the surroundings walk first.
    static constexpr std::chrono::milliseconds deadline { 1200 };

private:
    struct Found;
    std::shared_ptr<Found> m_found;
};

} // namespace veltrin
