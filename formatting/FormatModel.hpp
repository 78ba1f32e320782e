#pragma once
// The holder of the formatting language model: owns the setting
// "formatting", knows whether the model is on disk, downloads it, opens and
// closes the formatting runtime, deletes the model on request, and is the one
// entry point through which a take's text is formatted.
//
// Contract
// - Main thread, except format(), which runs on the caller's task, reads the
//   setting directly and never waits for the main thread.
// - State: downloading(progress), missing, downloaded, loading, ready.
//   `stateChanged` and `onChanged` are emitted only for real changes.
// - download() waits until `waitsFor` holds, re-testing it at every
//   recheck() (the application connects the model holders it waits for), and
//   does nothing while the setting is off.
// - Opening and closing the runtime run one after the other, in the order
//   they were asked for. The jobs hold the holder weakly.
// - Failures are logged ("model download failed", "model load failed") and
//   end in `missing`; a load failure deletes the model's files, a download
//   failure leaves the unfinished download for the next attempt.

// moc cannot parse the C++20 library headers the runtime's header brings in
// (<span>); it needs none of them, as no signal or slot uses those types.
#ifndef Q_MOC_RUN
#include "formatting/Formatting.hpp"
#endif
#include "models/Downloader.hpp"
#include "models/JoinableTask.hpp"
#include "platform/concurrency/Continuation.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace veltrin {

class TelemetrySink;
namespace platform {
class Defaults;
}

class FormatModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Case { downloading, missing, downloaded, loading, ready };
        Case kind = Case::missing;
        double progress = 0; // downloading only

        [[nodiscard]] static State downloading(double progress) { return { Case::downloading, progress }; }
        bool operator==(const State&) const = default;
    };

    static inline const QString model = QStringLiteral("format/v1");
    static inline const QString release = QStringLiteral("format-v1");
    static inline const QString key = QStringLiteral("formatting");
    // The support directory's "format-v1".
    [[nodiscard]] static QString defaultFolder();

    FormatModel(Downloader& downloader, Formatting& formatting, TelemetrySink& telemetry, platform::Defaults& defaults,
        QString folder = defaultFolder(), QObject* parent = nullptr);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] bool isOn() const { return m_on; }
    void setOn(bool on);
    void setWaitsFor(std::function<bool()> condition);
    [[nodiscard]] const QString& folder() const { return m_folder; }

    QCoro::Task<> download();
    void remove();
    // The text adjusted for full-width punctuation, formatted within 1 s plus
    // 3 ms per word when the setting is on.
    QCoro::Task<Formatting::Result> format(QString text);
    // The budget of a text: 1 s plus 3 ms per white-space-separated word.
    [[nodiscard]] static Formatting::Duration budget(const QString& text);

    // Tests `waitsFor` again; connected to the state signals it reads.
    void recheck();

Q_SIGNALS:
    void stateChanged();
    void onChanged();

private:
    void setState(State state);
    QCoro::Task<> open();
    void close();
    void serially(std::function<QCoro::Task<>()> job);
    QCoro::Task<> until(std::function<bool()> condition);
    void queueOpen();

    Downloader& m_downloader;
    Formatting& m_formatting;
    TelemetrySink& m_telemetry;
    platform::Defaults& m_defaults;
    QString m_folder;
    State m_state;
    std::function<bool()> m_waitsFor = [] { return true; };
    bool m_on = true;
    std::shared_ptr<JoinableTask> m_last;
    std::vector<platform::Continuation<>> m_waiting;
};

} // namespace veltrin
