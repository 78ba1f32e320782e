#pragma once
// What the achievements section of the insights page shows and keeps: the
// board's list (the twelve rules in order, locked unless earned, new while
// in `fresh`), the unlocked count and its texts, the chosen layout (the
// "achievementsLayout" setting), the accent colour (the "accent" setting, in
// the current appearance), and the height hold that keeps the page from
// jumping while the board turns into the showcase.
//
// - `model` is the earned badges; `stickers` the art the board draws with;
//   `defaults` the settings the layout and the accent are read from and the
//   picked layout is stored in. All three are set by the section (from the
//   composition root's objects) and must outlive it. Until `defaults` is set
//   the layout and the accent are their defaults and a pick is not stored.
// - appear() (the section coming on screen): `fresh` becomes the unseen
//   badges and the model marks them seen. Badges that turn unseen later while
//   the section lives join `fresh` and are marked seen at once. They stay new
//   on the board until the next appear().
// - pick(): the same layout does nothing; a switch to the showcase with
//   motion allowed holds the section at its last measured height. A hold
//   ends 0.6 s after its last change on the continuous clock (a new hold
//   starts the wait again; an equal one does not), and the section then
//   eases to its natural height over 0.35 s (ease-in-ease-out, media time):
//   floorAt(t) is the minimum height at media time t, 0 without a hold.
// Main thread only.

#include "achievements/Achievement.hpp"
#include "achievements/Achievements.hpp"
#include "achievements/AchievementsLayout.hpp"
#include "achievements/Stickers.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>

#include <optional>

namespace veltrin {

class AchievementsSectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(veltrin::Achievements* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(veltrin::Stickers* stickers READ stickers WRITE setStickers NOTIFY stickersChanged)
    Q_PROPERTY(veltrin::platform::Defaults* defaults READ defaults WRITE setDefaults NOTIFY defaultsChanged)
    Q_PROPERTY(QVariantList achievements READ achievementList NOTIFY achievementsChanged)
    Q_PROPERTY(int unlocked READ unlocked NOTIFY achievementsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY achievementsChanged)
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY achievementsChanged)
    Q_PROPERTY(QString layout READ layoutName NOTIFY layoutChanged)
    Q_PROPERTY(bool reduceMotion MEMBER m_reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY darkChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY darkChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(bool holding READ isHolding NOTIFY heldChanged)
    Q_PROPERTY(bool easing READ isEasing NOTIFY easingChanged)
public:
    static constexpr double holdSeconds = 0.6;
    static constexpr double easeSeconds = 0.35;

    // As QML makes it: without settings until `defaults` is set, following
    // its engine's appearance.
    explicit AchievementsSectionState(QObject* parent = nullptr);
    AchievementsSectionState(platform::Defaults& defaults, platform::Appearance& appearance, QObject* parent = nullptr);
    ~AchievementsSectionState() override;

    [[nodiscard]] Achievements* model() const { return m_model; }
    void setModel(Achievements* model);
    [[nodiscard]] Stickers* stickers() const { return m_stickers; }
    void setStickers(Stickers* stickers);
    [[nodiscard]] platform::Defaults* defaults() const { return m_defaults; }
    void setDefaults(platform::Defaults* defaults);

    [[nodiscard]] QList<Achievement> achievements() const;
    [[nodiscard]] QVariantList achievementList() const;
    [[nodiscard]] int unlocked() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QString countLabel() const;
    [[nodiscard]] const QSet<int>& fresh() const { return m_fresh; }

    [[nodiscard]] AchievementsLayout layout() const { return m_layout; }
    [[nodiscard]] QString layoutName() const;
    [[nodiscard]] QColor accent() const;
    // The label colours of the appearance.
    [[nodiscard]] QColor primary() const;
    [[nodiscard]] QColor secondary() const;
    [[nodiscard]] double height() const { return m_height; }
    void setHeight(double height);
    [[nodiscard]] std::optional<double> held() const { return m_held; }
    [[nodiscard]] bool isHolding() const { return m_held.has_value(); }
    [[nodiscard]] bool isEasing() const { return m_ease.has_value(); }

    Q_INVOKABLE void appear();
    Q_INVOKABLE void pick(const QString& layout);
    void pick(AchievementsLayout layout);
    // The minimum height at media time t; ends the ease once it is over.
    Q_INVOKABLE double floorAt(double t);
    Q_INVOKABLE double floorNow();

    void classBegin() override { m_appearance.begin(); }
    void componentComplete() override { }

Q_SIGNALS:
    void modelChanged();
    void stickersChanged();
    void defaultsChanged();
    void achievementsChanged();
    void layoutChanged();
    void reduceMotionChanged();
    void darkChanged();
    void accentChanged();
    void heightChanged();
    void heldChanged();
    void easingChanged();

private:
    struct Ease {
        double from = 0;
        double start = 0; // media time
    };

    AchievementsSectionState(platform::Defaults* defaults, platform::Appearance* appearance, QObject* parent);

    void unseenChanged();
    // Follows the stored layout; the default without settings.
    void readLayout();
    void review();
    void setHeld(std::optional<double> held);
    void release();

    QPointer<platform::Defaults> m_defaults;
    QMetaObject::Connection m_settingChanged;
    QPointer<Achievements> m_model;
    QPointer<Stickers> m_stickers;
    QSet<int> m_fresh;
    bool m_appeared = false;
    AchievementsLayout m_layout = AchievementsLayout::grid;
    bool m_reduceMotion = false;
    platform::FollowedAppearance m_appearance;
    double m_height = 0;
    std::optional<double> m_held;
    std::optional<Ease> m_ease;
    platform::TaskHandle m_hold;
};

} // namespace veltrin
