#pragma once
// The one holder of the lip-reading model: follows routing for the video kind
// and opens the routed model by warming the takes' lip-reading reader with
// its folder; tells views whether lip reading is ready,
// whether a personal model is in use and whether a switch is under way; and
// removes the lip-reading models on request. The personal releases live in
// VideoReleases::folder().
//
// - A main-thread QObject, made once by the composition root with the one
//   registry and the takes' lip-reading reader, which outlive it.
//   `changed()` is emitted when `state`, `personal` or `switching` really
//   change.
// - Opening a model warms the recogniser twice, on the processor and then
//   accelerated; the second finds the folder loaded and makes the model
//   ready. A warm-up that answers false fails the opening with
//   CorruptFileError ("model load failed", logged by the model) and the
//   follower falls back; only for a personal model is `fellBack` called.
// - Nothing throws; download failures are the model's to log.
//
// `state`:
//   | a current model (also while switching) | ready          |
//   | nothing chosen                         | missing        |
//   | chosen downloading(p)                  | downloading(p) |
//   | chosen compiling or ready              | loading        |
//   | chosen missing or failed               | missing        |

#include "models/Following.hpp"
#include "models/ModelState.hpp"
#include "platform/concurrency/TaskPriority.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace veltrin {

class VideoReader;

class VideoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(veltrin::ModelState state READ state NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY changed)
public:
    // Makes the follower and wires it; starts following at once when the
    // routed model is already on disk. Models open into `reader`.
    VideoModel(Models& models, VideoReader& reader, QObject* parent = nullptr);
    ~VideoModel() override;

    [[nodiscard]] ModelState state() const;
    // The id of the current model when it is a personal release.
    [[nodiscard]] std::optional<QString> personal() const;
    // The follower moves to another model while one is current.
    [[nodiscard]] bool switching() const;
    [[nodiscard]] Model* chosen() const { return m_following->chosen(); }
    [[nodiscard]] Model* current() const { return m_following->current(); }
    [[nodiscard]] Following& following() { return *m_following; }

    // Called on the main thread when a personal lip-reading model would not open.
    std::function<void()> fellBack;

    // Starts following and brings the routed model onto the disk.
    QCoro::Task<> download();
    // Removes every lip-reading model of the registry and the personal
    // releases (a folder that cannot be deleted is left), empties the takes'
    // reader and stops following.
    void remove();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> open(QPointer<VideoModel> self, Model& model);
    static QCoro::Task<> warm(VideoReader& reader, QString folder, platform::TaskPriority priority);
    void watch(Model* model);
    void refresh();

    Models& m_models;
    VideoReader& m_reader;
    std::unique_ptr<Following> m_following;
    std::set<const Model*> m_watched;
    // What `changed()` last announced.
    ModelState m_state;
    std::optional<QString> m_personal;
    bool m_switching = false;
};

} // namespace veltrin
