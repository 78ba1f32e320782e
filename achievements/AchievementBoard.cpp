/*
 * Adapts the layer-drawn board to Qt Quick. Property setters store their value, then go through
 * update(), which hands the complete set of inputs to the view's show(); list and layout changes
 * also pass through fit(), which sets the implicit size. Window, size, scale and pointer events
 * are forwarded to the view, and its two callbacks come back as signals. Nothing is shown until
 * componentComplete(), so the initial property values arrive together.
 */
#include "achievements/AchievementBoard.hpp"

#include "achievements/Stickers.hpp"

#include <QQuickWindow>

namespace veltrin {

// The view is declared before m_appearance, so it already exists when the appearance callback is
// made with it.
AchievementBoard::AchievementBoard(QQuickItem* parent)
    : LayerView(parent)
    , m_view(AchievementBoardView::make())
    , m_appearance(*this, nullptr, [this] { m_view->setDark(m_appearance.isDark()); })
{
    setRoot(m_view->root());
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    m_view->replay = [this](int number) { emit replay(number); };
    m_view->elementsChanged = [this] { emit elementsChanged(); };
    fit();
}

// The view is shared, and its delayed work can hold it for a moment longer than this item lives.
// Both callbacks capture a bare `this`, so they are cleared first.
AchievementBoard::~AchievementBoard()
{
    m_view->replay = nullptr;
    m_view->elementsChanged = nullptr;
}

QVariantMap AchievementBoard::toMap(const Achievement& a)
{
    return { { QStringLiteral("number"), a.number }, { QStringLiteral("emoji"), a.emoji },
        { QStringLiteral("title"), a.title }, { QStringLiteral("subtitle"), a.subtitle },
        { QStringLiteral("isLocked"), a.isLocked }, { QStringLiteral("isNew"), a.isNew } };
}

// Reads the keys that toMap() writes, so the two must change together. Missing keys give number 0,
// empty texts and not new, but locked: an incomplete map never shows as earned.
Achievement AchievementBoard::fromMap(const QVariantMap& map)
{
    return Achievement(map.value(QStringLiteral("number")).toInt(), map.value(QStringLiteral("emoji")).toString(),
        map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("subtitle")).toString(),
        map.value(QStringLiteral("isLocked"), true).toBool(), map.value(QStringLiteral("isNew")).toBool());
}

QVariantList AchievementBoard::achievementList() const
{
    QVariantList list;
    for (const Achievement& a : m_achievements)
        list.append(toMap(a));
    return list;
}

void AchievementBoard::setAchievementList(const QVariantList& list)
{
    QList<Achievement> achievements;
    for (const QVariant& item : list)
        achievements.append(fromMap(item.toMap()));
    setAchievements(achievements);
}

// The signal goes out last, so a handler already sees the new list and the new implicit size.
void AchievementBoard::setAchievements(const QList<Achievement>& achievements)
{
    if (achievements == m_achievements)
        return;
    m_achievements = achievements;
    fit();
    update();
    emit achievementsChanged();
}

QString AchievementBoard::layoutName() const
{
    return achievementsLayout::rawValues.rawValue(m_layout);
}

// An unknown name reads as grid, so setting one while the grid is shown changes nothing and emits
// nothing.
void AchievementBoard::setLayoutName(const QString& name)
{
    const AchievementsLayout layout = achievementsLayout::from(name);
    if (layout == m_layout)
        return;
    m_layout = layout;
    fit();
    update();
    emit layoutChanged();
}

void AchievementBoard::setStickers(Stickers* stickers)
{
    if (stickers == m_stickers)
        return;
    // Only the current supplier may trigger redraws. On the first call the connection is still
    // empty and disconnecting it does nothing.
    disconnect(m_drawn);
    m_stickers = stickers;
    if (stickers)
        m_drawn = connect(stickers, &Stickers::drawnChanged, this, &AchievementBoard::update);
    update();
    emit stickersChanged();
}

void AchievementBoard::setAccent(const QColor& accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
    emit accentChanged();
}

void AchievementBoard::setReduceMotion(bool on)
{
    if (on == m_reduceMotion)
        return;
    m_reduceMotion = on;
    update();
    emit reduceMotionChanged();
}

QVariantList AchievementBoard::elements() const
{
    QVariantList list;
    for (const AchievementBoardView::Element& e : m_view->elements()) {
        list.append(QVariantMap { { QStringLiteral("number"), e.number }, { QStringLiteral("x"), e.frame.x() },
            { QStringLiteral("y"), e.frame.y() }, { QStringLiteral("width"), e.frame.width() },
            { QStringLiteral("height"), e.frame.height() }, { QStringLiteral("label"), e.label },
            { QStringLiteral("value"), e.value }, { QStringLiteral("button"), e.button } });
    }
    return list;
}

void AchievementBoard::press(int number)
{
    m_view->pin(number);
}

// Hides the base item's own update(); the drawnChanged connection above also means this one.
// Calling it too often is cheap, as show() returns early when its inputs are the same. Without
// stickers, or once they have been destroyed and the QPointer is null, the art map is empty.
void AchievementBoard::update()
{
    if (!m_complete)
        return;
    m_view->show(m_achievements, m_layout, m_stickers ? m_stickers->drawn() : AchievementBoardView::ArtMap {}, m_accent,
        m_reduceMotion);
}

// A width of 0 means not laid out yet and is passed as no proposal. The height set here may come
// back through geometryChange(), which calls fit() again only when the width differs, so a change
// of height alone cannot loop.
void AchievementBoard::fit()
{
    const std::optional<double> proposal = width() > 0 ? std::optional(width()) : std::nullopt;
    const QSizeF size = BoardGeometry::fitting(proposal, width(), int(m_achievements.size()), m_layout);
    setImplicitSize(size.width(), size.height());
}

void AchievementBoard::classBegin()
{
    LayerView::classBegin();
    m_appearance.begin();
}

void AchievementBoard::componentComplete()
{
    LayerView::componentComplete();
    // Must be set before update(), which otherwise returns at once.
    m_complete = true;
    update();
}

void AchievementBoard::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    LayerView::geometryChange(newGeometry, oldGeometry);
    // A mere move ends here, since the view works in its own coordinates.
    if (newGeometry.size() == oldGeometry.size())
        return;
    m_view->setSize(newGeometry.size());
    if (newGeometry.width() != oldGeometry.width())
        fit();
}

void AchievementBoard::itemChange(ItemChange change, const ItemChangeData& data)
{
    LayerView::itemChange(change, data);
    // Without a window the 2.0 only fills the scale argument; the real ratio is passed on entering
    // one.
    if (change == ItemSceneChange)
        m_view->setWindow(data.window != nullptr, data.window ? data.window->effectiveDevicePixelRatio() : 2.0);
    else if (change == ItemDevicePixelRatioHasChanged && window())
        m_view->setScale(window()->effectiveDevicePixelRatio());
}

void AchievementBoard::hoverEnterEvent(QHoverEvent* event)
{
    m_view->point(event->position());
}

void AchievementBoard::hoverMoveEvent(QHoverEvent* event)
{
    m_view->point(event->position());
}

void AchievementBoard::hoverLeaveEvent(QHoverEvent*)
{
    // No point means no target, which ends a peek and lets the card lean back.
    m_view->point(std::nullopt);
}

void AchievementBoard::mousePressEvent(QMouseEvent* event)
{
    m_view->press(event->position(), 1);
}

void AchievementBoard::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_view->press(event->position(), 2);
}

void AchievementBoard::mouseReleaseEvent(QMouseEvent* event)
{
    m_view->release(event->position());
}

void AchievementBoard::wheelEvent(QWheelEvent* event)
{
    const bool precise = !event->pixelDelta().isNull();
    // Angles come in 120 units a notch, so 240 becomes 2 lines, which the view turns into 20
    // points. Pixel deltas are used as they are.
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    if (!m_view->wheel(event->position(), delta, precise))
        event->ignore();
}

} // namespace veltrin
