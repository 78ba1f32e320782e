#pragma once
// The signals that ask the program to end, SIGTERM (the session ending, a
// `kill`), SIGINT (Ctrl+C in its terminal) and SIGHUP (its terminal gone),
// turned into a call on the thread that made the object, so that the
// program ends its own way instead of at once.
//
// Contract
// - The handler itself only writes the signal's number to a pipe (it is
//   async-signal-safe and keeps errno); the pipe's reading end is watched by
//   the event loop of the thread that made the object, and `received` runs
//   there, once for each signal that arrived, in order.
// - A signal that arrives before the event loop runs is heard once it runs;
//   while the pipe is full (a storm of signals) further ones are dropped, as
//   they ask for what is asked already.
// - At most one object exists at a time. Its destructor puts back the
//   handlers that were there before it. The pipe is closed on exec, and
//   handlers never reach a child past its exec.
// - When the pipe or a handler cannot be made, the constructor logs it once
//   and those signals keep their old handling.

#include <QObject>

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace veltrin::platform {

class EndSignals final : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(std::function<void(int signal)> received, QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The signals handled.
    static constexpr int handled[] = { SIGTERM, SIGINT, SIGHUP };

private:
    void readPipe();

    struct Handlers;
    std::function<void(int)> m_received;
    std::unique_ptr<Handlers> m_handlers;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace veltrin::platform
