/*
 * Awards badges and keeps the sets of earned and unseen numbers in step with the store. check()
 * reads the tally on a pool thread, returns to the main thread, inserts a badge for each newly met
 * rule, saves and reloads; review() marks the unseen badges as reviewed in the same
 * save-then-reload way. The sets are written only by reload(), so they follow what rows() reads
 * and not what was attempted.
 */
#include "achievements/Achievements.hpp"

#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/persistence/PersistenceError.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "store/AchievementBadge.hpp"

#include <QPointer>
#include <QThreadPool>

#include <cassert>

namespace veltrin {

namespace {

// Reads the tally on a thread of the global pool, so the main thread never
// waits for SQL, and comes back to the awaiting executor.
QCoro::Task<std::optional<Tally>> readInBackground(Achievements::ReadTally read, QString file)
{
    platform::Continuation<std::optional<Tally>> answered;
    // The reader and the file name are moved into the job, so it does not depend on the
    // Achievements object, which may be gone before the job ends.
    QThreadPool::globalInstance()->start([answered, read = std::move(read), file = std::move(file)]() mutable {
        std::optional<Tally> tally;
        try {
            tally = read(file, Achievements::silent, std::stop_token());
        } catch (...) {
            // An unreadable store finds no badge.
        }
        // Outside the try, so the waiting coroutine resumes after a failure too, then with no
        // tally.
        answered.resume(std::move(tally));
    });
    co_return co_await answered;
}

} // namespace

Achievements::Achievements(
    std::shared_ptr<platform::PersistentContainer> container, ReadTally readTally, QObject* parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_readTally(std::move(readTally))
{
    reload();
}

Achievements::~Achievements() = default;

QList<std::shared_ptr<AchievementBadge>> Achievements::rows() const
{
    if (!m_container)
        return {};
    try {
        return m_container->mainContext().fetch<AchievementBadge>({});
    } catch (const platform::PersistenceError&) {
        return {};
    }
}

// Both sets are built aside and compared first, so a signal means a real change.
void Achievements::reload()
{
    QSet<int> earned;
    QSet<int> unseen;
    for (const auto& badge : rows()) {
        earned.insert(int(badge->number()));
        if (!badge->isReviewed())
            unseen.insert(int(badge->number()));
    }
    if (earned != m_earned) {
        m_earned = earned;
        Q_EMIT earnedChanged();
    }
    if (unseen != m_unseen) {
        m_unseen = unseen;
        Q_EMIT unseenChanged();
    }
}

// Needs a container; both callers check for one. After false the pending changes are gone.
bool Achievements::save()
{
    platform::PersistentContext& context = m_container->mainContext();
    try {
        context.save();
        return true;
    } catch (const platform::PersistenceError&) {
        // Left pending, the records would be inserted again by the next save.
        context.rollback();
        return false;
    }
}

QCoro::Task<bool> Achievements::check(bool announcing)
{
    assert(platform::MainQueue::isMain());
    // Once the earned set is as large as the rule table there is nothing left to win, so the read
    // is spared.
    if (m_earned.size() >= qsizetype(Achievement::rules().size()) || !m_container)
        co_return false;

    // The object may be destroyed during the read. No member may be touched after the wait until
    // `alive` has been tested.
    QPointer<Achievements> alive(this);
    const std::optional<Tally> tally = co_await readInBackground(m_readTally, m_container->file());
    if (!alive || !tally)
        co_return false;

    // From here to the end nothing suspends: a check that overlaps this one
    // sees its badges in `earned`.
    QList<const Achievement::Rule*> met;
    // Tested against the earned set as it is after the wait. With a run of 7 days and badge 5
    // already earned, only rule 6 is added.
    for (const Achievement::Rule& rule : Achievement::rules()) {
        if (!m_earned.contains(rule.number) && rule.met(*tally))
            met.append(&rule);
    }
    if (met.isEmpty())
        co_return false;

    // One time is taken for the whole batch, so badges won together carry the same moment.
    const QDateTime now
        = QDateTime::fromMSecsSinceEpoch(platform::WallClock::shared().millisecondsSince1970(), Qt::UTC);
    platform::PersistentContext& context = m_container->mainContext();
    for (const Achievement::Rule* rule : met)
        context.insert(std::make_shared<AchievementBadge>(rule->number, now));
    const bool saved = save();
    // Reloads after a failed save too, so the sets match the context after its rollback.
    reload();
    if (!saved)
        co_return false;

    // Several badges may be won at once, but only the lowest number is celebrated, and only after
    // the save succeeded.
    if (announcing && celebrate)
        celebrate(*met.first());
    co_return true;
}

void Achievements::review()
{
    if (m_unseen.isEmpty() || !m_container)
        return;
    for (const auto& badge : rows()) {
        if (!badge->isReviewed())
            badge->setReviewed(true);
    }
    (void)save();
    // The save's result can be ignored because the unseen set is read afresh here, whether the
    // marks were kept or rolled back.
    reload();
}

} // namespace veltrin
