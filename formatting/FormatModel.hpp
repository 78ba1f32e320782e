#pragma once
// The holder of the formatting language model: owns the setting
// "formatting", opens and closes the formatting runtime over the registry's
// model "format/v1" (which downloads and removes itself), and is the one
// entry point through which a take's text is formatted.
//
// Contract
// - Main thread, except format(), which runs on the caller's task, reads the
//   setting directly and never waits for the main thread.
// - State: the model's (downloading(progress), missing) until it is on disk,
//   then downloaded, loading, ready as the runtime opens. `stateChanged` and
//   `onChanged` are emitted only for real changes.
// - download() waits until `waitsFor` holds, re-testing it at every
//   recheck() (the application connects the model holders it waits for), and
//   does nothing while the setting is off.
// - Opening and closing the runtime run one after the other, in the order
//   they were asked for. The jobs hold the holder weakly.
// - Failures are logged by the model ("model download failed", "model load
//   failed") and end in `missing`; a load failure deletes the model's files,
//   a download failure leaves the unfinished download for the next attempt.

// moc cannot parse the C++20 library headers these headers bring in
// (<span>, <concepts>); it needs none of them, as no signal or slot uses
// their types.
#ifndef Q_MOC_RUN
#include "formatting/Formatting.hpp"
#include "models/JoinableTask.hpp"
#include "models/ModelState.hpp"
#include "platform/concurrency/Continuation.hpp"
#endif

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace veltrin {

class Model;
namespace platform {
class Defaults;
}

class FormatModel : public QObject {
    Q_OBJECT
public:
    static inline const QString model = QStringLiteral("format/v1"); // the registry's identifier
    static inline const QString release = QStringLiteral("format-v1"); // its folder's name
    static inline const QString key = QStringLiteral("formatting");

    // `model`: the registry's "format/v1", downloaded as Downloader::Kind::format.
    FormatModel(Model& model, Formatting& formatting, platform::Defaults& defaults, QObject* parent = nullptr);

    [[nodiscard]] ModelState state() const { return m_state; }
    [[nodiscard]] bool isBusy() const { return m_state.isBusy(); }
    [[nodiscard]] bool isOn() const { return m_on; }
    void setOn(bool on);
    void setWaitsFor(std::function<bool()> condition);

    QCoro::Task<> download();
    void remove();
    // The text adjusted for full-width punctuation, formatted within 1 s plus
    // 3 ms per word when the setting is on.
    QCoro::Task<Formatting::Result> format(QString text);
    // What format() hands on when the text is not formatted (the setting is
    // off, or the formatting is not waited for): adjusted for full-width
    // punctuation alone.
    [[nodiscard]] static QString unformatted(const QString& text);
    // The budget of a text: 1 s plus 3 ms per white-space-separated word.
    [[nodiscard]] static Formatting::Duration budget(const QString& text);

    // Tests `waitsFor` again; connected to the state signals it reads.
    void recheck();

Q_SIGNALS:
    void stateChanged();
    void onChanged();

private:
    void setOpening(ModelState::Opening opening);
    void update();
    QCoro::Task<> open();
    void close();
    void serially(std::function<QCoro::Task<>()> job);
    QCoro::Task<> until(std::function<bool()> condition);
    void queueOpen();

    Model& m_model;
    Formatting& m_formatting;
    platform::Defaults& m_defaults;
    ModelState::Opening m_opening = ModelState::Opening::closed;
    ModelState m_state;
    std::function<bool()> m_waitsFor = [] { return true; };
    bool m_on = true;
    std::shared_ptr<JoinableTask> m_last;
    std::vector<platform::Continuation<>> m_waiting;
};

} // namespace veltrin
