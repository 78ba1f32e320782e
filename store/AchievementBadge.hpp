#pragma once
// One earned achievement; stored in the table ZACHIEVEMENTBADGE. A record of
// the persistence layer (see Sample.hpp for what that means).

#include "platform/persistence/PersistentRecord.hpp"

#include <QDateTime>

namespace veltrin {

class AchievementBadge final : public platform::PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(qint64 number READ number NOTIFY changed)
    Q_PROPERTY(QDateTime achievedAt READ achievedAt NOTIFY changed)
    Q_PROPERTY(bool isReviewed READ isReviewed NOTIFY changed)
public:
    // Number 0, earned now (the wall clock), not reviewed.
    AchievementBadge();
    AchievementBadge(qint64 number, const QDateTime& achievedAt);

    // Stored layout; never rename.
    [[nodiscard]] static const platform::Entity& entity();
    enum Field : qsizetype { numberField, achievedAtField, isReviewedField };

    [[nodiscard]] qint64 number() const; // the achievement rule that was met
    [[nodiscard]] QDateTime achievedAt() const;
    [[nodiscard]] bool isReviewed() const; // the user has seen the badge

    void setNumber(qint64 value);
    void setAchievedAt(const QDateTime& value);
    void setReviewed(bool value);
};

} // namespace veltrin
