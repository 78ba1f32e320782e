#pragma once
// The state the main window's pages share, made afresh each time the pages
// come on screen and dropped when the window shows something else: the
// selected page and the sidebar, the takes of the history, the statistics,
// the settings the pages bind, and the refresh that keeps takes and
// statistics current.
//
// Contract
// - Main thread only; every property notifies on a real change only.
// - View state starts as new: the Dictation page, no takes, `more` true, no
//   statistics. Settings are read from the defaults each time (WindowSettings)
//   and another writer's change is seen at once (`settingChanged`).
// - The refresh, keyed on Dictation::kept + historyRevision, runs on a later
//   turn after construction and again whenever the key changes, cancelling
//   the run before. Each run: at once done when cancelled; the newest page of
//   takes; the leading run of it not yet shown goes in front of `samples`
//   (`more` is set from the first run only); `read`; then the statistics
//   ("Video" is the silent mode): on success stored, the failure flag
//   cleared, the Insights page unlocked at 600 dictated seconds, the ranked
//   applications' icons prepared; a cancelled run changes nothing further,
//   a failed one only sets `statisticsFailed` (the statistics and minutes
//   stay).
// - historyRevision grows by 1 on each day change, zone change and
//   activation (CalendarEvents), on retry() and on raiseRevision().
// - Reactions, never at creation: the updates' reveal turning true selects
//   Settings; a page change closes the languages page and, onto Insights,
//   stores "insightsOpened". A locked page cannot be selected.
// - launchAtLogin: writing registers or unregisters the login item (a
//   failure is dropped), stores the asked value, then reads the item's state
//   back (readLaunchAtLogin) so the switch settles on what the system holds.
// - The preview task: with camera access known, wakes the capture; without,
//   asks for access, keeps the answer and wakes the capture all the same.
// - Owns its InsightsPage; references everything else, which must outlive it.

#include "insights/InsightsPage.hpp"
#include "insights/Statistics.hpp"
#include "platform/concurrency/KeyedTask.hpp"
#include "store/Waits.hpp"
#include "window/Page.hpp"
#include "window/Placed.hpp"
#include "window/SidebarEntry.hpp"
#include "window/SidebarNote.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace veltrin {

class AppIcons;
class Catalog;
class Dataset;
class Dictation;
class Sample;
class Shortcut;
class SpokenLanguage;

namespace platform {
class Appearance;
class CalendarEvents;
class Defaults;
class LoginItem;
class ReduceMotion;
}

class MainWindow final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application each time the pages come on screen")
    Q_PROPERTY(QString page READ pageKey NOTIFY pageChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY headingChanged)
    Q_PROPERTY(bool shaded READ isShaded NOTIFY pageChanged)
    Q_PROPERTY(QList<QObject*> sidebar READ sidebar NOTIFY sidebarChanged)
    Q_PROPERTY(bool languagesOpen READ languagesOpen WRITE setLanguagesOpen NOTIFY languagesOpenChanged)
    Q_PROPERTY(bool cameraGranted READ cameraGranted NOTIFY cameraGrantedChanged)
    Q_PROPERTY(bool previewing READ previewing WRITE setPreviewing NOTIFY previewingChanged)
    Q_PROPERTY(
        bool confirmingVideoOff READ confirmingVideoOff WRITE setConfirmingVideoOff NOTIFY confirmingVideoOffChanged)
    Q_PROPERTY(bool read READ isRead NOTIFY samplesChanged)
    Q_PROPERTY(bool more READ more WRITE setMore NOTIFY moreChanged)
    Q_PROPERTY(bool statisticsFailed READ statisticsFailed NOTIFY statisticsFailedChanged)
    Q_PROPERTY(bool hasStatistics READ hasStatistics NOTIFY statisticsChanged)
    // What the Insights page shows: "failed", "loading" or "shown".
    Q_PROPERTY(QString insightsState READ insightsState NOTIFY insightsStateChanged)
    Q_PROPERTY(int historyRevision READ historyRevision NOTIFY historyRevisionChanged)
    Q_PROPERTY(bool insightsUnlocked READ insightsUnlocked NOTIFY insightsUnlockedChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(veltrin::InsightsPage* insights READ insights CONSTANT)
    // Set by the application right after creation, before any view reads it.
    Q_PROPERTY(QObject* settings READ settingsPage CONSTANT)
public:
    struct Models {
        Dictation& dictation;
        Dataset& dataset;
        AppIcons& icons;
    };
    struct World {
        platform::Defaults& defaults;
        const Catalog& catalog; // the spoken languages offered
        platform::Appearance& appearance;
        platform::CalendarEvents& calendar;
        platform::LoginItem& loginItem;
        // The store's statistics with `silent` as the silent mode; throws
        // CancellationError once `token` is stopped, anything else on failure.
        std::function<QCoro::Task<Statistics>(QString silent, std::stop_token token)> statistics;
        std::function<bool()> cameraGranted; // read once, at creation
        std::function<QCoro::Task<bool>()> requestCamera; // the answer; never throws
        std::function<void()> wake; // the capture's wake-up
    };

    MainWindow(Models models, World world, QObject* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] const Models& models() const { return m_models; }

    // The selected page.
    [[nodiscard]] Page page() const { return m_page; }
    void setPage(Page page);
    [[nodiscard]] QString pageKey() const { return page::keys.rawValue(m_page); }
    // The band's title: the page's, none on the history page.
    [[nodiscard]] QString heading() const;
    [[nodiscard]] bool isShaded() const { return m_page != Page::history; }
    // Opens the page named `key` unless it is locked or unknown.
    Q_INVOKABLE void open(const QString& key);
    // The entry Up or Down (step ±1) moves to from `index`, skipping locked
    // ones; the same index when none lies that way. Home and End: step ±1
    // from one past either end.
    Q_INVOKABLE int nextEntry(int index, int step) const;

    [[nodiscard]] QList<QObject*> sidebar() const;
    [[nodiscard]] std::optional<SidebarNote> insightsNote() const;

    [[nodiscard]] bool languagesOpen() const { return m_languagesOpen; }
    void setLanguagesOpen(bool open);
    // Every spoken language by English name (a stable sort), and the chosen ones.
    [[nodiscard]] QList<SpokenLanguage> languages() const;
    [[nodiscard]] QList<SpokenLanguage> chosenLanguages() const;

    [[nodiscard]] bool cameraGranted() const { return m_cameraGranted; }
    [[nodiscard]] bool previewing() const { return m_previewing; }
    void setPreviewing(bool previewing);
    [[nodiscard]] bool confirmingVideoOff() const { return m_confirmingVideoOff; }
    void setConfirmingVideoOff(bool confirming);
    [[nodiscard]] std::optional<bool> personalOn() const { return m_personalOn; }
    void setPersonalOn(std::optional<bool> on) { m_personalOn = on; }
    [[nodiscard]] std::optional<std::pair<int, int>> counts() const { return m_counts; } // (sent, total)
    void setCounts(std::optional<std::pair<int, int>> counts) { m_counts = counts; }
    [[nodiscard]] const Waits& waits() const { return m_waits; }
    void setWaits(const Waits& waits) { m_waits = waits; }

    // The history: the takes shown, newest first.
    [[nodiscard]] const QList<std::shared_ptr<Sample>>& samples() const { return m_samples; }
    void setSamples(QList<std::shared_ptr<Sample>> samples);
    [[nodiscard]] bool isRead() const { return m_read; }
    [[nodiscard]] bool more() const { return m_more; }
    void setMore(bool more);
    [[nodiscard]] std::optional<QString> opened() const { return m_opened; }
    void setOpened(std::optional<QString> identifier) { m_opened = std::move(identifier); }
    [[nodiscard]] std::optional<QString> pending() const { return m_pending; }
    void setPending(std::optional<QString> identifier) { m_pending = std::move(identifier); }
    [[nodiscard]] Placed& placed() { return m_placed; }

    [[nodiscard]] const std::optional<Statistics>& statistics() const { return m_statistics; }
    [[nodiscard]] bool hasStatistics() const { return m_statistics.has_value(); }
    [[nodiscard]] bool statisticsFailed() const { return m_statisticsFailed; }
    [[nodiscard]] QString insightsState() const;
    [[nodiscard]] int historyRevision() const { return m_historyRevision; }
    // Reads takes and statistics again (the history's delete, the day change, …).
    void raiseRevision();
    // The failure card's "Retry".
    Q_INVOKABLE void retry() { raiseRevision(); }
    [[nodiscard]] InsightsPage* insights() { return &m_insights; }
    [[nodiscard]] QObject* settingsPage() const { return m_settingsPage; }
    void setSettingsPage(QObject* page) { m_settingsPage = page; }

    // A setting of WindowSettings' table, as the window reads it.
    Q_INVOKABLE QVariant setting(const QString& key) const;
    [[nodiscard]] bool insightsUnlocked() const;
    [[nodiscard]] bool insightsOpened() const;
    [[nodiscard]] bool debugShown() const;
    // The stored dictation shortcut; the standard one when the text does not
    // parse (the text stays stored until a new shortcut is recorded).
    [[nodiscard]] Shortcut shortcut() const;
    void setShortcut(const Shortcut& shortcut);

    [[nodiscard]] bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);
    QCoro::Task<> readLaunchAtLogin();

    // The debug page's live picture as it appears.
    QCoro::Task<> preview();
    Q_INVOKABLE void startPreview();

    // The updates' reveal flag changed to `revealing`.
    void revealingChanged(bool revealing);

Q_SIGNALS:
    void pageChanged();
    void headingChanged();
    void sidebarChanged();
    void languagesOpenChanged();
    void cameraGrantedChanged();
    void previewingChanged();
    void confirmingVideoOffChanged();
    void samplesChanged();
    void moreChanged();
    void statisticsChanged();
    void statisticsFailedChanged();
    void insightsStateChanged();
    void historyRevisionChanged();
    void insightsUnlockedChanged();
    void launchAtLoginChanged();
    void shortcutChanged();
    void settingChanged(const QString& key);

private:
    void refresh();
    static QCoro::Task<> refreshing(QPointer<MainWindow> self, std::stop_token token);
    static QCoro::Task<> readingLaunchAtLogin(QPointer<MainWindow> self);
    static QCoro::Task<> previewing(QPointer<MainWindow> self);
    void takeNewest();
    void takeStatistics(Statistics statistics);
    void setStatisticsFailed(bool failed);
    void relist();
    void renote();
    void recolour();
    void settingStored(const QString& key);

    Models m_models;
    World m_world;
    InsightsPage m_insights;
    platform::KeyedTask m_refresh;
    QList<SidebarEntry*> m_entries; // one per page but the account, children
    Page m_page = Page::history;
    bool m_languagesOpen = false;
    bool m_cameraGranted = false;
    bool m_previewing = false;
    bool m_confirmingVideoOff = false;
    std::optional<bool> m_personalOn;
    std::optional<std::pair<int, int>> m_counts;
    Waits m_waits;
    QList<std::shared_ptr<Sample>> m_samples;
    bool m_read = false;
    bool m_more = true;
    std::optional<QString> m_opened;
    std::optional<QString> m_pending;
    Placed m_placed;
    std::optional<Statistics> m_statistics;
    bool m_statisticsFailed = false;
    int m_historyRevision = 0; // only grows
    QPointer<QObject> m_settingsPage; // the Settings page's bindings, a child
};

} // namespace veltrin
