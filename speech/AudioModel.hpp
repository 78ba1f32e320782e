#pragma once
// The one holder of the speech model: follows routing for the speech kind and
// opens the routed model into the recogniser, first on the processor and
// then, compiled in the background, accelerated. While the first download of
// "audio/v3" runs it bridges with "audio/v2" when that is still on disk. It
// readies personal releases before routing picks them, and removes the
// speech models on request.
//
// - A main-thread QObject, made once by the composition root with the one
//   recogniser and registry, which outlive it. `changed()` is emitted when
//   `state`, `progress` or `isBusy` really change.
// - The follower's clean-up waits (`quiet`) while the recogniser is behind
//   (a take runs while a newer reader waits), polling once a second on the
//   shared continuous clock, so no file a take may use is deleted.
// - Nothing throws: failed downloads and opens show as `missing` (logged by
//   the model); a compile that fails leaves the processor reader working;
//   `remove()` while busy does nothing; once it has begun to unload the
//   recogniser it wins: an open that starts meanwhile (a model routed while
//   the recogniser finishes a take) fails and loads nothing.
//
// `state`:                                     `progress` (the routed model alone):
//   | a current model, or the interim | ready    |   | nothing chosen              | missing        |
//   | nothing chosen                  | missing  |   | chosen downloading(p)       | downloading(p) |
//   | chosen downloading(p)           | down…(p) |   | chosen on disk and current  | ready          |
//   | chosen compiling or ready       | loading  |   | chosen on disk, not current | loading        |
//   | chosen missing or failed        | missing  |   | chosen missing or failed    | missing        |

#include "catalog/CatalogModel.hpp"
#include "models/Following.hpp"
#include "models/ModelState.hpp"
#include "speech/AudioRecognition.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <set>

namespace veltrin {

class JoinableTask;

class AudioModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(veltrin::ModelState state READ state NOTIFY changed)
    Q_PROPERTY(veltrin::ModelState progress READ progress NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
public:
    // Makes the follower and gives it the holder's opening; starts nothing.
    // `build` makes the readers that prove a folder without installing it.
    AudioModel(AudioRecognition& audio, Models& models, AudioRecognition::Build build = AudioRecognition::reader,
        QObject* parent = nullptr);
    ~AudioModel() override;

    [[nodiscard]] ModelState state() const;
    [[nodiscard]] ModelState progress() const;
    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] Following& following() { return *m_following; }
    [[nodiscard]] Model* interim() const { return m_interim; }

    // Called on the main thread when a personal speech model would not open.
    std::function<void()> fellBack;

    // Brings the routed model onto the disk and starts following.
    QCoro::Task<> download();
    // Returns once the follower's current move has ended.
    QCoro::Task<> settled();
    // Downloads, checks and compiles `model`, which routing does not choose yet.
    QCoro::Task<> prepare(Model& model);
    // Unless busy: waits for the background compile, unloads the recogniser,
    // deletes every catalogue speech model (personal releases stay) and stops
    // following.
    QCoro::Task<> remove();

    // The interim model's entry: "audio/v2", a processor-only bridge.
    [[nodiscard]] static CatalogModel earlier();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> open(Model& model);
    QCoro::Task<> bridge();
    QCoro::Task<> compile(QPointer<Model> model);
    static QCoro::Task<> quiet(AudioRecognition& audio);
    // Opens a model folder into the recogniser under the model's id.
    [[nodiscard]] Model::Loader speechLoader(const Model& model);
    // Builds and warms a reader of a model folder, and drops it.
    [[nodiscard]] Model::Loader checkingLoader(const Model& model) const;
    void setInterim(Model* model);
    void watch(Model* model);
    void refresh();

    AudioRecognition& m_audio;
    Models& m_models;
    AudioRecognition::Build m_build; // of the readers that only prove a folder
    std::unique_ptr<Following> m_following;
    Model* m_interim = nullptr; // the older model opened while the routed one is not on disk
    std::shared_ptr<JoinableTask> m_compiling; // compiles the last newly opened model; never fails
    std::set<const Model*> m_watched;
    int m_removing = 0; // removals between the recogniser's reset and their end
    // What `changed()` last announced.
    ModelState m_state;
    ModelState m_progress;
    bool m_busy = false;
};

} // namespace veltrin
