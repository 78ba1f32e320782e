#pragma once
// The speaker filter's model as the settings show it: the on/off switch, and
// whether the registry's model "diarize/v1" is on disk, downloading, loading
// or ready, with the actions that download, open and remove it. The model
// downloads and removes itself; it is opened into the one speaker filter.
//
// States (ModelState) and the functions that change them:
//
//   | from              | event                                   | to                     | in             |
//   |-------------------|-----------------------------------------|------------------------|----------------|
//   | (creation)        | the folder exists / does not            | downloaded / missing   | SpeakerModel() |
//   | missing           | download() with the switch on           | downloading            | download()     |
//   | downloading       | the fetch succeeds                      | downloaded             | download()     |
//   | downloaded        | download() with the switch on           | loading                | download()     |
//   | downloading       | the fetch fails (logged by the model)   | missing                | download()     |
//   | loading           | opened, the switch on                   | ready                  | open()         |
//   | loading           | opened, the switch off                  | downloaded (closed)    | open()         |
//   | loading           | opening fails (logged, folder deleted)  | missing                | open()         |
//   | loading, ready    | the switch turned off                   | downloaded (closed)    | close()        |
//   | any               | remove()                                | missing                | remove()       |
//
// Contract
// - A main-thread QObject: every member is called there and every change
//   happens there; stateChanged() and isOnChanged() are emitted on real
//   changes only. It must outlive its tasks (the composition root keeps it
//   for the run). It shows no download fraction: downloading is always 0.
// - The switch is the user default Speakers::key, on when absent; setting it
//   stores it, and switching on starts download() while switching off closes.
// - download() never throws: a failed download logs "model download failed"
//   ("model", "done", "error"), a failed load "model load failed" ("model",
//   "error"), both at level error, and ends missing. With the switch off it
//   does nothing; a download that ends after the switch went off stops at
//   downloaded without opening.

#include "core/TelemetrySink.hpp"
#include "models/ModelState.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

namespace veltrin {

class Model;
class Speakers;

namespace platform {
class Defaults;
}

class SpeakerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(veltrin::ModelState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY stateChanged)
    Q_PROPERTY(bool isOn READ isOn WRITE setOn NOTIFY isOnChanged)
public:
    struct Services {
        Model& model; // the registry's "diarize/v1", downloaded as Downloader::Kind::diarize
        Speakers& speakers;
        TelemetrySink& telemetry;
        platform::Defaults& defaults;
    };

    static inline const QString model = QStringLiteral("diarize/v1"); // the catalogue identifier
    static inline const QString release = QStringLiteral("diarize-v1"); // its folder's name

    // The support directory's "diarize-v1".
    [[nodiscard]] static QString folder();
    // [folder()] when it exists, else empty: what the sweeps keep.
    [[nodiscard]] static QStringList releases();

    explicit SpeakerModel(Services services, QObject* parent = nullptr);

    [[nodiscard]] ModelState state() const { return m_state; }
    [[nodiscard]] bool isBusy() const { return m_state.isBusy(); }
    [[nodiscard]] bool isOn() const { return m_on; }
    void setOn(bool on);

    // Downloads the model when it is missing, then opens it.
    QCoro::Task<> download();
    // Closes, forgets the owner's voice, deletes the folder and its
    // unfinished download; the switch stays as it is.
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void stateChanged();
    void isOnChanged();

private:
    QCoro::Task<> open();
    void close();
    void setOpening(ModelState::Opening opening);
    void update();
    void logLoadFailure(const std::exception_ptr& error);

    Services m_services;
    bool m_on = true;
    ModelState::Opening m_opening = ModelState::Opening::closed;
    ModelState m_state;
};

} // namespace veltrin
