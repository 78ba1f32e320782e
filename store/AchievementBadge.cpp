/*
 * Keeps an earned achievement as a stored record: the entity lays out its three attributes, and
 * the accessors convert between Qt values and their stored forms.
 */
#include "store/AchievementBadge.hpp"

#include "platform/core/WallClock.hpp"

namespace veltrin {

using platform::AttributeType;

const platform::Entity& AchievementBadge::entity()
{
    // The order must match the Field enum (number 0, achievedAt 1, isReviewed 2), since the
    // accessors pick a value by that position.
    static const platform::Entity entity {
        QStringLiteral("AchievementBadge"),
        {
            { QStringLiteral("number"), AttributeType::integer, false, false, qint64(0) },
            { QStringLiteral("achievedAt"), AttributeType::date, false, false, {} },
            { QStringLiteral("isReviewed"), AttributeType::boolean, false, false, qint64(0) },
        },
    };
    return entity;
}

AchievementBadge::AchievementBadge()
    : PersistentRecord(entity())
{
    // The entity gives the date no default, so a new record takes the clock's time here.
    setAchievedAt(QDateTime::fromMSecsSinceEpoch(platform::WallClock::shared().millisecondsSince1970(), Qt::UTC));
}

AchievementBadge::AchievementBadge(qint64 number, const QDateTime& achievedAt)
    : AchievementBadge()
{
    setNumber(number);
    setAchievedAt(achievedAt);
}

qint64 AchievementBadge::number() const
{
    return platform::storedInteger(value(numberField));
}
QDateTime AchievementBadge::achievedAt() const
{
    return platform::storedDateValue(value(achievedAtField));
}
bool AchievementBadge::isReviewed() const
{
    // Booleans are stored as the integers 0 and 1; any non-zero value reads as true.
    return platform::storedInteger(value(isReviewedField)) != 0;
}

void AchievementBadge::setNumber(qint64 value)
{
    setValue(numberField, value);
}
void AchievementBadge::setAchievedAt(const QDateTime& value)
{
    setValue(achievedAtField, platform::storedValue(value));
}
void AchievementBadge::setReviewed(bool value)
{
    setValue(isReviewedField, qint64(value ? 1 : 0));
}

} // namespace veltrin
