#pragma once
// The achievement board as a Qt Quick item: hosts one AchievementBoardView,
// hands it the item's inputs on every change, its window, size, scale and
// appearance, and the pointer: hover, press, release, double click and the
// wheel (pixel deltas when the event has them, else the angle in lines of
// 10 points; a wheel the shelf cannot follow passes on to the page). Its
// implicit height is what the board needs at its width.
//
// `achievements` is a list of maps with the fields of Achievement (number,
// emoji, title, subtitle, isLocked, isNew); `layout` is "grid" or
// "showcase" (anything else reads as grid); `stickers` supplies the art
// drawn so far. `elements` lists the accessibility children (number, x, y,
// width, height, label, value, button) for invisible items laid over the
// cards or tiles; press(number) is a button's action. `replay` is emitted on
// a double click. Main thread only.

#include "achievements/AchievementBoardView.hpp"
#include "achievements/Stickers.hpp"
#include "platform/layers/LayerView.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <QColor>
#include <QPointer>
#include <QVariantList>

#include <memory>

namespace veltrin {

class AchievementBoard : public platform::LayerView {
    Q_OBJECT
    Q_PROPERTY(QVariantList achievements READ achievementList WRITE setAchievementList NOTIFY achievementsChanged)
    Q_PROPERTY(QString layout READ layoutName WRITE setLayoutName NOTIFY layoutChanged)
    Q_PROPERTY(veltrin::Stickers* stickers READ stickers WRITE setStickers NOTIFY stickersChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(bool reduceMotion READ reducesMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QVariantList elements READ elements NOTIFY elementsChanged)
public:
    // Follows the appearance of the engine that makes it.
    explicit AchievementBoard(QQuickItem* parent = nullptr);
    ~AchievementBoard() override;

    [[nodiscard]] static QVariantMap toMap(const Achievement& achievement);
    [[nodiscard]] static Achievement fromMap(const QVariantMap& map);

    [[nodiscard]] QVariantList achievementList() const;
    void setAchievementList(const QVariantList& list);
    void setAchievements(const QList<Achievement>& achievements);
    [[nodiscard]] QString layoutName() const;
    void setLayoutName(const QString& name);
    [[nodiscard]] Stickers* stickers() const { return m_stickers; }
    void setStickers(Stickers* stickers);
    [[nodiscard]] QColor accent() const { return m_accent; }
    void setAccent(const QColor& accent);
    [[nodiscard]] bool reducesMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);
    [[nodiscard]] QVariantList elements() const;

    Q_INVOKABLE void press(int number);

    [[nodiscard]] AchievementBoardView& view() const { return *m_view; }

Q_SIGNALS:
    void achievementsChanged();
    void layoutChanged();
    void stickersChanged();
    void accentChanged();
    void reduceMotionChanged();
    void elementsChanged();
    void replay(int number);

protected:
    void classBegin() override;
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void update();
    void fit();

    std::shared_ptr<AchievementBoardView> m_view;
    QList<Achievement> m_achievements;
    AchievementsLayout m_layout = AchievementsLayout::grid;
    QPointer<Stickers> m_stickers;
    QMetaObject::Connection m_drawn;
    QColor m_accent;
    platform::FollowedAppearance m_appearance;
    bool m_reduceMotion = false;
    bool m_complete = false;
};

} // namespace veltrin
