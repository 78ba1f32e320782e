/*
 * Joins the main window's loaded takes to the list rows, the group headings and the header model.
 * Nothing is built until the component is complete and both the window and the services are set;
 * tryAttach() then makes the header, connects the signals and fills everything once. From there a
 * change of takes, revision or statistics runs rebuild(), which groups the takes and assigns fresh
 * rows, while flags() announces changes of the two derived states. The open take, the deferred
 * open and the measured heights live in the window, and this page keeps caches of labels and shown
 * texts by take id.
 */
#include "window/HistoryPage.hpp"

#include "dictation/Dictation.hpp"
#include "dictation/Shortcut.hpp"
#include "formatting/Filler.hpp"
#include "insights/AppIcons.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/text/Formats.hpp"
#include "platform/ui/Appearance.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"

#include <QMetaObject>
#include <QTimeZone>

#include <algorithm>

namespace veltrin {

namespace {

const platform::Log log(QStringLiteral("window"));

// The stored key of a group, the section of its rows.
QString keyOf(HistoryBucket bucket)
{
    // There is no default, so a compiler can warn about a bucket added later; earlier leaves the
    // switch and shares the final return.
    switch (bucket) {
    case HistoryBucket::today:
        return QStringLiteral("today");
    case HistoryBucket::yesterday:
        return QStringLiteral("yesterday");
    case HistoryBucket::thisWeek:
        return QStringLiteral("thisWeek");
    case HistoryBucket::lastWeek:
        return QStringLiteral("lastWeek");
    case HistoryBucket::earlier:
        break;
    }
    return QStringLiteral("earlier");
}

} // namespace

HistoryPage::HistoryPage(QObject* parent)
    : QObject(parent)
{
    // makeRow() reads the window and the services, so rows may be assigned only once both are set;
    // rebuild() ensures this by returning while there is no header.
    m_rows.setMaker([this](const QString& id) { return makeRow(id); });
}

HistoryPage::~HistoryPage()
{
    // A deferred open dies with the page that asked for it.
    if (m_window)
        m_window->setPending(std::nullopt);
}

void HistoryPage::setMainWindow(MainWindow* window)
{
    // Once the header exists the window is fixed, because the connections made in tryAttach()
    // belong to the first one. The services follow the same rule.
    if (m_window == window || m_header)
        return;
    m_window = window;
    tryAttach();
}

void HistoryPage::setServices(HistoryServices* services)
{
    if (m_services == services || m_header)
        return;
    m_services = services;
    tryAttach();
}

void HistoryPage::componentComplete()
{
    m_complete = true;
    tryAttach();
}

void HistoryPage::attach(MainWindow& window, HistoryServices& services)
{
    m_window = &window;
    m_services = &services;
    tryAttach();
}

void HistoryPage::tryAttach()
{
    // The component's completion, the window and the services may arrive in any order; whichever
    // comes last gets past this line. The header doubles as the mark of being attached, so the
    // connections are made once.
    if (!m_complete || !m_window || !m_services || m_header)
        return;
    MainWindow& window = *m_window;
    const HistoryServices::World& world = m_services->world();
    m_header = std::make_unique<HistoryHeaderModel>(window.models().icons, world.wallClock, world.locale);
    m_tooltips = std::make_unique<TooltipHost>(window.models().icons);
    Dictation& dictation = window.models().dictation;

    HistoryHeaderModel* header = m_header.get();
    // A failed load counts as no statistics, even if the window still holds some. The flags follow
    // because isUnavailable() depends on the failure.
    const auto statistics = [this, header] {
        const std::optional<Statistics> shown = m_window->statisticsFailed() ? std::nullopt : m_window->statistics();
        header->setStatistics(shown);
        m_tooltips->setStatistics(shown);
        flags();
    };
    connect(&window, &MainWindow::samplesChanged, this, &HistoryPage::rebuild);
    connect(&window, &MainWindow::historyRevisionChanged, this, &HistoryPage::rebuild);
    connect(&window, &MainWindow::statisticsChanged, this, statistics);
    // The headings carry a detail worked out from the statistics, so the list is rebuilt as well
    // as the header.
    connect(&window, &MainWindow::statisticsChanged, this, &HistoryPage::rebuild);
    connect(&window, &MainWindow::statisticsFailedChanged, this, statistics);
    connect(&window, &MainWindow::insightsUnlockedChanged, this, [this, header] {
        header->setOpenable(m_window->insightsUnlocked());
        flags();
    });
    connect(&window, &MainWindow::shortcutChanged, this,
        [this, header] { header->setShortcut(m_window->shortcut().display()); });
    connect(&window, &MainWindow::moreChanged, this, &HistoryPage::listChanged);
    const auto dictating
        = [header, &dictation] { header->setDictation(dictation.isRecording(), dictation.isLocked()); };
    connect(&dictation, &Dictation::isRecordingChanged, this, dictating);
    connect(&dictation, &Dictation::isLockedChanged, this, dictating);
    connect(&world.appearance, &platform::Appearance::darkChanged, this,
        [header, &appearance = world.appearance] { header->setDark(appearance.isDark()); });
    connect(window.insights(), &InsightsPage::accentChanged, this, [this, header] {
        header->setAccent(m_window->insights()->accent());
        m_tooltips->setAccent(m_window->insights()->accent());
        Q_EMIT accentChanged();
    });
    connect(m_services, &HistoryServices::nameChanged, this,
        [header, &world] { header->setName(world.name ? world.name() : std::nullopt); });
    connect(header, &HistoryHeaderModel::hoverChanged, this, &HistoryPage::flags);
    // The window is the context object, so this connection ends with it as well as with the
    // header.
    connect(header, &HistoryHeaderModel::openInsights, &window, [window = m_window] {
        if (window)
            window->setPage(Page::insights);
    });
    // The signals above tell of later changes only, so the present state is read once here. The
    // rows are filled before the page announces that it is attached.
    follow();
    rebuild();
    Q_EMIT attachedChanged();
    Q_EMIT accentChanged();
}

QObject* HistoryPage::icons() const
{
    return m_window ? &m_window->models().icons : nullptr;
}

QColor HistoryPage::accent() const
{
    return m_window ? m_window->insights()->accent() : QColor(255, 45, 85);
}

bool HistoryPage::isUnavailable() const
{
    // A failure counts only while the insights are unlocked, which is why both signals lead to
    // flags().
    return m_window && m_window->insightsUnlocked() && m_window->statisticsFailed();
}

bool HistoryPage::isEscapable() const
{
    return (m_header && m_header->isEscapable()) || opened().has_value();
}

QDateTime HistoryPage::now() const
{
    // Needs the services, so it may be called only after they are set.
    return QDateTime::fromMSecsSinceEpoch(m_services->world().wallClock.millisecondsSince1970());
}

// Everything the header shows, from the window and the services.
void HistoryPage::follow()
{
    MainWindow& window = *m_window;
    const HistoryServices::World& world = m_services->world();
    m_header->setStatistics(window.statisticsFailed() ? std::nullopt : window.statistics());
    m_tooltips->setStatistics(window.statisticsFailed() ? std::nullopt : window.statistics());
    m_tooltips->setAccent(window.insights()->accent());
    m_header->setName(world.name ? world.name() : std::nullopt);
    m_header->setShortcut(window.shortcut().display());
    m_header->setOpenable(window.insightsUnlocked());
    const Dictation& dictation = window.models().dictation;
    m_header->setDictation(dictation.isRecording(), dictation.isLocked());
    m_header->setAccent(window.insights()->accent());
    m_header->setDark(world.appearance.isDark());
    flags();
}

void HistoryPage::flags()
{
    // The members remember what was last announced, so a signal goes out on a real change alone.
    // Call this after changing anything the two states are computed from: the statistics, the
    // unlocking, the open take or the header's hover.
    if (m_unavailable != isUnavailable()) {
        m_unavailable = !m_unavailable;
        Q_EMIT unavailableChanged();
    }
    if (m_escapable != isEscapable()) {
        m_escapable = !m_escapable;
        Q_EMIT escapableChanged();
    }
}

void HistoryPage::rebuild()
{
    if (!m_header)
        return;
    const MainWindow& window = *m_window;
    const QString& locale = m_services->world().locale;
    // Read once, so that grouping and labels agree even if midnight passes during the rebuild.
    const QDateTime present = now();
    // The zone and the formats as they are now: a zone change raises the revision.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto groups = HistoryGrouping::groups(
        window.samples(), [](const std::shared_ptr<Sample>& sample) { return sample->recordedAt(); }, present, zone);
    // A take's labels follow its group and the present's day: kept while the
    // day and the zone stand, so a page-end load formats only the new takes.
    const QDateTime today = HistoryMarks::at(present, zone).today;
    if (m_labelsToday != today || m_labelsZone != zone.id()) {
        m_labels.clear();
        m_labelsToday = today;
        m_labelsZone = zone.id();
    }
    // Made at the first label missing from the cache; a rebuild that finds them all cached never
    // constructs the formats.
    std::optional<platform::text::DateFormats> formats;
    const std::optional<QString> open = window.opened();
    QList<HistoryRows::Row> rows;
    rows.reserve(window.samples().size());
    QVariantMap headings;
    for (const auto& group : groups) {
        const QString key = keyOf(group.id);
        headings.insert(key,
            QVariantMap { { QStringLiteral("title"), group.title },
                { QStringLiteral("detail"), group.detail(window.statistics(), locale).value_or(QString()) } });
        // The two comparisons with index below tell a row whether it has a neighbour above and
        // below within its group. In a group of three they give false/true, true/true, true/false;
        // a group of one gives false/false.
        const qsizetype last = group.items.size() - 1;
        for (qsizetype index = 0; index <= last; ++index) {
            const std::shared_ptr<Sample>& sample = group.items.at(index);
            const QString id = sample->identifier();
            auto cached = m_labels.constFind(id);
            if (cached == m_labels.cend()) {
                if (!formats)
                    formats.emplace(locale);
                cached = m_labels.insert(id, group.when(sample->recordedAt(), present, *formats));
            }
            const HistoryLabels& labels = *cached;
            // The last value is false just for the take that openTake() is closing without
            // animation.
            rows.append({ id, key,
                { shown(*sample, id), sample->appId(), labels.time, labels.day, index > 0, index < last, open == id,
                    m_instant != id } });
        }
    }
    m_rows.assign(std::move(rows));
    // The headings are often the same after a rebuild, so they are compared first; listChanged
    // goes out regardless.
    if (m_groups != headings) {
        m_groups = std::move(headings);
        Q_EMIT groupsChanged();
    }
    Q_EMIT listChanged();
}

// What a row shows of a take: what was pasted. A take kept without a
// formatted text was pasted as its recognised text less its fillers; the
// store keeps the recognised text as it was heard. A kept take's texts never
// change, so each is read and stripped once, when its row is first built,
// not at every rebuild of the list.
QString HistoryPage::shown(const Sample& sample, const QString& id)
{
    auto cached = m_shown.constFind(id);
    if (cached == m_shown.cend()) {
        const QString formatted = sample.formatted();
        cached = m_shown.insert(id, formatted.isEmpty() ? Filler::strip(sample.output()) : formatted);
    }
    return *cached;
}

TimelineRowModel* HistoryPage::makeRow(const QString& id)
{
    const HistoryServices::World& world = m_services->world();
    auto* row = new TimelineRowModel(
        m_window->models().icons, world.menus, world.announcer, world.pasteboard, world.clock, &m_rows);
    // The handlers keep the take's id, not its position, so they still mean the same take after
    // the list has shifted.
    connect(row, &TimelineRowModel::toggleRequested, this, [this, id] { toggle(id); });
    // Queued: the delete may take the row, and the row model, away.
    connect(
        row, &TimelineRowModel::deleteRequested, this, [this, id] { (void)remove(id); }, Qt::QueuedConnection);
    return row;
}

qsizetype HistoryPage::indexOf(const QString& id) const
{
    // Returns -1 for a take that is not among those loaded. openTake() takes a smaller index to
    // mean higher in the list.
    const auto& samples = m_window->samples();
    for (qsizetype index = 0; index < samples.size(); ++index)
        if (samples.at(index)->identifier() == id)
            return index;
    return -1;
}

void HistoryPage::loadMore()
{
    if (!m_header || !m_window->more())
        return;
    MainWindow& window = *m_window;
    const std::optional<QDateTime> before
        = window.samples().isEmpty() ? std::nullopt : std::optional(window.samples().last()->recordedAt());
    // The same end of the list is not asked for twice, however often reached() calls while
    // scrolling.
    if (m_loadedBefore == before)
        return;
    // Stored before the window is changed, since its signals run handlers that may lead back here.
    m_loadedBefore = before;
    const QList<std::shared_ptr<Sample>> page = window.models().dataset.page(before);
    // A full page means there may be more. If the last page happens to be exactly full, one
    // further load comes back empty and turns this off.
    window.setMore(page.size() == Dataset::perPage);
    if (page.isEmpty())
        return;
    QList<std::shared_ptr<Sample>> samples = window.samples();
    samples.append(page);
    window.setSamples(std::move(samples));
}

void HistoryPage::reached(double top, double height)
{
    // Strictly less: with a height of 600, a top of 599 loads and 600 does not.
    if (top < height)
        loadMore();
}

void HistoryPage::setOpened(const std::optional<QString>& id)
{
    if (m_window->opened() == id)
        return;
    m_window->setOpened(id);
    // The rows carry the open state as a value, so they must be assigned again; the flags follow
    // because an open take can be escaped.
    rebuild();
    flags();
}

void HistoryPage::openTake(const std::optional<QString>& id)
{
    if (!m_header)
        return;
    MainWindow& window = *m_window;
    // A newer request replaces a deferred one, whose queued call then finds nothing pending and
    // does nothing.
    window.setPending(std::nullopt);
    const std::optional<QString> opened = window.opened();
    // Closing, opening with none open, or naming the take already open moves no other open row, so
    // one step is enough.
    if (!id || !opened || opened == id) {
        setOpened(id);
        return;
    }
    const Placed& placed = window.placed();
    const qsizetype above = indexOf(*opened);
    const qsizetype below = indexOf(*id);
    const bool measured = placed.heights.contains(*opened) && placed.folded.contains(*opened);
    // Only an open take above the wanted one pulls it up by closing. Without that, or without both
    // heights of the open take, the switch is made in one step.
    if (above < 0 || below < 0 || above >= below || !measured) {
        setOpened(id);
        return;
    }
    // The close and the scroll land in one update; the open waits a turn, so
    // it is measured against the list as it stands after the close.
    const double lost = placed.heights.value(*opened) - placed.folded.value(*opened);
    // With a height of 300 open and 60 folded, closing loses 240, so an offset of 500 becomes 260.
    // An offset of 100 would go below the top and is held at 0.
    const double target = std::max(placed.offset - lost, 0.0);
    // The row stops animating first, then closes at once.
    m_instant = opened;
    // This rebuild hands the row its no-animation value while it is still open; the one inside
    // setOpened() then closes it. Merging the two would change both values at once.
    rebuild();
    setOpened(std::nullopt);
    m_instant.reset();
    Q_EMIT scrollTo(target);
    window.setPending(id);
    // With this page as the context, the queued call is dropped if the page goes first. The id is
    // compared because the pending take may have been cleared or replaced meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, wanted = *id] {
            if (!m_window || m_window->pending() != wanted)
                return;
            m_window->setPending(std::nullopt);
            setOpened(wanted);
        },
        Qt::QueuedConnection);
}

void HistoryPage::toggle(const QString& id)
{
    // While an open is deferred no take is open, so a toggle then opens its take directly.
    openTake(opened() == id ? std::nullopt : std::optional(id));
}

bool HistoryPage::remove(const QString& id)
{
    if (!m_header)
        return false;
    MainWindow& window = *m_window;
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    // The store goes first: if it refuses, the window is untouched and the row stays.
    if (!window.models().dataset.discard(window.samples().at(index))) {
        log.error(QStringLiteral("a take could not be deleted; it stays in the history"));
        return false;
    }
    // Set on the window directly, since this class's setOpened() would rebuild the list with the
    // deleted take still in it.
    if (window.opened() == id)
        window.setOpened(std::nullopt);
    if (window.pending() == id)
        window.setPending(std::nullopt);
    // What was kept under the id goes too, so openTake() cannot work from the heights of a deleted
    // take.
    window.placed().heights.remove(id);
    window.placed().folded.remove(id);
    m_shown.remove(id);
    QList<std::shared_ptr<Sample>> samples = window.samples();
    samples.removeIf([&](const std::shared_ptr<Sample>& sample) { return sample->identifier() == id; });
    window.setSamples(std::move(samples));
    flags();
    window.raiseRevision();
    return true;
}

void HistoryPage::escape()
{
    if (!m_header)
        return;
    // One layer for a call: with both a header state to dismiss and an open take, the first call
    // clears the header and the second closes the take.
    if (m_header->isEscapable()) {
        m_header->dismiss();
        return;
    }
    if (opened())
        openTake(std::nullopt);
}

void HistoryPage::measured(const QString& id, double height)
{
    if (!m_window)
        return;
    Placed& placed = m_window->placed();
    placed.heights.insert(id, height);
    // The folded height is recorded only while the take is not the open one, so the difference
    // from the latest height is what closing gives back. A take measured only while open has no
    // folded height, and openTake() then switches in one step.
    if (m_window->opened() != id)
        placed.folded.insert(id, height);
}

void HistoryPage::scrolled(double offset)
{
    // openTake() computes its scroll target from this offset, so it has to follow the view's
    // scrolling.
    if (m_window)
        m_window->placed().offset = offset;
}

void HistoryPage::windowActive(bool active)
{
    if (active && m_header)
        m_header->rearm();
}

} // namespace veltrin
