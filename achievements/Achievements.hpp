#pragma once
// The earned badges: which rules the user has met (`earned`) and which of
// those badges are not yet seen (`unseen`), kept as AchievementBadge records
// in the store. After each take check() judges the rules on the lifetime
// tally, stores a badge for every newly met rule and hands the first new one
// to `celebrate`.
//
// - Main thread only; made once by the composition root and kept for the run.
//   The tally is read on a background thread through the function given at
//   construction (the store file, the silent mode text "Video", a stop token
//   that never stops); a read that throws counts as no tally.
// - After the read, the rule walk, the inserts, the save and the reload run
//   on the main thread without a suspension between them, so two overlapping
//   checks never store a badge twice.
// - Failures are silent and leave the state as it was: no store, a failed
//   read or a failed fetch find nothing; a failed save is rolled back in the
//   main context, celebrates nothing and answers false, so the badges are
//   found again, once, by the next check.
// - `earned` and `unseen` notify only when their set changes.

#include "achievements/Achievement.hpp"
#include "core/Source.hpp"
#include "insights/Tally.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace veltrin {

class AchievementBadge;

namespace platform {
class PersistentContainer;
}

class Achievements final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSet<int> earned READ earned NOTIFY earnedChanged)
    Q_PROPERTY(QSet<int> unseen READ unseen NOTIFY unseenChanged)
public:
    // The lifetime tally of the store file, its takes whose mode is `silent`
    // counting as silent; may throw. Runs on a background thread.
    using ReadTally
        = std::function<std::optional<Tally>(const QString& storeFile, const QString& silent, std::stop_token token)>;

    // The mode text of a silent take, the raw value of Source.video.
    static inline const QString silent = source::rawValues.rawValue(Source::video);

    // `container` is the store's (null when it failed to open). Reads the
    // stored badges at once.
    Achievements(
        std::shared_ptr<platform::PersistentContainer> container, ReadTally readTally, QObject* parent = nullptr);
    ~Achievements() override;

    [[nodiscard]] const QSet<int>& earned() const { return m_earned; }
    [[nodiscard]] const QSet<int>& unseen() const { return m_unseen; }

    // Told the first rule a check met, when it announces; main thread. Not observed.
    std::function<void(const Achievement::Rule&)> celebrate;

    // Whether at least one new badge was stored. An object destroyed while
    // the tally is read answers false.
    [[nodiscard]] QCoro::Task<bool> check(bool announcing = true);
    // Marks every stored badge as seen.
    void review();

Q_SIGNALS:
    void earnedChanged();
    void unseenChanged();

private:
    [[nodiscard]] QList<std::shared_ptr<AchievementBadge>> rows() const;
    void reload();
    // Saves the main context; on failure rolls it back and answers false.
    [[nodiscard]] bool save();

    std::shared_ptr<platform::PersistentContainer> m_container;
    ReadTally m_readTally;
    QSet<int> m_earned;
    QSet<int> m_unseen;
};

} // namespace veltrin
