#pragma once
// A key source for tests: the test hands it the events to deliver, and it
// keeps the Escape grab as a flag. send() emits at once, on the calling
// (main) thread.

#include "platform/input/KeySource.hpp"

namespace veltrin::platform {

class FakeKeySource final : public KeySource {
    Q_OBJECT

public:
    using KeySource::KeySource;

    void send(const KeyEvent& event) { emit received(event); }

    // Whether an Escape grab is held now.
    [[nodiscard]] bool isEscapeGrabbed() const { return m_swallowed != nullptr; }
    // Makes the next grabs fail, as when another client holds Escape.
    void refuseGrabs(bool refuse) { m_refuses = refuse; }
    // An Escape press the grab swallows: calls the grab's owner. Answers
    // false, calling nobody, when no grab is held.
    bool swallowEscape();

    [[nodiscard]] std::unique_ptr<EscapeGrab> grabEscape(std::function<void()> swallowed) override;

private:
    class Grab;

    std::function<void()>* m_swallowed = nullptr; // the live grab's callback
    bool m_refuses = false;
};

} // namespace veltrin::platform
