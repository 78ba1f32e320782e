#pragma once
// The press state machine of the dictation shortcut: presses and releases,
// with their times, become the four requests that drive a take. Hold and
// speak (the release finishes), or tap twice to lock hands-free (the next
// press, or 300 s, finishes); a single tap with no second press cancels the
// take it started. A pure value: no clocks, no timers. Its owner (Hotkey)
// calls it on the main thread, runs expire() at `deadline` and passes every
// change on. Times are seconds on the continuous clock.
//
// States, as the monitor drives it (it never reports two presses without a
// release between them, and chords only while the shortcut is held):
//
//   Idle     the reset state
//   Held     on, not locked, no deadline: the shortcut is down
//   Waiting  on, not locked, deadline = release + between: up after a tap
//   Locked   on, locked, deadline = release + longest
//
//   from              event    condition                    to       change  (function)
//   Idle              press                                 Held     start   down
//   Held              release  chorded, or held >= tap      Idle     finish  up
//   Held              release  tap, not again               Waiting  -       up
//   Held              release  tap, again                   Locked   lock    up
//   Held              chord                                 Held     -       chord
//   Waiting           press    at or before the deadline    Held     -       down (again)
//   Waiting           press    after it (task not yet run)  Held     -       down
//   Waiting           expire   at or after the deadline     Idle     cancel  expire
//   Locked            press                                 Idle     finish  down
//   Locked            release                               Locked   -       up
//   Locked            expire   at or after the deadline     Idle     finish  expire
//   Held/Waiting/Locked cancel                              Idle     cancel  cancel
//   Idle              release, expire, chord, cancel        Idle     -

#include <optional>

namespace veltrin {

class Presses {
public:
    enum class Change { start, finish, cancel, lock };

    static constexpr double tap = 0.3; // seconds: held this long or longer is a hold
    static constexpr double between = 0.4; // seconds after a tap's release in which a second press counts
    static constexpr double longest = 300; // seconds: the longest locked take

    [[nodiscard]] std::optional<Change> down(double at);
    [[nodiscard]] std::optional<Change> up(double at);
    [[nodiscard]] std::optional<Change> expire(double at);
    void chord();
    [[nodiscard]] std::optional<Change> cancel();

    [[nodiscard]] bool isOn() const { return m_isOn; }
    [[nodiscard]] bool isLocked() const { return m_isLocked; }
    // When expire() must be called; absent in Idle and Held.
    [[nodiscard]] std::optional<double> deadline() const { return m_deadline; }

    friend bool operator==(const Presses&, const Presses&) = default;

private:
    void reset() { *this = Presses(); }
    [[nodiscard]] bool invariantsHold() const;

    bool m_isOn = false; // a take runs: started, not yet finished or cancelled
    bool m_isLocked = false; // the take is locked hands-free
    std::optional<double> m_deadline; // seconds
    double m_pressed = 0; // seconds: the time of the last press
    bool m_again = false; // the current press came within the second-press window
    bool m_chorded = false; // another key went down while the shortcut was held
};

} // namespace veltrin
