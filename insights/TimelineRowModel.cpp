/*
 * Holds the state behind one history row and tells the view about changes by signals. The hover,
 * menu, copied and height setters return early on an equal value, so a view that writes back the
 * same measurement causes no further signal. Folding and deleting only go out as requests, while
 * copying is done here. Two keyed tasks work alongside: one prepares the application's icon, the
 * other ends the copied state.
 */
#include "insights/TimelineRowModel.hpp"

#include <QVariantList>

#include <chrono>

namespace veltrin {
namespace {

constexpr double railX = 90 - 0.5; // points: the line is centred on the icon
constexpr double railAboveHeight = 7.5; // points: down to 3 over the icon's top at 10.5
constexpr double railBelowStart = 10.5 + 20 + 3; // points: 3 under the icon's bottom

} // namespace

TimelineRowModel::TimelineRowModel(AppIcons& icons, MenuTracking& menus, Announcer& announcer, Pasteboard pasteboard,
    platform::ContinuousClock& clock, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
    , m_announcer(announcer)
    , m_pasteboard(std::move(pasteboard))
    , m_clock(clock)
{
    // A menu counts for this row only if the pointer is over it at that moment. The end is taken
    // without that test, because the pointer may have left while the menu was open.
    connect(&menus, &MenuTracking::began, this, [this] {
        if (m_hovering)
            setMenu(true);
    });
    connect(&menus, &MenuTracking::ended, this, [this] { setMenu(false); });
    // The signal names one application, so rows showing another one stay quiet.
    connect(&m_icons, &AppIcons::changed, this, [this](const QString& id) {
        if (id == m_take.appId)
            Q_EMIT appChanged();
    });
}

void TimelineRowModel::setTake(const Take& take)
{
    m_take = take;
    m_said = Said::of(take.text);
    const QList<QString> ids { take.appId };
    AppIcons* icons = &m_icons;
    // The store outlives every row; a row that went before its task began
    // asks for nothing.
    m_prepare.run(take.appId, [icons, ids](std::stop_token token) -> QCoro::Task<> {
        if (!token.stop_requested())
            co_await icons->prepare(ids);
    });
    Q_EMIT takeChanged();
    Q_EMIT appChanged();
    // foldable, clickable and actions notify through stateChanged but also depend on the take's
    // text and open state, so a new take has to emit it too.
    Q_EMIT stateChanged();
}

QString TimelineRowModel::app() const
{
    return m_take.appId.isEmpty() ? QStringLiteral("Unknown app") : m_icons.name(m_take.appId);
}

void TimelineRowModel::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    Q_EMIT stateChanged();
}

void TimelineRowModel::setMenu(bool menu)
{
    if (m_menu == menu)
        return;
    m_menu = menu;
    Q_EMIT stateChanged();
}

void TimelineRowModel::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    Q_EMIT stateChanged();
}

void TimelineRowModel::setShown(double height)
{
    if (m_shown == height)
        return;
    m_shown = height;
    Q_EMIT stateChanged();
}

void TimelineRowModel::setWhole(double height)
{
    if (m_whole == height)
        return;
    m_whole = height;
    Q_EMIT stateChanged();
}

QString TimelineRowModel::accessibleLabel() const
{
    return hasText() ? m_take.text : QStringLiteral("Nothing recognised");
}

QString TimelineRowModel::accessibleValue() const
{
    QStringList parts { app(), m_take.time };
    if (m_take.day)
        parts.append(*m_take.day);
    return parts.join(QStringLiteral(", "));
}

QString TimelineRowModel::toggleAction() const
{
    return m_take.expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand");
}

QStringList TimelineRowModel::actions() const
{
    QStringList result;
    if (isClickable())
        result.append(toggleAction());
    if (hasText())
        result.append(QStringLiteral("Copy"));
    result.append(QStringLiteral("Delete"));
    return result;
}

void TimelineRowModel::click()
{
    if (isClickable())
        toggle();
}

void TimelineRowModel::copy()
{
    if (!hasText())
        return;
    // The stored text goes out, not the flowing or paragraph form that the row displays.
    m_pasteboard(m_take.text);
    setCopied(true);
    // The count serves as the task's key, so each copy brings a new key and restarts the wait:
    // copies at 0 s and 1 s keep the checkmark until 2.2 s.
    ++m_copies;
    m_announcer.announce(QStringLiteral("Copied"));
    m_reset.run(m_copies, [this](std::stop_token token) -> QCoro::Task<> {
        try {
            co_await m_clock.sleep(std::chrono::milliseconds(1200), token);
        } catch (...) {
            // An interrupted sleep still ends the feedback, unless the row
            // asked the task to stop.
        }
        if (!token.stop_requested())
            setCopied(false);
    });
}

void TimelineRowModel::perform(const QString& action)
{
    // The name must be on offer right now, because the last branch below toggles for whatever is
    // neither "Copy" nor "Delete". "Collapse" on a closed take is thus ignored.
    if (!actions().contains(action))
        return;
    if (action == QStringLiteral("Copy"))
        copy();
    else if (action == QStringLiteral("Delete"))
        remove();
    else
        toggle();
}

QList<QRectF> TimelineRowModel::rail(const QSizeF& size, bool above, bool below)
{
    QList<QRectF> segments;
    if (above)
        segments.append({ railX, 0, 1, railAboveHeight });
    // The lower segment starts at 33.5, so a row 60 points high gets one of 26.5. A row of 33.5 or
    // less gets none, which keeps the height above zero.
    if (below && railBelowStart < size.height())
        segments.append({ railX, railBelowStart, 1, size.height() - railBelowStart });
    return segments;
}

double TimelineRowModel::foldedHeight(double preview, double paragraphs, double progress)
{
    // While the text does not fold the paragraphs are not laid out (height 0)
    // and the preview alone sets the height.
    return paragraphs > 0 ? folding::height(preview, paragraphs, progress) : preview;
}

QVariantList TimelineRowModel::railRects(double width, double height) const
{
    QVariantList result;
    for (const QRectF& segment : rail({ width, height }, m_take.railAbove, m_take.railBelow))
        result.append(segment);
    return result;
}

} // namespace veltrin
