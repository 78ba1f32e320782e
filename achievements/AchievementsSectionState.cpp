/*
 * Joins the badge model, the settings and the appearance into the values the section binds to, and
 * turns their signals into its own. Badge changes pass through `m_fresh`, which remembers what was
 * unseen after the model has marked it seen. A layout choice arrives by pick() or by a settings
 * change, and both end in `m_layout`. A switch to the showcase also runs a small sequence, from
 * held height through ease to no minimum, which floorAt() reads out.
 */
#include "achievements/AchievementsSectionState.hpp"

#include "achievements/AchievementBoard.hpp"
#include "achievements/Achievements.hpp"
#include "achievements/Stickers.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/layers/MediaClock.hpp"
#include "platform/layers/TimingFunction.hpp"
#include "platform/ui/NamedColors.hpp"
#include "ui/Accent.hpp"

#include <chrono>
#include <exception>

namespace veltrin {

AchievementsSectionState::AchievementsSectionState(QObject* parent)
    : AchievementsSectionState(nullptr, nullptr, parent)
{
}

AchievementsSectionState::AchievementsSectionState(
    platform::Defaults& defaults, platform::Appearance& appearance, QObject* parent)
    : AchievementsSectionState(&defaults, &appearance, parent)
{
}

// The public constructors end here. With null settings setDefaults() returns at once and the
// layout stays grid.
AchievementsSectionState::AchievementsSectionState(
    platform::Defaults* defaults, platform::Appearance* appearance, QObject* parent)
    : QObject(parent)
    , m_appearance(*this, appearance, [this] {
        emit darkChanged();
        // The accent is computed from the appearance too, so it changes along with the label
        // colours.
        emit accentChanged();
    })
{
    setDefaults(defaults);
}

void AchievementsSectionState::setDefaults(platform::Defaults* defaults)
{
    if (defaults == m_defaults)
        return;
    // Drops the old settings' connection first, or their changes would still reach this section.
    disconnect(m_settingChanged);
    m_defaults = defaults;
    if (m_defaults) {
        m_settingChanged = connect(m_defaults, &platform::Defaults::changed, this, [this](const QString& key) {
            if (key == accent::key)
                emit accentChanged();
            else if (key == achievementsLayout::key)
                readLayout();
        });
    }
    emit defaultsChanged();
    // The accent is read through `m_defaults` on demand, so it is announced without a comparison;
    // readLayout() compares and announces only a real change.
    emit accentChanged();
    readLayout();
}

void AchievementsSectionState::readLayout()
{
    const AchievementsLayout stored = m_defaults ? achievementsLayout::stored(*m_defaults) : AchievementsLayout::grid;
    if (stored == m_layout)
        return;
    m_layout = stored;
    emit layoutChanged();
}

AchievementsSectionState::~AchievementsSectionState()
{
    // Ends the wait of a hold that is still running.
    m_hold.cancel();
}

void AchievementsSectionState::setModel(Achievements* model)
{
    if (model == m_model)
        return;
    // Cuts both connections to the old model, so its later changes no longer alter this list.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &Achievements::earnedChanged, this, &AchievementsSectionState::achievementsChanged);
        connect(model, &Achievements::unseenChanged, this, &AchievementsSectionState::unseenChanged);
    }
    emit modelChanged();
    emit achievementsChanged();
}

void AchievementsSectionState::setStickers(Stickers* stickers)
{
    if (stickers == m_stickers)
        return;
    m_stickers = stickers;
    emit stickersChanged();
}

QList<Achievement> AchievementsSectionState::achievements() const
{
    const QSet<int> earned = m_model ? m_model->earned() : QSet<int> {};
    QList<Achievement> list;
    // Without a model `earned` is empty and the whole list comes out locked.
    for (const Achievement::Rule& rule : Achievement::rules())
        list.append(Achievement(rule, !earned.contains(rule.number), m_fresh.contains(rule.number)));
    return list;
}

QVariantList AchievementsSectionState::achievementList() const
{
    QVariantList list;
    for (const Achievement& a : achievements())
        list.append(AchievementBoard::toMap(a));
    return list;
}

int AchievementsSectionState::unlocked() const
{
    const QList<Achievement> list = achievements();
    return int(std::count_if(list.cbegin(), list.cend(), [](const Achievement& a) { return !a.isLocked; }));
}

QString AchievementsSectionState::countText() const
{
    // Leaves out the unlocked number, which `unlocked` gives separately: with 5 of 12 met this
    // reads " of 12 unlocked", while countLabel() reads "5 of 12 unlocked".
    return QStringLiteral(" of %1 unlocked").arg(achievements().size());
}

QString AchievementsSectionState::countLabel() const
{
    return QStringLiteral("%1 of %2 unlocked").arg(unlocked()).arg(achievements().size());
}

QString AchievementsSectionState::layoutName() const
{
    return achievementsLayout::rawValues.rawValue(m_layout);
}

QColor AchievementsSectionState::accent() const
{
    return accent::color(m_defaults ? accent::stored(*m_defaults) : accent::defaultValue, m_appearance.isDark());
}

QColor AchievementsSectionState::primary() const
{
    return platform::namedColor(platform::NamedColor::label, m_appearance.isDark());
}

QColor AchievementsSectionState::secondary() const
{
    return platform::namedColor(platform::NamedColor::secondaryLabel, m_appearance.isDark());
}

void AchievementsSectionState::setHeight(double height)
{
    if (height == m_height)
        return;
    m_height = height;
    emit heightChanged();
}

void AchievementsSectionState::review()
{
    if (m_model && !m_model->unseen().isEmpty())
        m_model->review();
}

void AchievementsSectionState::appear()
{
    m_appeared = true;
    const QSet<int> unseen = m_model ? m_model->unseen() : QSet<int> {};
    const bool changed = unseen != m_fresh;
    // Replaces the set instead of adding to it, so badges shown as new last time lose the mark.
    // The copy must be taken before review(), which empties the model's unseen set.
    m_fresh = unseen;
    review();
    if (changed)
        emit achievementsChanged();
}

void AchievementsSectionState::unseenChanged()
{
    // Also stops the signal that review() itself causes once nothing is unseen. Before the first
    // appear() badges stay unseen and wait for it.
    if (!m_appeared || !m_model || m_model->unseen().isEmpty())
        return;
    const qsizetype before = m_fresh.size();
    // Merged before review() for the same reason as in appear(). With 3 fresh and 7 newly unseen,
    // the set grows from one to two and the list is announced.
    m_fresh.unite(m_model->unseen());
    review();
    if (m_fresh.size() != before)
        emit achievementsChanged();
}

void AchievementsSectionState::pick(const QString& layout)
{
    pick(achievementsLayout::from(layout));
}

void AchievementsSectionState::pick(AchievementsLayout layout)
{
    if (layout == m_layout)
        return;
    // Runs before the layout changes, while `m_height` is still the grid's height and before the
    // views react to layoutChanged.
    if (!m_reduceMotion && layout == AchievementsLayout::showcase)
        setHeld(m_height);
    // Set before storing, so that a change signal from the settings finds the same layout in
    // readLayout() and layoutChanged goes out once.
    m_layout = layout;
    if (m_defaults)
        achievementsLayout::store(*m_defaults, layout);
    emit layoutChanged();
}

void AchievementsSectionState::setHeld(std::optional<double> held)
{
    if (held == m_held)
        return;
    m_held = held;
    // A new hold replaces a running ease; floorAt() would otherwise return to that old ease later.
    if (held && m_ease) {
        m_ease.reset();
        emit easingChanged();
    }
    emit heldChanged();
    m_hold.cancel();
    if (!held)
        return;
    // Holds only a QPointer, because the section can be destroyed while the sleep is pending.
    m_hold = platform::spawn([self = QPointer(this)](std::stop_token token) -> QCoro::Task<> {
        try {
            co_await platform::ContinuousClock::shared().sleep(
                std::chrono::duration_cast<platform::ContinuousClock::Duration>(
                    std::chrono::duration<double>(holdSeconds)),
                token);
        } catch (const std::exception&) {
            co_return; // cancelled: a new hold waits instead
        }
        if (self && !token.stop_requested())
            self->release();
    });
}

void AchievementsSectionState::release()
{
    const std::optional<double> held = m_held;
    if (!held)
        return;
    // The ease starts from the held height at the moment the hold ends, so the minimum continues
    // without a jump.
    m_ease = Ease { *held, platform::MediaClock::shared().now() };
    m_held.reset();
    emit easingChanged();
    emit heldChanged();
}

double AchievementsSectionState::floorAt(double t)
{
    if (m_held)
        return *m_held;
    if (!m_ease)
        return 0;
    // The ease ends only when a caller asks with a time at or past its end, or when a new hold
    // drops it; until then `easing` stays true.
    const double fraction = (t - m_ease->start) / easeSeconds;
    if (fraction >= 1) {
        m_ease.reset();
        emit easingChanged();
        return 0;
    }
    // A time before the start, such as a frame time taken just before release(), counts as the
    // start.
    const double eased = platform::TimingFunction::easeInEaseOut().value(std::max(fraction, 0.0));
    // Aims at the current `m_height`, so a height measured during the ease moves the target. From
    // 600 to 400, half way through (0.175 s), the eased value is 0.5 and the minimum is 500.
    return m_ease->from + (m_height - m_ease->from) * eased;
}

double AchievementsSectionState::floorNow()
{
    return floorAt(platform::MediaClock::shared().now());
}

} // namespace veltrin
