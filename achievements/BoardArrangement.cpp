// The board's arrangement: cards, tiles and the preview laid out for the
// current layout, the resting and presented achievements, pinning, and the
// stickers' flight between layouts.

#include "achievements/AchievementBoardView.hpp"

#include "achievements/Later.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/layers/LayerGeometry.hpp"
#include "platform/layers/MediaClock.hpp"
#include "platform/ui/NamedColors.hpp"
#include "ui/LayerChanges.hpp"
#include "ui/LayerHelpers.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

namespace veltrin {

// Lays out the current layout only; the other one is hidden and keeps its layers for the next
// switch. Outside a window or without a width it does nothing, so it has to run again once both
// are there.
void AchievementBoardView::arrange(bool animated)
{
    if (!m_inWindow || m_size.width() <= 0)
        return;
    // An existing palette is kept as it is. A change of appearance, accent or scale therefore
    // shows only after `m_palette` has been emptied.
    if (!m_palette)
        m_palette.emplace(
            m_dark, m_accent.isValid() ? m_accent : platform::namedColor(platform::NamedColor::blue, m_dark), m_scale);
    const Palette& palette = *m_palette;
    const BoardGeometry g = geometry();
    const bool grid = m_layout == AchievementsLayout::grid;
    changeLayers([&] {
        for (const auto& layer : { m_grid, m_showcase, m_flights })
            layer->setFrame(m_root->bounds());
        m_grid->setHidden(!grid);
        m_showcase->setHidden(grid);
        if (grid) {
            for (int i = 0; i < m_achievements.size(); ++i) {
                const Achievement& a = m_achievements[i];
                std::shared_ptr<CardLayers>& card = m_cards[a.number];
                // Cards are made on first need and found again by achievement number, so a changed
                // list order moves a card instead of rebuilding it.
                if (!card) {
                    card = CardLayers::make(CardStyle::regular, a.number);
                    m_grid->addSublayer(card->rig.root());
                }
                card->show(a, g.card(i), artOf(a), palette, animated);
            }
        } else {
            const QRectF shelf = g.shelf();
            m_shelf.place(shelf, palette);
            m_shelfClip->setFrame(shelf);
            const double content = g.shelfContent();
            // Keeps the scroll within the content after a size change. If the content is 80 taller
            // than the board, a scroll of 120 falls to 80; content that fits gives 0.
            m_scroll = std::min(m_scroll, std::max(content - BoardGeometry::height, 0.0));
            // Scrolling moves the content layer up by a negative y inside the clipping shelf.
            m_shelfContent->setFrame({ 0, -m_scroll, shelf.width(), content });
            const std::optional<Achievement> rest = resting();
            for (int i = 0; i < m_achievements.size(); ++i) {
                const Achievement& a = m_achievements[i];
                std::unique_ptr<Tile>& tile = m_tiles[a.number];
                if (!tile) {
                    tile = std::make_unique<Tile>();
                    m_shelfContent->addSublayer(tile->root);
                }
                tile->show(a, g.tile(i).topLeft(), artOf(a), palette, rest && rest->number == a.number);
            }
            // The selected tile's dashed outline takes the accent.
            markTiles();
            // The preview is never cross-faded here; `animated` is passed as `unlocking`, which
            // takes effect only if the preview already shows this achievement.
            present(presented(), false, animated);
        }
    });
    refreshAccessibility();
}

// Picks what the showcase shows when nothing is peeked at: the pinned achievement, else the last
// new one, else the last unlocked one, else the first. With 2 and 5 unlocked it is 5, but if only
// 2 is new it is 2. A pinned number that is no longer in the list is passed over; an empty list
// gives nothing.
std::optional<Achievement> AchievementBoardView::resting() const
{
    if (m_pinned) {
        if (const Achievement* pinned = find(*m_pinned))
            return *pinned;
    }
    const auto last = [&](auto&& test) -> std::optional<Achievement> {
        const auto found = std::find_if(m_achievements.crbegin(), m_achievements.crend(), test);
        return found == m_achievements.crend() ? std::nullopt : std::optional(*found);
    };
    if (auto fresh = last([](const Achievement& a) { return a.isNew; }))
        return fresh;
    if (auto unlocked = last([](const Achievement& a) { return !a.isLocked; }))
        return unlocked;
    if (!m_achievements.isEmpty())
        return m_achievements.first();
    return std::nullopt;
}

// A peek outranks the pin and the resting choice, but only while its number is in the list.
std::optional<Achievement> AchievementBoardView::presented() const
{
    if (m_peeked) {
        if (const Achievement* peeked = find(*m_peeked))
            return *peeked;
    }
    return resting();
}

void AchievementBoardView::present(const std::optional<Achievement>& achievement, bool animated, bool unlocking)
{
    if (!achievement || !m_palette)
        return;
    const QRectF rect = geometry().preview();
    // The same achievement updates the card in place, which lets it play its unlocking; a
    // different one gets a new card below.
    if (m_preview && m_preview->number == achievement->number) {
        m_preview->show(*achievement, rect, artOf(*achievement), *m_palette, unlocking);
        return;
    }
    const std::shared_ptr<CardLayers> card = CardLayers::make(CardStyle::large, achievement->number);
    changeLayers([&] { m_showcase->addSublayer(card->rig.root()); });
    // A new card has shown no earlier state, so it never plays an unlocking.
    card->show(*achievement, rect, artOf(*achievement), *m_palette, false);
    if (const std::shared_ptr<CardLayers> old = std::exchange(m_preview, card)) {
        if (animated) {
            fade(*old->rig.root(), std::nullopt, 0, peekFade, 0, QStringLiteral("easeOut"));
            fade(*card->rig.root(), 0.0, 1, peekFade, 0, QStringLiteral("easeOut"));
            // The closure shares ownership of the old card, since `m_preview` already points to
            // the new one and the old must last through its fade.
            later(peekFade, [old] { old->rig.root()->removeFromSuperlayer(); });
        } else {
            changeLayers([&] { old->rig.root()->removeFromSuperlayer(); });
        }
    }
}

// Marks the resting tile, not a peeked one. It needs a palette: arrange() builds one first, and
// pin() returns without one.
void AchievementBoardView::markTiles()
{
    const std::optional<Achievement> rest = resting();
    changeLayers([&] {
        for (const Achievement& a : m_achievements) {
            const auto tile = m_tiles.find(a.number);
            // Tiles exist only once the showcase has been laid out with their achievement.
            if (tile == m_tiles.end())
                continue;
            const bool selected = rest && rest->number == a.number;
            // The ring is for a selected unlocked tile; a selected locked one is marked by its
            // dashed outline alone.
            tile->second->ring->setHidden(!(selected && !tile->second->isLocked()));
            tile->second->dashed->setStrokeColor(selected ? m_palette->accent : m_palette->tertiary);
        }
    });
}

void AchievementBoardView::pin(int number)
{
    // Kept even without a palette, so the next arrange() honours it.
    m_pinned = number;
    if (!m_palette)
        return;
    markTiles();
    present(presented(), !m_reduceMotion, false);
}

// Maps each unlocked achievement's visible sticker by number and by whether it sits in the
// preview. In the showcase the previewed achievement appears twice, as {5, false} for its tile and
// {5, true} for the preview; the grid has {5, false} only. The pointers lead into cards and tiles
// owned elsewhere, so use them at once and do not keep them.
std::map<AchievementBoardView::Flight, Sticker*> AchievementBoardView::stickers() const
{
    std::map<Flight, Sticker*> shown;
    const bool grid = m_layout == AchievementsLayout::grid;
    for (const Achievement& a : m_achievements) {
        if (a.isLocked)
            continue;
        if (grid) {
            if (const auto card = m_cards.find(a.number); card != m_cards.end())
                shown[{ a.number, false }] = &card->second->sticker;
        } else if (const auto tile = m_tiles.find(a.number); tile != m_tiles.end()) {
            shown[{ a.number, false }] = &tile->second->sticker;
        }
    }
    if (!grid && m_preview && m_preview->achievement() && !m_preview->achievement()->isLocked)
        shown[{ m_preview->number, true }] = &m_preview->sticker;
    return shown;
}

namespace {

QPointF centreInRoot(const Sticker& sticker, double t)
{
    return platform::layergeometry::mapToTop(*sticker.root, sticker.root->bounds().center(), t);
}

} // namespace

// Records where the stickers are and how large, for fly(). It follows `m_layout`, so it must be
// called before the layout switches. One time serves for all, so the positions belong to the same
// moment.
std::map<AchievementBoardView::Flight, AchievementBoardView::Spot> AchievementBoardView::spots() const
{
    const double now = platform::MediaClock::shared().now();
    std::map<Flight, Spot> spots;
    for (const auto& [flight, sticker] : stickers())
        spots[flight] = { centreInRoot(*sticker, now), sticker->size };
    return spots;
}

// Flies copies of the stickers from their old spots to their new places. Call it after the new
// layout has been arranged, because the targets are measured from the layers as they stand.
void AchievementBoardView::fly(const std::map<Flight, Spot>& old)
{
    // An earlier landing would otherwise wake during this flight and remove its copies.
    m_landing.cancel();
    fade(
        m_layout == AchievementsLayout::grid ? *m_grid : *m_showcase, 0.0, 1, layoutFade, 0, QStringLiteral("easeOut"));
    const std::map<Flight, Sticker*> arrived = stickers();
    const double now = platform::MediaClock::shared().now();
    changeLayers([&] {
        while (!m_flights->sublayers().empty())
            m_flights->sublayers().back()->removeFromSuperlayer();
        for (const auto& [flight, sticker] : arrived) {
            auto source = old.find(flight);
            // Without a spot of the same kind the other kind serves. From the grid, tile {5,
            // false} and preview {5, true} both start at the one card.
            if (source == old.end())
                source = old.find({ flight.number, !flight.preview });
            // A sticker with no start or no art gets no copy and simply appears with the layout's
            // fade.
            if (source == old.end() || !sticker->art)
                continue;
            Sticker copy(sticker->size, sticker->turn, false);
            copy.show(sticker->art);
            const QPointF centre = centreInRoot(*sticker, now);
            copy.root->setPosition(centre);
            sharpen(*copy.root, m_palette ? m_palette->scale : 2);
            m_flights->addSublayer(copy.root);

            platform::SpringAnimation move;
            move.keyPath = QStringLiteral("position");
            move.from = source->second.centre;
            move.to = centre;
            platform::SpringAnimation grow;
            grow.keyPath = QStringLiteral("transform.scale");
            // The copy has its final size from the start and is only scaled: from a 60 wide source
            // to a 120 wide sticker it begins at 0.5.
            grow.from = source->second.size / sticker->size;
            grow.to = 1.0;
            for (platform::SpringAnimation* spring : { &move, &grow }) {
                spring->spring.stiffness = flightStiffness;
                spring->spring.damping = flightDamping;
                // Lets each spring run until it settles, as its length follows from stiffness and
                // damping.
                spring->duration = spring->settlingDuration();
                copy.root->addAnimation(*spring, spring->keyPath);
            }
            // Hidden while its copy flies, or the sticker would be seen twice.
            sticker->root->setHidden(true);
        }
    });

    // Takes in every arrived sticker, also those without a copy, since a cancelled earlier flight
    // may have left one hidden. Sharing the roots keeps them valid if their card is replaced
    // meanwhile.
    std::vector<std::shared_ptr<platform::Layer>> landed;
    for (const auto& [flight, sticker] : arrived)
        landed.push_back(sticker->root);
    m_landing = platform::spawn(
        [weak = weak_from_this(), landed = std::move(landed)](std::stop_token token) -> QCoro::Task<> {
            try {
                co_await platform::ContinuousClock::shared().sleep(
                    std::chrono::duration_cast<platform::ContinuousClock::Duration>(
                        std::chrono::duration<double>(landingDelay)),
                    token);
            } catch (const std::exception&) {
                // A cancelled sleep ends early; the check below sees it.
            }
            // Locked only after the sleep, so a waiting landing does not keep the view alive.
            const std::shared_ptr<AchievementBoardView> view = weak.lock();
            if (token.stop_requested() || !view)
                co_return;
            // Removes the copies and shows the real stickers in one layer change, so that neither
            // a gap nor a double is seen.
            changeLayers([&] {
                while (!view->m_flights->sublayers().empty())
                    view->m_flights->sublayers().back()->removeFromSuperlayer();
                for (const auto& root : landed)
                    root->setHidden(false);
            });
        });
}

} // namespace veltrin
