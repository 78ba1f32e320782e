#pragma once
// The achievement board as a layer tree: the grid of cards, or the showcase
// (a scrolling shelf of tiles beside one large preview card), with the
// pointer, clicks, the wheel and the accessibility children, and a flight of
// stickers between the layouts. AchievementBoard hosts it in Qt Quick;
// everything here is layers, so it runs without a window.
//
// Tree: root (the host's layer): grid, showcase, flights, each with the
// root's bounds. showcase: the shelf's base and wash, shelfClip (clipping)
// holding shelfContent (the tiles, moved up by the scroll), then the preview
// card. flights: the sticker copies during a layout change.
//
// Which achievement rests on the preview: the pinned tile's, else the last
// new one, else the last unlocked one, else the first. The pointer over a
// tile peeks at it (the preview cross-fades to it in 0.24 s); leaving the
// tiles returns to the resting one. A click on a tile pins it for the life
// of the view.
//
// Contract
// - Main thread only. Made by make(); the delayed work (a flight's landing,
//   an old preview's removal, the tilt) holds it weakly.
// - show() does nothing when nothing changed; the art map counts by its
//   number of entries only. It animates (unlocks, a layout flight) only in a
//   window, with achievements shown before, and with motion allowed.
// - Nothing is arranged outside a window or at width 0; the next hook does.
// - Cards and tiles are made on first need and kept for the view's life.

#include "achievements/Achievement.hpp"
#include "achievements/AchievementsLayout.hpp"
#include "achievements/BoardGeometry.hpp"
#include "achievements/CardLayers.hpp"
#include "achievements/Tile.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "ui/Palette.hpp"
#include "ui/Panel.hpp"
#include "ui/Retarget.hpp"

#include <QColor>
#include <QHash>
#include <QList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace veltrin {

class AchievementBoardView : public std::enable_shared_from_this<AchievementBoardView> {
    struct Private { };

public:
    using Art = std::shared_ptr<const StickerArt>;
    using ArtMap = QHash<QString, Art>;

    // What is under the pointer.
    struct Target {
        enum class Kind { card, tile, preview };
        Kind kind = Kind::card;
        int number = 0; // of a card or tile

        bool operator==(const Target&) const = default;
    };

    // One sticker on screen: of a grid card or shelf tile, or of the preview.
    struct Flight {
        int number = 0;
        bool preview = false;

        auto operator<=>(const Flight&) const = default;
    };

    // Where a sticker stood: its centre in the root's space and its side.
    struct Spot {
        QPointF centre;
        double size = 0;
    };

    // An accessibility child: static text in the grid, a button that pins
    // in the showcase.
    struct Element {
        int number = 0;
        QRectF frame; // in the root's space
        QString label;
        QString value; // "New" or empty
        bool button = false;

        bool operator==(const Element&) const = default;
    };

    // Spring of the flying stickers: a response of 0.5 s at 0.8 damping.
    static constexpr double flightStiffness = 157.91367041742973;
    static constexpr double flightDamping = 20.106192982974676;
    static constexpr double landingDelay = 0.62; // seconds
    static constexpr double peekFade = 0.24;
    static constexpr double layoutFade = 0.3;

    [[nodiscard]] static std::shared_ptr<AchievementBoardView> make();
    explicit AchievementBoardView(Private);
    ~AchievementBoardView();
    AchievementBoardView(const AchievementBoardView&) = delete;
    AchievementBoardView& operator=(const AchievementBoardView&) = delete;

    // Asked to replay an achievement's celebration on a double click.
    std::function<void(int number)> replay;
    // Told after the accessibility children were replaced.
    std::function<void()> elementsChanged;

    void show(const QList<Achievement>& achievements, AchievementsLayout layout, const ArtMap& art,
        const QColor& accent, bool reduceMotion);

    // The host's hooks: each drops the palette (where it changes) and
    // arranges without animation.
    void setWindow(bool inWindow, double scale);
    void setDark(bool dark);
    void setScale(double scale);
    // Arranges without animation when the width changed.
    void setSize(QSizeF size);

    // The pointer in the root's space; none when it left.
    void point(std::optional<QPointF> point);
    void press(QPointF point, int clicks);
    void release(QPointF point);
    // A vertical wheel delta (positive away from the user): points when
    // `precise`, else lines of 10 points. Answers whether the shelf took it.
    bool wheel(QPointF point, double delta, bool precise);
    // Pins a tile, as a click on it does.
    void pin(int number);

    [[nodiscard]] std::optional<Target> target(std::optional<QPointF> point) const;
    [[nodiscard]] std::optional<Achievement> resting() const;
    [[nodiscard]] std::optional<Achievement> presented() const;
    [[nodiscard]] std::map<Flight, Sticker*> stickers() const;
    [[nodiscard]] BoardGeometry geometry() const;

    [[nodiscard]] const std::shared_ptr<platform::Layer>& root() const { return m_root; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& gridLayer() const { return m_grid; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& showcaseLayer() const { return m_showcase; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& flightsLayer() const { return m_flights; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& shelfContentLayer() const { return m_shelfContent; }
    [[nodiscard]] const Panel& shelf() const { return m_shelf; }
    [[nodiscard]] const std::map<int, std::shared_ptr<CardLayers>>& cards() const { return m_cards; }
    [[nodiscard]] const std::map<int, std::unique_ptr<Tile>>& tiles() const { return m_tiles; }
    [[nodiscard]] const std::shared_ptr<CardLayers>& preview() const { return m_preview; }
    [[nodiscard]] const QList<Achievement>& achievements() const { return m_achievements; }
    [[nodiscard]] AchievementsLayout layout() const { return m_layout; }
    [[nodiscard]] const std::optional<Palette>& palette() const { return m_palette; }
    [[nodiscard]] double scroll() const { return m_scroll; }
    [[nodiscard]] std::optional<int> pinned() const { return m_pinned; }
    [[nodiscard]] std::optional<int> peeked() const { return m_peeked; }
    [[nodiscard]] const std::vector<Element>& elements() const { return m_elements; }
    [[nodiscard]] bool isLanding() const { return !m_landing.isFinished(); }

private:
    void arrange(bool animated);
    void present(const std::optional<Achievement>& achievement, bool animated, bool unlocking);
    void fly(const std::map<Flight, Spot>& old);
    [[nodiscard]] std::map<Flight, Spot> spots() const;
    void markTiles();
    void refreshAccessibility();
    void tilt();
    void leave(const Target& target);
    [[nodiscard]] Art artOf(const Achievement& achievement) const;
    [[nodiscard]] const Achievement* find(int number) const;

    QList<Achievement> m_achievements;
    ArtMap m_art;
    AchievementsLayout m_layout = AchievementsLayout::grid;
    QColor m_accent;
    bool m_reduceMotion = false;
    bool m_inWindow = false;
    bool m_dark = false;
    double m_scale = 2;
    QSizeF m_size;
    std::optional<Palette> m_palette;
    std::map<int, std::shared_ptr<CardLayers>> m_cards;
    std::map<int, std::unique_ptr<Tile>> m_tiles;
    std::shared_ptr<CardLayers> m_preview;
    std::shared_ptr<platform::Layer> m_root, m_grid, m_showcase, m_flights;
    Panel m_shelf;
    std::shared_ptr<platform::Layer> m_shelfClip, m_shelfContent;
    platform::TaskHandle m_landing;
    double m_scroll = 0;
    std::optional<int> m_pinned;
    std::optional<int> m_peeked;
    std::optional<Target> m_target;
    std::optional<Target> m_pressed;
    std::optional<QPointF> m_pointer;
    std::unique_ptr<Retarget> m_retarget;
    std::vector<Element> m_elements;
};

} // namespace veltrin
