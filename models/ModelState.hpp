#pragma once
// What a view shows of a model holder: the model downloads (with the fraction
// done), is missing (not on disk, or its download failed; `isUnreachable`
// when it failed for want of the network), is on disk but not opened
// (downloaded), is being opened, or is open and takes dictation. The one
// state of every holder, a plain value.

#include "models/Following.hpp"
#include "models/Model.hpp"

#include <QObject>

namespace veltrin {

class ModelState {
    Q_GADGET
    Q_PROPERTY(Phase phase READ phase CONSTANT)
    Q_PROPERTY(double progress READ progress CONSTANT)
    Q_PROPERTY(bool isBusy READ isBusy CONSTANT)
    Q_PROPERTY(bool isUnreachable READ isUnreachable CONSTANT)
public:
    enum class Phase { downloading, missing, loading, ready, downloaded };
    Q_ENUM(Phase)

    // How far a holder that opens its one model itself has come with it.
    enum class Opening { closed, opening, open };

    ModelState() = default;
    // A registry model's state, for a holder that has it open (`reading`) or not:
    //   | model               | reading        | not reading    |
    //   | downloading(p)      | downloading(p) | downloading(p) |
    //   | compiling, ready    | ready          | loading        |
    //   | missing, failed     | missing        | missing        |
    // (a failed download that found no network: missing, unreachable)
    ModelState(const Model::State& state, bool reading);
    // A registry model's state, for a holder that opens it itself; on disk
    // (compiling, ready) it shows the holder's opening:
    //   | opening  | closed     | opening | open  |
    //   | on disk  | downloaded | loading | ready |
    // and otherwise as above.
    ModelState(const Model::State& state, Opening opening);
    // What a holder over `following` shows: ready with a current model,
    // missing without a choice, else its choice's state, not reading.
    [[nodiscard]] static ModelState of(const Following& following);

    [[nodiscard]] static ModelState downloading(double fraction) { return ModelState(Phase::downloading, fraction); }
    [[nodiscard]] static ModelState missing() { return ModelState(Phase::missing, 0); }
    // Missing after a download that could not reach the service.
    [[nodiscard]] static ModelState unreachable()
    {
        ModelState state = missing();
        state.m_unreachable = true;
        return state;
    }
    [[nodiscard]] static ModelState downloaded() { return ModelState(Phase::downloaded, 0); }
    [[nodiscard]] static ModelState loading() { return ModelState(Phase::loading, 0); }
    [[nodiscard]] static ModelState ready() { return ModelState(Phase::ready, 0); }

    [[nodiscard]] Phase phase() const { return m_phase; }
    // downloading: the fraction done, 0 to 1; else 0.
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] bool isBusy() const { return m_phase == Phase::downloading || m_phase == Phase::loading; }
    [[nodiscard]] bool isUnreachable() const { return m_unreachable; }
    // What a row says of a download that could not reach the service, in
    // place of its usual text; its "Download" stays for another try.
    [[nodiscard]] static QString unreachableText();

    bool operator==(const ModelState&) const = default;

private:
    ModelState(Phase phase, double progress)
        : m_phase(phase)
        , m_progress(progress)
    {
    }

    Phase m_phase = Phase::missing;
    double m_progress = 0;
    bool m_unreachable = false;
};

} // namespace veltrin
