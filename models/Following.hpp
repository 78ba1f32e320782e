#pragma once
// Moves one model kind to whatever the registry's routing chooses: keeps the routed model in
// `chosen`, downloads it, hands it to its owner to open (`read`), records it
// as `current` once it opened, tells the owner when the routed model would
// not open (`fellBack`), and clears away the catalogue models and stale files
// routing no longer needs. It re-routes on every "RoutingChanged".
//
// States and the functions that change them:
//
//   | state           | meaning                                  | entered by              | left by           |
//   |-----------------|------------------------------------------|-------------------------|-------------------|
//   | not started     | follow() re-routes and cleans, no moves  | creation, stop()        | start()           |
//   | started, idle   | no move task                             | start(), a move's end   | follow()          |
//   | started, moving | a move task runs (`moving`)              | follow()                | the move's end    |
//   | opening         | within a move, `read` runs for `opening` | move()                  | move()            |
//
// - A main-thread QObject; the owner sets read, fellBack and quiet once,
//   right after making it. At most one move task exists; a change of routing
//   during a move is picked up after the move's next wait, so the newest
//   choice wins. Clean-ups are not serialised: each spares `current` and the
//   model being opened as they are when it runs, and sweeps stale files only
//   when the follower is settled.
// - The follower outlives its tasks (its owner keeps it for the run).

#include "catalog/ModelKind.hpp"
#include "models/Models.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace veltrin {

class JoinableTask;

class Following : public QObject {
    Q_OBJECT
    Q_PROPERTY(veltrin::Model* chosen READ chosen NOTIFY chosenChanged)
    Q_PROPERTY(veltrin::Model* current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
public:
    // Routes once and observes "RoutingChanged"; starts nothing.
    Following(ModelKind kind, Models& models, QObject* parent = nullptr);
    ~Following() override;

    // The owner's opener of a chosen model; by default it does nothing.
    std::function<QCoro::Task<>(Model& model)> read;
    // Called with the chosen model that would not open; by default nothing.
    std::function<void(Model& model)> fellBack;
    // Awaited before every clean-up; by default it returns at once.
    std::function<QCoro::Task<>()> quiet;

    [[nodiscard]] ModelKind kind() const { return m_kind; }
    [[nodiscard]] Model* chosen() const { return m_chosen; }
    [[nodiscard]] Model* current() const { return m_current; }
    [[nodiscard]] bool moving() const { return m_loop != nullptr; }

    void start();
    // Starts following and brings the routed choice onto the disk, again
    // whenever the choice changed during a download; returns once the choice
    // stayed the same across its download (however that ended), at once
    // without a choice.
    QCoro::Task<> download();
    // Not started any more, and no current model; a running move ends after
    // its current wait, opening nothing and downloading nothing again.
    void stop();
    [[nodiscard]] bool started() const { return m_started; }
    // Re-routes, cleans up, and starts a move when one is needed.
    void follow();
    // Returns once the running move (if any) has ended.
    QCoro::Task<> settled();

    // The model families a kind's clean-up sweeps: "audio", "nemotron" / "video".
    [[nodiscard]] static QStringList families(ModelKind kind);
    // The model folders in use, for the sweeps of every follower.
    [[nodiscard]] QStringList inUse();

Q_SIGNALS:
    void chosenChanged();
    void currentChanged();
    void movingChanged();

private:
    QCoro::Task<> move();
    QCoro::Task<> moveThenClear();
    QCoro::Task<> tidy();
    void startTidy();
    void setChosen(Model* model);
    void setCurrent(Model* model);

    const ModelKind m_kind;
    Models& m_models;
    Model* m_chosen = nullptr;
    Model* m_current = nullptr;
    Model* m_opening = nullptr; // the model whose `read` the move awaits
    bool m_started = false;
    std::shared_ptr<JoinableTask> m_loop; // the move task, while it exists
};

} // namespace veltrin
