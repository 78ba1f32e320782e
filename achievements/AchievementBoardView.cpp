/*
 * Draws the board and answers the pointer. Changed inputs enter through show() or the set… hooks,
 * which store them, drop the palette if it depends on them, and call arrange(). Pointer input goes
 * through target(), the single hit test: point() uses it for hover and peeking, press() and
 * release() for clicks, and tilt() works later from the target and position that point() stored.
 * The scroll offset is shared by target(), wheel() and refreshAccessibility(), which have to apply
 * it in the same way.
 */
#include "achievements/AchievementBoardView.hpp"

#include "ui/LayerChanges.hpp"
#include "ui/Lean.hpp"

#include <algorithm>

namespace veltrin {

// std::make_shared needs a public constructor; the private tag type keeps others from using it.
// Shared ownership is required because point() calls weak_from_this().
std::shared_ptr<AchievementBoardView> AchievementBoardView::make()
{
    return std::make_shared<AchievementBoardView>(Private {});
}

AchievementBoardView::AchievementBoardView(Private)
    : m_root(platform::Layer::make())
    , m_grid(platform::Layer::make())
    , m_showcase(platform::Layer::make())
    , m_flights(platform::Layer::make())
    , m_shelfClip(platform::Layer::make())
    , m_shelfContent(platform::Layer::make())
{
    changeLayers([&] {
        m_shelfClip->setMasksToBounds(true);
        m_shelfClip->addSublayer(m_shelfContent);
        m_showcase->addSublayer(m_shelf.base());
        m_showcase->addSublayer(m_shelf.wash());
        m_showcase->addSublayer(m_shelfClip);
        for (const auto& layer : { m_grid, m_showcase, m_flights }) {
            layer->setAnchorPoint({ 0, 0 });
            m_root->addSublayer(layer);
        }
        m_root->setAnchorPoint({ 0, 0 });
    });
}

AchievementBoardView::~AchievementBoardView()
{
    m_landing.cancel();
}

BoardGeometry AchievementBoardView::geometry() const
{
    return { m_size.width(), int(m_achievements.size()) };
}

// The pointer leads into m_achievements and holds only until that list changes. tilt() also
// subtracts the start of the list from it to get the index.
const Achievement* AchievementBoardView::find(int number) const
{
    const auto found = std::find_if(m_achievements.cbegin(), m_achievements.cend(),
        [number](const Achievement& achievement) { return achievement.number == number; });
    return found == m_achievements.cend() ? nullptr : &*found;
}

AchievementBoardView::Art AchievementBoardView::artOf(const Achievement& achievement) const
{
    // An emoji whose art is not drawn yet gives a null pointer.
    return m_art.value(achievement.emoji);
}

void AchievementBoardView::show(const QList<Achievement>& achievements, AchievementsLayout layout, const ArtMap& art,
    const QColor& accent, bool reduceMotion)
{
    if (achievements == m_achievements && layout == m_layout && art.size() == m_art.size() && accent == m_accent
        && reduceMotion == m_reduceMotion)
        return;
    // Has to be worked out before the list is replaced: it is the old list being empty that marks
    // the first show, which does not animate.
    const bool animated = m_inWindow && !m_achievements.isEmpty() && !reduceMotion;
    if (accent != m_accent)
        m_palette.reset();
    m_achievements = achievements;
    m_art = art;
    m_accent = accent;
    m_reduceMotion = reduceMotion;
    if (layout == m_layout) {
        arrange(animated);
        return;
    }
    // The old positions must be read while m_layout still names the old layout. The new layout is
    // then arranged at once without animation, and the flight starts from the saved spots.
    const std::map<Flight, Spot> old = spots();
    m_layout = layout;
    arrange(false);
    if (animated)
        fly(old);
}

// Unlike the other hooks this has no check for an equal value, so entering a window always
// arranges, even at the same scale.
void AchievementBoardView::setWindow(bool inWindow, double scale)
{
    m_inWindow = inWindow;
    m_scale = scale;
    m_palette.reset();
    arrange(false);
}

void AchievementBoardView::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    m_palette.reset();
    arrange(false);
}

void AchievementBoardView::setScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    m_palette.reset();
    arrange(false);
}

void AchievementBoardView::setSize(QSizeF size)
{
    const double oldWidth = m_size.width();
    m_size = size;
    changeLayers([&] { m_root->setFrame({ QPointF(0, 0), size }); });
    // The geometry is built from the width and the number of achievements, so a new height needs
    // only the root's frame.
    if (size.width() != oldWidth)
        arrange(false);
}

// Gaps between cards or tiles give no target. The shelf's own rectangle is tested before its
// tiles, because a tile scrolled out of view still has a frame in the content.
std::optional<AchievementBoardView::Target> AchievementBoardView::target(std::optional<QPointF> point) const
{
    if (!point)
        return std::nullopt;
    const BoardGeometry g = geometry();
    if (m_layout == AchievementsLayout::grid) {
        for (int i = 0; i < m_achievements.size(); ++i) {
            if (g.card(i).contains(*point))
                return Target { Target::Kind::card, m_achievements[i].number };
        }
        return std::nullopt;
    }
    if (g.preview().contains(*point))
        return Target { Target::Kind::preview, 0 };
    const QRectF shelf = g.shelf();
    if (!shelf.contains(*point))
        return std::nullopt;
    // Moves the point into the scrolled content: 30 points below the shelf's top with a scroll of
    // 100 is y 130 there.
    const QPointF inContent = *point - shelf.topLeft() + QPointF(0, m_scroll);
    for (int i = 0; i < m_achievements.size(); ++i) {
        if (g.tile(i).contains(inContent))
            return Target { Target::Kind::tile, m_achievements[i].number };
    }
    return std::nullopt;
}

// Lookups may find nothing, as the target was stored at an earlier pointer move.
void AchievementBoardView::leave(const Target& old)
{
    switch (old.kind) {
    case Target::Kind::card:
        if (const auto card = m_cards.find(old.number); card != m_cards.end())
            card->second->lean(Lean {});
        break;
    case Target::Kind::tile:
        if (const auto tile = m_tiles.find(old.number); tile != m_tiles.end())
            tile->second->hover(false, !m_reduceMotion);
        break;
    case Target::Kind::preview:
        if (m_preview)
            m_preview->lean(Lean {});
        break;
    }
}

void AchievementBoardView::point(std::optional<QPointF> point)
{
    m_pointer = point;
    const std::optional<Target> next = target(point);
    if (next != m_target) {
        if (m_target)
            leave(*m_target);
        m_target = next;
        if (next && next->kind == Target::Kind::tile) {
            if (const auto tile = m_tiles.find(next->number); tile != m_tiles.end())
                tile->second->hover(true, !m_reduceMotion);
            if (m_peeked != next->number) {
                m_peeked = next->number;
                present(presented(), !m_reduceMotion, false);
            }
        } else if (!next || next->kind == Target::Kind::card) {
            if (m_peeked) {
                m_peeked.reset();
                present(presented(), !m_reduceMotion, false);
            }
        }
    }
    // Made on first use, because weak_from_this() is still empty in the constructor. The capture
    // is weak since the view owns the Retarget, and a shared one would keep the view alive for
    // good.
    if (!m_retarget) {
        m_retarget = std::make_unique<Retarget>([weak = weak_from_this()] {
            if (const auto view = weak.lock())
                view->tilt();
        });
    }
    // Asked on every move, even over the same target, because the lean depends on where in the
    // card the pointer is.
    m_retarget->ask();
}

// Runs after point() has returned, so it checks the state again. A tile leaves `card` null and
// ends there; a locked card, or one without area, gets the resting lean.
void AchievementBoardView::tilt()
{
    if (!m_pointer || m_reduceMotion || !m_target)
        return;
    std::shared_ptr<CardLayers> card;
    QRectF rect;
    if (m_target->kind == Target::Kind::preview) {
        card = m_preview;
        rect = geometry().preview();
    } else if (m_target->kind == Target::Kind::card) {
        const auto found = m_cards.find(m_target->number);
        const Achievement* achievement = find(m_target->number);
        if (found == m_cards.end() || !achievement)
            return;
        card = found->second;
        // The distance from the start of the list is the card's index: the third achievement gives
        // 2.
        rect = geometry().card(int(achievement - m_achievements.constData()));
    }
    if (!card)
        return;
    const bool unlocked = card->achievement() && !card->achievement()->isLocked;
    const Lean lean = unlocked && rect.width() > 0 && rect.height() > 0
        ? Lean::at(*m_pointer - rect.topLeft(), rect.size())
        : Lean {};
    card->lean(lean);
}

void AchievementBoardView::press(QPointF point, int clicks)
{
    m_pressed = target(point);
    if (clicks != 2 || !m_pressed || !replay)
        return;
    // A preview target carries number 0, so the number is taken from the card on show.
    if (m_pressed->kind != Target::Kind::preview)
        replay(m_pressed->number);
    else if (m_preview)
        replay(m_preview->number);
}

// A click counts only when press and release hit the same tile; sliding off before letting go pins
// nothing. The stored press is cleared either way.
void AchievementBoardView::release(QPointF point)
{
    const std::optional<Target> pressed = std::exchange(m_pressed, std::nullopt);
    if (pressed && pressed->kind == Target::Kind::tile && target(point) == pressed)
        pin(pressed->number);
}

// The limit is how far the content exceeds the visible height; at 0 or below nothing scrolls. With
// a limit of 80 and a scroll of 70, a delta of -2 lines asks for 90 and stops at 80. The next one
// changes nothing and answers false, so the page can take it.
bool AchievementBoardView::wheel(QPointF point, double delta, bool precise)
{
    const BoardGeometry g = geometry();
    const double limit = g.shelfContent() - BoardGeometry::height;
    double next = m_scroll;
    if (m_layout == AchievementsLayout::showcase && limit > 0 && g.shelf().contains(point))
        next = std::min(std::max(m_scroll - delta * (precise ? 1 : 10), 0.0), limit);
    if (next == m_scroll)
        return false;
    m_scroll = next;
    changeLayers([&] {
        QRectF frame = m_shelfContent->frame();
        frame.moveTop(-m_scroll);
        m_shelfContent->setFrame(frame);
    });
    // Element frames include the scroll, so they are rebuilt. The pointer is then tested again, as
    // another tile may have moved under it; `this->` is needed because the parameter hides the
    // method.
    refreshAccessibility();
    this->point(point);
    return true;
}

void AchievementBoardView::refreshAccessibility()
{
    const BoardGeometry g = geometry();
    const bool grid = m_layout == AchievementsLayout::grid;
    std::vector<Element> elements;
    elements.reserve(size_t(m_achievements.size()));
    for (int i = 0; i < m_achievements.size(); ++i) {
        const Achievement& a = m_achievements[i];
        Element element;
        element.number = a.number;
        element.button = !grid;
        // A locked achievement does not give away its title. The subtitle is read out only in the
        // grid.
        element.label = a.isLocked ? QStringLiteral("Locked achievement")
            : grid                 ? a.title + QStringLiteral(". ") + a.subtitle
                                   : a.title;
        element.value = a.isNew ? QStringLiteral("New") : QString();
        // The reverse of the shift in target(): content y 130 with a scroll of 100 lies 30 points
        // below the shelf's top.
        element.frame = grid ? g.card(i) : g.tile(i).translated(g.shelf().topLeft() - QPointF(0, m_scroll));
        elements.push_back(std::move(element));
    }
    // Replaced before the callback, which may read elements() at once.
    m_elements = std::move(elements);
    if (elementsChanged)
        elementsChanged();
}

} // namespace veltrin
