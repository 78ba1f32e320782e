#pragma once
// The personal-model row as flat values: what the settings card shows for a
// stage of the personal model, its report, its failure text and the switch.
//
// Contract
// - Inputs (set by PersonalSection, or a test): the stage, the report, the
//   failure, `isNew`, `isOn`, `canSwitch`, the tint. Outputs notify on any
//   input change (`changed`).
// - subtitle: plain text by stage (collecting "An hour of English dictation
//   with the camera on.", training "Learning from your dictation.",
//   downloading and preparing "Trained. Getting it ready on this
//   computer.", stalled the failure or "The personal model did not
//   download.", ready the failure or "Trained on your dictation.", failed
//   "Training did not finish."). While ready with an improving report and no
//   failure, `improvement` holds the one rich line instead ("23% fewer
//   mistakes. See what it learned ›"), built from escaped runs; its one link
//   emits introduce(), whatever the address.
// - control: "tag" (collecting: minutes left, the ceiling of
//   (need − have) ÷ 60, as "n min left", "Starting" below 1; training: busy,
//   "Training" or "Training 42%"; downloading "Downloading" or
//   "Downloading 7%"; preparing "Preparing"), "pill" (stalled: "Retry",
//   emitting retry() once per press), "switch" (ready) or "none" (failed).
// - bar: collecting have ÷ need at most 1 (a need of 0 or less, or anything
//   not finite, counts as collected: full); training the progress above 0,
//   else unknown; downloading the fraction or unknown; preparing unknown;
//   no bar otherwise. `barFraction` is undefined for unknown (the sweep).
// - badge "NEW" while ready, new and off. The card is lit while on.
// - flip(on) emits switched(on) when it differs from isOn and the switch may
//   move; the owner then sets isOn.
// Main thread.

#include "personal/ModelReport.hpp"
#include "personal/PersonalStage.hpp"
#include "window/controls/Pill.hpp"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

namespace platform {
class ContinuousClock;
}

class PersonalRow final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the personal-model section")
    Q_PROPERTY(QString stage READ stageName NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString improvement READ improvement NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString control READ control NOTIFY changed)
    Q_PROPERTY(QString tagText READ tagText NOTIFY changed)
    Q_PROPERTY(bool tagBusy READ tagBusy NOTIFY changed)
    Q_PROPERTY(bool hasBar READ hasBar NOTIFY changed)
    Q_PROPERTY(QVariant barFraction READ barFraction NOTIFY changed)
    Q_PROPERTY(bool isOn READ isOn NOTIFY changed)
    Q_PROPERTY(bool lit READ isOn NOTIFY changed)
    Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY changed)
    Q_PROPERTY(veltrin::Pill* retryPill READ retryPill CONSTANT)

public:
    using Stage = PersonalStage::Stage;

    explicit PersonalRow(platform::ContinuousClock& clock, QObject* parent = nullptr);

    void setStage(std::optional<Stage> stage);
    void setReport(std::optional<ModelReport> report);
    void setFailure(std::optional<QString> failure);
    void setNew(bool isNew);
    void setOn(bool on);
    void setCanSwitch(bool canSwitch);
    void setTint(const QColor& tint);

    [[nodiscard]] const std::optional<Stage>& stage() const { return m_stage; }
    [[nodiscard]] QString stageName() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString improvement() const;
    [[nodiscard]] QString badge() const;
    [[nodiscard]] QString control() const;
    [[nodiscard]] QString tagText() const;
    [[nodiscard]] bool tagBusy() const;
    [[nodiscard]] bool hasBar() const { return bar().has_value(); }
    // The bar's fraction: absent for no bar, a null optional inside for the sweep.
    [[nodiscard]] std::optional<std::optional<double>> bar() const;
    [[nodiscard]] QVariant barFraction() const;
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] bool canSwitch() const { return m_canSwitch; }
    [[nodiscard]] const QColor& tint() const { return m_tint; }
    [[nodiscard]] Pill* retryPill() const { return m_retry; }

    // The switch moved by the user.
    Q_INVOKABLE void flip(bool on);
    // A link of the improvement line was opened.
    Q_INVOKABLE void openLink(const QString& address);

    // Minutes still to collect: the ceiling of (need − have) ÷ 60, never below 0.
    [[nodiscard]] static int minutesLeft(double have, double need);

Q_SIGNALS:
    void changed();
    void switched(bool on);
    void retry();
    void introduce();

private:
    std::optional<Stage> m_stage;
    std::optional<ModelReport> m_report;
    std::optional<QString> m_failure;
    bool m_new = false;
    bool m_on = false;
    bool m_canSwitch = false;
    QColor m_tint { 0xff, 0x2d, 0x55 };
    Pill* m_retry; // a child
};

} // namespace veltrin
