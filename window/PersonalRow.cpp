/*
 * Derives what the personal-model card shows from the stage, report, failure text, flags and tint
 * it stores; no derived value is cached. Each setter ignores an equal value, otherwise stores it
 * and emits the one shared change signal, on which every bound output is computed again. Subtitle,
 * control, tag and bar each inspect the stage on their own, so a new stage needs an answer in
 * each. User actions leave as signals, and the owner's response comes back through the setters.
 */
#include "window/PersonalRow.hpp"

#include "window/controls/Pill.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace veltrin {

namespace {

const QString gettingReady = QStringLiteral("Trained. Getting it ready on this computer.");

// have ÷ need at most 1; a need of 0 or less, or a value that is not finite, counts as collected.
double collectedFraction(double have, double need)
{
    // A need that is not a number fails the comparison, so the negated test catches it along with
    // 0 and negatives, before any division.
    if (!(need > 0) || !std::isfinite(need) || !std::isfinite(have))
        return 1;
    // Having 4500 of 3600 gives 1.25, held to 1; a negative amount is held to 0.
    return std::clamp(have / need, 0.0, 1.0);
}

} // namespace

// The pill is the row's child and is freed with it; a press only emits retry(), leaving the work
// to the owner.
PersonalRow::PersonalRow(platform::ContinuousClock& clock, QObject* parent)
    : QObject(parent)
    , m_retry(new Pill(
          QStringLiteral("Retry"), [this] { Q_EMIT retry(); }, clock, this))
{
}

void PersonalRow::setStage(std::optional<Stage> stage)
{
    // An unchanged stage emits nothing, so the owner can push every input at each update without
    // waking the bindings.
    if (stage == m_stage)
        return;
    m_stage = std::move(stage);
    Q_EMIT changed();
}

void PersonalRow::setReport(std::optional<ModelReport> report)
{
    if (report == m_report)
        return;
    m_report = std::move(report);
    Q_EMIT changed();
}

void PersonalRow::setFailure(std::optional<QString> failure)
{
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    Q_EMIT changed();
}

void PersonalRow::setNew(bool isNew)
{
    if (isNew == m_new)
        return;
    m_new = isNew;
    Q_EMIT changed();
}

void PersonalRow::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    Q_EMIT changed();
}

void PersonalRow::setCanSwitch(bool canSwitch)
{
    if (canSwitch == m_canSwitch)
        return;
    m_canSwitch = canSwitch;
    Q_EMIT changed();
}

void PersonalRow::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    Q_EMIT changed();
}

QString PersonalRow::stageName() const
{
    return m_stage ? PersonalStage::name(*m_stage) : QString();
}

int PersonalRow::minutesLeft(double have, double need)
{
    // Sharing the bar's rule makes tag and bar agree on what is collected, and keeps values that
    // are not finite away from the integer conversion below.
    if (collectedFraction(have, need) >= 1)
        return 0;
    // With 3541 of 3600 seconds, 59 ÷ 60 rounds up to 1, so the last partial minute still counts.
    return int(std::ceil((need - have) / 60));
}

QString PersonalRow::subtitle() const
{
    if (!m_stage)
        return {};
    const QString failureOr = m_failure.value_or(QString());
    // The branch is picked by the stage's type. The closing else takes every type not named, so a
    // newly added stage would read as failed training until it gets its own branch.
    return std::visit(
        [&](const auto& stage) -> QString {
            using S = std::decay_t<decltype(stage)>;
            if constexpr (std::is_same_v<S, PersonalStage::Collecting>)
                return QStringLiteral("An hour of English dictation with the camera on.");
            else if constexpr (std::is_same_v<S, PersonalStage::Training>)
                return QStringLiteral("Learning from your dictation.");
            else if constexpr (std::is_same_v<S,
                                   PersonalStage::Downloading> || std::is_same_v<S, PersonalStage::Preparing>)
                return gettingReady;
            else if constexpr (std::is_same_v<S, PersonalStage::Stalled>)
                return m_failure ? failureOr : QStringLiteral("The personal model did not download.");
            else if constexpr (std::is_same_v<S, PersonalStage::Ready>) {
                if (m_failure)
                    return failureOr;
                // Empty when the rich line has text, so the card never gets both; a failure has
                // already returned above, and it also empties the rich line.
                return improvement().isEmpty() ? QStringLiteral("Trained on your dictation.") : QString();
            } else
                return QStringLiteral("Training did not finish.");
        },
        *m_stage);
}

QString PersonalRow::improvement() const
{
    // The stage must be tested for presence before it is dereferenced, and the report likewise.
    if (!m_stage || !std::holds_alternative<PersonalStage::Ready>(*m_stage) || m_failure || !m_report
        || !m_report->improved())
        return {};
    // This form drops alpha: the initial tint becomes "#ff2d55".
    const QString tint = m_tint.name(QColor::HexRgb).toHtmlEscaped();
    const QString percent = (QString::number(m_report->fewer()) + QLatin1Char('%')).toHtmlEscaped();
    // One call with all the arguments substitutes them in a single pass, so the percent sign
    // inserted for %2 is never taken for a placeholder.
    return QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>%3"
                          "<a href=\"veltrin:personal-model\" style=\"color:%1;text-decoration:none\">%4</a>"
                          "<span style=\"letter-spacing:2px\"> </span>"
                          "<span style=\"color:%1;font-weight:600\">%5</span>")
        .arg(tint, percent, QStringLiteral(" fewer mistakes. ").toHtmlEscaped(),
            QStringLiteral("See what it learned").toHtmlEscaped(), QStringLiteral("\u203a").toHtmlEscaped());
}

QString PersonalRow::badge() const
{
    const bool ready = m_stage && std::holds_alternative<PersonalStage::Ready>(*m_stage);
    return ready && m_new && !m_on ? QStringLiteral("NEW") : QString();
}

QString PersonalRow::control() const
{
    if (!m_stage)
        return QStringLiteral("none");
    // The numbers are positions in the stage variant: 4 stalled, 5 ready, 6 failed. Reordering its
    // alternatives would change the controls without a compile error, whereas the other methods
    // match by type.
    switch (m_stage->index()) {
    case 4:
        return QStringLiteral("pill");
    case 5:
        return QStringLiteral("switch");
    case 6:
        return QStringLiteral("none");
    default:
        return QStringLiteral("tag");
    }
}

QString PersonalRow::tagText() const
{
    if (!m_stage)
        return {};
    if (const auto* collecting = std::get_if<PersonalStage::Collecting>(&*m_stage)) {
        const int minutes = minutesLeft(collecting->collected, collecting->of);
        return minutes < 1 ? QStringLiteral("Starting") : QStringLiteral("%1 min left").arg(minutes);
    }
    // Progress of 0 shows the bare word; 0.42 shows "Training 42%".
    if (const auto* training = std::get_if<PersonalStage::Training>(&*m_stage))
        return training->progress > 0 ? QString::asprintf("Training %.0f%%", training->progress * 100)
                                      : QStringLiteral("Training");
    // Here presence decides, not size: a known fraction of 0 shows "Downloading 0%".
    if (const auto* downloading = std::get_if<PersonalStage::Downloading>(&*m_stage))
        return downloading->fraction ? QString::asprintf("Downloading %.0f%%", *downloading->fraction * 100)
                                     : QStringLiteral("Downloading");
    if (std::holds_alternative<PersonalStage::Preparing>(*m_stage))
        return QStringLiteral("Preparing");
    return {};
}

bool PersonalRow::tagBusy() const
{
    return m_stage && std::holds_alternative<PersonalStage::Training>(*m_stage);
}

std::optional<std::optional<double>> PersonalRow::bar() const
{
    if (!m_stage)
        return std::nullopt;
    if (const auto* collecting = std::get_if<PersonalStage::Collecting>(&*m_stage))
        return std::optional<double>(collectedFraction(collecting->collected, collecting->of));
    // Both arms have the inner optional's type, so the null here means a bar of unknown length,
    // not the absence of a bar.
    if (const auto* training = std::get_if<PersonalStage::Training>(&*m_stage))
        return training->progress > 0 ? std::optional<double>(std::min(training->progress, 1.0)) : std::nullopt;
    if (const auto* downloading = std::get_if<PersonalStage::Downloading>(&*m_stage))
        return downloading->fraction;
    // An empty inner optional inside a filled outer one: the bar exists and sweeps. The plain null
    // below means no bar.
    if (std::holds_alternative<PersonalStage::Preparing>(*m_stage))
        return std::optional<double>();
    return std::nullopt;
}

QVariant PersonalRow::barFraction() const
{
    const auto fraction = bar();
    // No bar and an unknown fraction both come out as an invalid variant; hasBar tells them apart.
    return fraction && *fraction ? QVariant(**fraction) : QVariant();
}

void PersonalRow::flip(bool on)
{
    // Ignoring the value already shown keeps a switch that merely follows isOn from sending a
    // request back.
    if (on == m_on || !m_canSwitch)
        return;
    Q_EMIT switched(on);
}

void PersonalRow::openLink(const QString&)
{
    Q_EMIT introduce();
}

} // namespace veltrin
