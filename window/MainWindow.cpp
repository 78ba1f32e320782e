/*
 * Holds the state behind the main window: the page shown, the sidebar entries, the newest takes,
 * the statistics and the settings its pages read. Settings go out to the defaults and come back
 * through settingStored(), which raises the matching signals, so setters that only store need not
 * announce anything. A kept dictation, a new day or zone, or an activation leads to refresh(),
 * which takes the newest takes first and then reads the statistics. Work that waits holds the
 * window by a guarded pointer and checks it again after waiting, as the window may be gone by
 * then.
 */
#include "window/MainWindow.hpp"

#include "catalog/Catalog.hpp"
#include "core/Source.hpp"
#include "core/SpokenLanguage.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Shortcut.hpp"
#include "insights/AppIcons.hpp"
#include "models/Routing.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/system/CalendarEvents.hpp"
#include "platform/ui/Appearance.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"
#include "ui/Accent.hpp"
#include "window/WindowSettings.hpp"

#include <algorithm>

namespace veltrin {

namespace {

const platform::Log log(QStringLiteral("window"));

} // namespace

// The later initialisers read m_models and m_world, so those two members must be declared before
// m_insights and m_cameraGranted.
MainWindow::MainWindow(Models models, World world, QObject* parent)
    : QObject(parent)
    , m_models(models)
    , m_world(std::move(world))
    , m_insights(m_models.icons, m_world.appearance)
    , m_cameraGranted(m_world.cameraGranted())
{
    for (const Page page : page::rawValues.allCases()) {
        if (page != Page::account)
            m_entries.append(new SidebarEntry(page, this));
    }
    // Marked by hand, because setPage() marks entries only when the page changes.
    m_entries.first()->setSelected(true);
    renote();
    recolour();

    platform::Defaults& defaults = m_world.defaults;
    connect(&defaults, &platform::Defaults::changed, this, &MainWindow::settingStored);
    connect(&m_world.appearance, &platform::Appearance::darkChanged, this, &MainWindow::recolour);
    connect(&m_models.dictation, &Dictation::keptChanged, this, &MainWindow::refresh);
    // Raising the revision is enough to start a refresh; the calendar signals below rely on this.
    connect(this, &MainWindow::historyRevisionChanged, this, &MainWindow::refresh);
    platform::CalendarEvents& calendar = m_world.calendar;
    connect(&calendar, &platform::CalendarEvents::dayChanged, this, &MainWindow::raiseRevision);
    connect(&calendar, &platform::CalendarEvents::zoneChanged, this, &MainWindow::raiseRevision);
    connect(&calendar, &platform::CalendarEvents::activated, this, &MainWindow::raiseRevision);
    refresh();
}

MainWindow::~MainWindow() = default;

// Switches without checking locks or hidden pages; open() does that for requests that come with a
// key.
void MainWindow::setPage(Page page)
{
    if (m_page == page)
        return;
    // The heading is read before the page moves. Leaving settings with Languages open, the page is
    // already another one when setLanguagesOpen() compares headings, so that call sees no change
    // and headingChanged goes out once, after pageChanged.
    const QString before = heading();
    m_page = page;
    for (SidebarEntry* entry : std::as_const(m_entries))
        entry->setSelected(entry->opens() == page);
    // Storing this also removes the fresh note from the sidebar, by way of settingStored().
    if (page == Page::insights)
        m_world.defaults.store(WindowSettings::insightsOpened, true);
    setLanguagesOpen(false);
    Q_EMIT pageChanged();
    if (heading() != before)
        Q_EMIT headingChanged();
}

QString MainWindow::heading() const
{
    if (m_page == Page::history)
        return {};
    if (m_page == Page::settings && m_languagesOpen)
        return QStringLiteral("Languages");
    return page::title(m_page);
}

void MainWindow::open(const QString& key)
{
    const std::optional<Page> page = page::keys.from(key);
    if (!page)
        return;
    if (*page == Page::insights && insightsNote() && insightsNote()->isLocked())
        return;
    if (*page == Page::debug && !debugShown())
        return;
    setPage(*page);
}

// Steps over locked entries, with `index` counted in sidebar(), not in m_entries. If entry 1 is
// locked, a step of 1 from 0 gives 2; with no unlocked entry that way, the index comes back
// unchanged. `step` must not be zero, or a locked entry would hold the loop for good.
int MainWindow::nextEntry(int index, int step) const
{
    const QList<QObject*> entries = sidebar();
    for (int i = index + step; i >= 0 && i < entries.size(); i += step) {
        if (!static_cast<SidebarEntry*>(entries[i])->isLocked())
            return i;
    }
    return index;
}

QList<QObject*> MainWindow::sidebar() const
{
    QList<QObject*> listed;
    // Entries live as long as the window and are only filtered here, so hiding the debug page
    // loses no entry's state.
    const QList<Page> pages = page::listed(debugShown());
    for (SidebarEntry* entry : m_entries) {
        if (pages.contains(entry->opens()))
            listed.append(entry);
    }
    return listed;
}

// Unlocked insights carry the fresh note until they are first opened, then none. While locked, the
// note has the minutes still needed once statistics have been read, and no number before that.
std::optional<SidebarNote> MainWindow::insightsNote() const
{
    if (insightsUnlocked())
        return insightsOpened() ? std::nullopt : std::optional(SidebarNote::fresh());
    return SidebarNote::locked(m_statistics ? std::optional(m_statistics->minutesToInsights()) : std::nullopt);
}

void MainWindow::setLanguagesOpen(bool open)
{
    if (m_languagesOpen == open)
        return;
    const QString before = heading();
    m_languagesOpen = open;
    Q_EMIT languagesOpenChanged();
    if (heading() != before)
        Q_EMIT headingChanged();
}

QList<SpokenLanguage> MainWindow::languages() const
{
    QList<SpokenLanguage> all = SpokenLanguage::all(m_world.catalog);
    std::stable_sort(
        all.begin(), all.end(), [](const SpokenLanguage& a, const SpokenLanguage& b) { return a.name() < b.name(); });
    return all;
}

QList<SpokenLanguage> MainWindow::chosenLanguages() const
{
    return SpokenLanguage::chosen(m_world.catalog, m_world.defaults.string(SpokenLanguage::key()));
}

void MainWindow::setPreviewing(bool previewing)
{
    if (m_previewing == previewing)
        return;
    m_previewing = previewing;
    Q_EMIT previewingChanged();
}

void MainWindow::setConfirmingVideoOff(bool confirming)
{
    if (m_confirmingVideoOff == confirming)
        return;
    m_confirmingVideoOff = confirming;
    Q_EMIT confirmingVideoOffChanged();
}

void MainWindow::setSamples(QList<std::shared_ptr<Sample>> samples)
{
    // Announced without a comparison, so every call makes listeners read the list again.
    m_samples = std::move(samples);
    Q_EMIT samplesChanged();
}

void MainWindow::setMore(bool more)
{
    if (m_more == more)
        return;
    m_more = more;
    Q_EMIT moreChanged();
}

void MainWindow::raiseRevision()
{
    ++m_historyRevision;
    Q_EMIT historyRevisionChanged();
}

QVariant MainWindow::setting(const QString& key) const
{
    return WindowSettings::value(m_world.defaults, key);
}

bool MainWindow::insightsUnlocked() const
{
    return setting(WindowSettings::insightsUnlocked).toBool();
}

bool MainWindow::insightsOpened() const
{
    return setting(WindowSettings::insightsOpened).toBool();
}

bool MainWindow::debugShown() const
{
    return setting(Routing::debugKey()).toBool();
}

Shortcut MainWindow::shortcut() const
{
    // A stored text that gives no shortcut falls back to the standard one.
    return Shortcut::from(setting(WindowSettings::dictationShortcut).toString()).value_or(Shortcut::standard());
}

void MainWindow::setShortcut(const Shortcut& shortcut)
{
    m_world.defaults.store(WindowSettings::dictationShortcut, shortcut.rawValue());
}

bool MainWindow::launchAtLogin() const
{
    return setting(WindowSettings::launchesAtLogin).toBool();
}

void MainWindow::setLaunchAtLogin(bool on)
{
    // A failure shows in the read that follows, which turns the switch back.
    (void)m_world.loginItem.setOn(on);
    // Stored before the read starts, so the switch stays where it was put until the system's
    // answer overwrites it.
    m_world.defaults.store(WindowSettings::launchesAtLogin, on);
    platform::spawn([self = QPointer(this)](std::stop_token) { return readingLaunchAtLogin(self); });
}

QCoro::Task<> MainWindow::readLaunchAtLogin()
{
    return readingLaunchAtLogin(QPointer(this));
}

// Static and given a guarded pointer, because a member coroutine would go on with a dangling
// `this` if the window were destroyed during the wait.
QCoro::Task<> MainWindow::readingLaunchAtLogin(QPointer<MainWindow> self)
{
    if (!self)
        co_return;
    platform::LoginItem& item = self->m_world.loginItem;
    const bool on = co_await item.isOn();
    if (self)
        self->m_world.defaults.store(WindowSettings::launchesAtLogin, on);
}

QCoro::Task<> MainWindow::preview()
{
    return previewing(QPointer(this));
}

void MainWindow::startPreview()
{
    platform::spawn([self = QPointer(this)](std::stop_token) { return previewing(self); });
}

QCoro::Task<> MainWindow::previewing(QPointer<MainWindow> self)
{
    if (!self)
        co_return;
    if (!self->m_cameraGranted) {
        // The function is copied into the coroutine, so it outlives the wait even when the window
        // and its m_world do not.
        const std::function<QCoro::Task<bool>()> request = self->m_world.requestCamera;
        const bool granted = co_await request();
        if (!self)
            co_return;
        if (self->m_cameraGranted != granted) {
            self->m_cameraGranted = granted;
            Q_EMIT self->cameraGrantedChanged();
        }
    }
    // Reached after a refusal as well as a grant; only a destroyed window prevents it.
    self->m_world.wake();
}

void MainWindow::revealingChanged(bool revealing)
{
    if (revealing)
        setPage(Page::settings);
}

void MainWindow::refresh()
{
    // The two counts are added into one key, so a rise in either changes it: 4 kept and revision 2
    // give 6, and the next revision gives 7.
    m_refresh.run(m_models.dictation.kept() + m_historyRevision,
        [self = QPointer(this)](std::stop_token token) { return refreshing(self, std::move(token)); });
}

QCoro::Task<> MainWindow::refreshing(QPointer<MainWindow> self, std::stop_token token)
{
    // spawn() began this run on a later turn: that was the yield.
    if (!self || token.stop_requested())
        co_return;
    // Done before the first wait, so the list is filled without waiting for the statistics, and
    // stays filled if reading them fails.
    self->takeNewest();
    const auto read = self->m_world.statistics;
    std::optional<Statistics> statistics;
    try {
        statistics.emplace(co_await read(source::rawValues.rawValue(Source::video), token));
    } catch (const platform::CancellationError&) {
        // A cancelled read is not a failure: the statistics and the failed flag stay as they were.
        co_return;
    } catch (const std::exception& error) {
        if (self && !token.stop_requested()) {
            log.error(QStringLiteral("the statistics could not be read: ") + QString::fromUtf8(error.what()));
            self->setStatisticsFailed(true);
        }
        co_return;
    }
    if (!self || token.stop_requested())
        co_return;
    // The identifiers are collected first because the next step moves the statistics away.
    QList<QString> ranked;
    for (const AppUsage& app : statistics->rankedApps())
        ranked.append(app.id);
    self->takeStatistics(std::move(*statistics));
    AppIcons& icons = self->m_models.icons;
    // The window is not touched after this wait, so no further check is needed.
    co_await icons.prepare(std::move(ranked));
}

void MainWindow::takeNewest()
{
    const QList<std::shared_ptr<Sample>> page = m_models.dataset.page(std::nullopt);
    const std::shared_ptr<Sample> first = m_samples.isEmpty() ? nullptr : m_samples.first();
    // Counts the takes ahead of the first one already held. With [d, c, b] read and [b, a] held,
    // two are newer and the list becomes [d, c, b, a]. Nothing held, or no match, counts the whole
    // page.
    qsizetype newer = 0;
    while (newer < page.size() && !(first && page[newer]->sameRecord(*first)))
        ++newer;
    const bool wasEmpty = m_samples.isEmpty();
    const bool wasRead = m_read;
    // The first read is announced even when the store is empty, so that a view can tell an empty
    // history from one not read yet.
    if (newer > 0 || !wasRead) {
        QList<std::shared_ptr<Sample>> samples = page.first(newer);
        samples.append(m_samples);
        m_samples = std::move(samples);
        m_read = true;
        Q_EMIT samplesChanged();
    }
    // Only a list that was empty learns from this page whether older takes may follow: a full page
    // says yes, a shorter one no. Otherwise the answer belongs to the older pages already loaded
    // and is left alone.
    if (wasEmpty)
        setMore(newer == Dataset::perPage);
}

void MainWindow::takeStatistics(Statistics statistics)
{
    const bool first = !m_statistics;
    // Set before the failed flag is cleared, since that signal makes listeners read
    // insightsState(), which must already find statistics.
    m_statistics = std::move(statistics);
    m_insights.setStatistics(*m_statistics);
    setStatisticsFailed(false);
    // Only ever stored as true here, so a total that later drops below the threshold does not lock
    // insights again.
    if (!insightsUnlocked() && m_statistics->total().seconds >= Statistics::insightsUnlock)
        m_world.defaults.store(WindowSettings::insightsUnlocked, true);
    // Needed even without an unlock, as the minutes left in a locked note follow the new total.
    renote();
    Q_EMIT statisticsChanged();
    // Covers the step from loading to shown, which clearing an unset failed flag does not
    // announce.
    if (first)
        Q_EMIT insightsStateChanged();
}

void MainWindow::setStatisticsFailed(bool failed)
{
    if (m_statisticsFailed == failed)
        return;
    m_statisticsFailed = failed;
    Q_EMIT statisticsFailedChanged();
    Q_EMIT insightsStateChanged();
}

QString MainWindow::insightsState() const
{
    // A failure wins over statistics from an earlier read, which are kept but not reported as
    // shown until a read succeeds.
    if (m_statisticsFailed)
        return QStringLiteral("failed");
    return m_statistics ? QStringLiteral("shown") : QStringLiteral("loading");
}

void MainWindow::renote()
{
    for (SidebarEntry* entry : std::as_const(m_entries)) {
        if (entry->opens() == Page::insights)
            entry->setNote(insightsNote());
    }
}

void MainWindow::recolour()
{
    // The colour depends on both the stored accent and the dark appearance, so a change of either
    // leads here.
    m_insights.setAccent(accent::color(accent::stored(m_world.defaults), m_world.appearance.isDark()));
}

void MainWindow::settingStored(const QString& key)
{
    if (key == WindowSettings::insightsUnlocked || key == WindowSettings::insightsOpened) {
        renote();
        if (key == WindowSettings::insightsUnlocked)
            Q_EMIT insightsUnlockedChanged();
    } else if (key == Routing::debugKey()) {
        Q_EMIT sidebarChanged();
    } else if (key == WindowSettings::dictationShortcut) {
        Q_EMIT shortcutChanged();
    } else if (key == WindowSettings::launchesAtLogin) {
        Q_EMIT launchAtLoginChanged();
    } else if (key == accent::key) {
        recolour();
    }
    // Sent for every key, including those without a branch above, and after the specific signal.
    Q_EMIT settingChanged(key);
}

} // namespace veltrin
