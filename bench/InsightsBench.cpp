// The insights' reads over a store of 100,000 takes (three years, eight
// applications, a streak of 365 days up to now), each beside the sqlite3
// shell running the same SQL (BEGIN, the queries, ROLLBACK) on the same file
// opened read-only, as its own `.timer` reports it; the plan of the streak's
// probe; and preparing 30 applications' names and icons, from their desktop
// entries (cold) and from the icon cache (warm), beside the same entries
// read and icons decoded alone.

#include "insights/AppIcons.hpp"
#include "insights/Statistics.hpp"
#include "insights/Tally.hpp"
#include "platform/desktop/DesktopEntries.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace veltrin;

// Times the insights' database reads and the preparation of application icons over fixtures made
// once a run. main() fills a store and a folder of 30 made-up applications, then publishes them
// through two pointers that the benchmarks read, so both must be set before the benchmarks run.
// The two database benchmarks time the library's read, then pass hand-written SQL to the sqlite3
// shell on the same file and report the shell's median as a counter. That SQL is a copy of the
// queries, so a change to the real ones has to be repeated here for the comparison to hold.
const QString video = QStringLiteral("Video");

// Members are destroyed in reverse order, so the dataset goes before the temporary folder that
// holds its file. `now` is fixed once by fill(), and the reads and the scripts use that same
// instant.
struct Store {
    QTemporaryDir home;
    std::unique_ptr<Dataset> dataset;
    QString file;
    QDateTime now;
};

// Made in main(), after the application object, and gone before it.
Store* made = nullptr;
// Valid only after main() has set the pointer; nothing here checks it.
Store& store()
{
    return *made;
}

void fill(Store& s)
{
    {
        s.dataset = std::make_unique<Dataset>(s.home.path());
        s.file = s.dataset->container()->file();
        s.now = QDateTime::currentDateTime();
        const QStringList apps { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.kde.kate"),
            QStringLiteral("firefox-esr"), QStringLiteral("org.gnome.Terminal"), QStringLiteral("thunderbird"),
            QStringLiteral("code"), QStringLiteral("libreoffice-writer"), QStringLiteral("app.veltrin") };
        constexpr int takes = 100000;
        constexpr int days = 3 * 365;
        auto context = s.dataset->container()->newContext();
        for (int i = 0; i < takes; ++i) {
            // Spreads the takes evenly over 1,095 days, which gives 91 or 92 rounds of one take a
            // day.
            int daysAgo = i % days;
            // Days 0 to 364 have takes and day 365 has none, which makes the streak 365. The moved
            // takes join those already on day 366.
            if (daysAgo == 365) // a day without takes ends the streak at 365 days
                daysAgo = 366;
            Dataset::Take take;
            const QDate day = s.now.date().addDays(-daysAgo);
            // The round number is the minute of the day: take 99,999 is in round 91, so it falls
            // 354 days ago at 01:31. Today's minutes wrap at the last full hour, so at 03:20 they
            // stay under 180. Just after midnight that bound would be 0, and max() makes it 1 to
            // avoid a remainder by zero.
            const int minutes = (i / days) % (daysAgo == 0 ? std::max(1, s.now.time().hour() * 60) : 1440);
            take.recordedAt = QDateTime(day, QTime(minutes / 60, minutes % 60));
            // A take later than `now` would be left out by the queries, which stop at that
            // instant.
            if (take.recordedAt > s.now)
                take.recordedAt = s.now.addSecs(-1);
            // One take in seven is a video, so the separate video sums have something to add up.
            take.mode = i % 7 == 0 ? video : QStringLiteral("Audio");
            take.output = QStringLiteral("short");
            take.appId = apps[i % apps.size()];
            take.duration = 2 + i % 30;
            // Runs from 0 to 49, so takes without words are in the store as well.
            take.words = i % 50;
            context->insert(std::make_shared<Sample>(take, QStringLiteral("take-%1").arg(i), QStringLiteral("UTC")));
        }
        context->save();
    }
}

// 17 significant digits are enough to read back the same double, so the shell compares with
// exactly the instant the library is given.
QString literal(double value)
{
    return QString::number(value, 'g', 17);
}

// The statistics' queries as the shell runs them, with their arguments written in.
QString statisticsScript(const Store& s)
{
    // Made from the time alone, to take the period's start and today's date from the class itself
    // and not work them out a second time.
    const Statistics empty(s.now);
    const QString start = literal(secondsSince2001(empty.start.startOfDay()));
    const QString now = literal(secondsSince2001(s.now));
    // A null counts as 0 and a negative value is raised to 0. With two arguments SQLite's max()
    // works on one row, so the clamping happens before the sum.
    const QString usage
        = QStringLiteral("sum(max(0, coalesce(ZDURATION, 0))), sum(max(0, coalesce(ZWORDS, 0))), count(*), "
                         "sum(CASE WHEN ZMODE = 'Video' THEN max(0, coalesce(ZDURATION, 0)) ELSE 0 END), "
                         "sum(CASE WHEN ZMODE = 'Video' THEN max(0, coalesce(ZWORDS, 0)) ELSE 0 END)");
    // The column counts seconds from 2001 and SQLite's 'unixepoch' from 1970; 978307200 is the
    // distance between them. A stored 0 becomes 2001-01-01 00:00 UTC, and then the local date of
    // that moment.
    const QString day = QStringLiteral("date(CAST(ZRECORDEDAT + 978307200 AS INTEGER), 'unixepoch', 'localtime')");
    const QString anchor = literal(secondsSince2001(empty.today.startOfDay()));
    // Three reads in one transaction: totals by application before the period, totals by day and
    // application within it, and the streak. The streak starts from today and adds the day before
    // for as long as the current day has a take. With takes on days 0 to 364 it lists days 0 to
    // 365, which is 366 rows, and the final minus 1 gives 365. The '%s' in strftime is no place
    // marker to QString::arg, which replaces only numbered ones.
    return QStringLiteral("BEGIN;\n")
        + QStringLiteral(
            "SELECT coalesce(ZAPPID, ''), %1 FROM ZSAMPLE WHERE ZRECORDEDAT < %2 GROUP BY coalesce(ZAPPID, '');\n")
              .arg(usage, start)
        + QStringLiteral("SELECT %1 AS day, coalesce(ZAPPID, ''), %2 FROM ZSAMPLE WHERE ZRECORDEDAT >= %3 AND "
                         "ZRECORDEDAT <= %4 GROUP BY day, coalesce(ZAPPID, '');\n")
              .arg(day, usage, start, now)
        + QStringLiteral("WITH RECURSIVE active(day) AS (SELECT date(CAST(%1 + 978307200 AS INTEGER), 'unixepoch', "
                         "'localtime') UNION ALL SELECT date(day, '-1 day') FROM active WHERE EXISTS (SELECT 1 FROM "
                         "ZSAMPLE WHERE ZRECORDEDAT >= strftime('%s', day, 'utc') - 978307200 AND ZRECORDEDAT < "
                         "strftime('%s', date(day, '+1 day'), 'utc') - 978307200 AND ZRECORDEDAT <= %2)) SELECT "
                         "count(*) - 1 FROM active;\n")
              .arg(anchor, now)
        + QStringLiteral("ROLLBACK;\n");
}

QString tallyScript()
{
    // Must group by local day just as the statistics do, or takes near midnight would move to
    // another day.
    const QString day = QStringLiteral("date(CAST(ZRECORDEDAT + 978307200 AS INTEGER), 'unixepoch', 'localtime')");
    // No time limits here: the tally covers the whole table. Here max() has one argument and is
    // the aggregate, so it gives the largest word count of a single take. A local midnight date
    // has a Julian day ending in .5 and the cast drops the fraction: 2001-01-01 is 2451910.5 and
    // becomes 2451910, the next day 2451911. Neighbouring days thus differ by exactly 1.
    return QStringLiteral(
               "BEGIN;\nSELECT sum(max(0, coalesce(ZDURATION, 0))), sum(max(0, coalesce(ZWORDS, 0))), "
               "max(coalesce(ZWORDS, 0)), count(CASE WHEN ZMODE = 'Video' THEN 1 END), sum(CASE WHEN ZMODE = 'Video' "
               "THEN max(0, coalesce(ZDURATION, 0)) END), sum(CASE WHEN ZMODE = 'Video' THEN max(0, coalesce(ZWORDS, "
               "0)) END), count(DISTINCT CASE WHEN coalesce(ZAPPID, '') NOT IN ('', '') THEN ZAPPID END) FROM "
               "ZSAMPLE;\n")
        + QStringLiteral("SELECT CAST(julianday(%1) AS INTEGER), sum(max(0, coalesce(ZDURATION, 0))) FROM ZSAMPLE "
                         "GROUP BY 1 ORDER BY 1;\n")
              .arg(day)
        + QStringLiteral("SELECT count(*) FROM ZSAMPLE WHERE ZLANGUAGE != '' GROUP BY ZLANGUAGE;\nROLLBACK;\n");
}

// The shell's output for `script` on the file opened read-only.
QString shell(const QString& file, const QString& script)
{
    QProcess process;
    // Started on the file itself, in a process of its own, so none of the dataset's connections or
    // caches are used.
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-readonly"), file });
    process.write(script.toUtf8());
    // The end of the input is what makes the shell quit. Without it the wait below, which has no
    // time limit, would not return.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The sum of the real times `.timer on` reports, in milliseconds.
double shellMilliseconds(const QString& file, const QString& script)
{
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    double total = 0;
    // The timer is switched on before the script, and the shell then prints a line for each
    // statement. BEGIN and ROLLBACK are therefore part of the sum. The times are in seconds: 0.012
    // adds 12 ms. Output without such lines, as when the shell cannot be started, gives 0.
    auto matches = runTime.globalMatch(shell(file, QStringLiteral(".timer on\n") + script));
    while (matches.hasNext())
        total += matches.next().captured(1).toDouble() * 1000;
    return total;
}

void reportShell(benchmark::State& state, const QString& script)
{
    std::vector<double> times;
    // Ten separate shell runs, after the benchmark's own loop and so outside its timing. Sorted,
    // the entry at index 5 is the upper of the two middle ones, which a slow first run hardly
    // moves.
    for (int i = 0; i < 10; ++i)
        times.push_back(shellMilliseconds(store().file, script));
    std::sort(times.begin(), times.end());
    state.counters["sqlite3_shell_ms"] = times[times.size() / 2];
}

void StatisticsRead(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        // Reads by file path and with the fixed `now`, so a run that passes midnight still sees
        // the same days.
        const Statistics read = Statistics::read(s.file, s.now, video, {});
        benchmark::DoNotOptimize(read.streak);
        // Guards the fixture: a streak of another length would have the probe walk a different
        // number of days and make the times incomparable.
        if (read.streak != 365)
            state.SkipWithError("the fixture's streak is not 365 days");
    }
    reportShell(state, statisticsScript(s));
}

void TallyRead(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        const Tally tally = Tally::read(s.file, video, {});
        benchmark::DoNotOptimize(tally.activeDays);
    }
    reportShell(state, tallyScript());
}

// The folder is declared first and so outlives the entries that read from it.
struct Applications {
    QTemporaryDir root;
    std::unique_ptr<platform::XdgDesktopEntries> entries;
    QList<QString> ids;
};

Applications* installed = nullptr;
Applications& applications()
{
    return *installed;
}

void install(Applications& a)
{
    {
        const QString data = a.root.path() + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/applications"));
        QDir().mkpath(data + QStringLiteral("/icons/hicolor/256x256/apps"));
        // The icon theme's index: it declares the one folder the icons are saved in, as a fixed
        // size of 256.
        QFile index(data + QStringLiteral("/icons/hicolor/index.theme"));
        index.open(QIODevice::WriteOnly);
        index.write("[Icon Theme]\nDirectories=256x256/apps\n[256x256/apps]\nSize=256\nType=Fixed\n");
        index.close();
        for (int i = 0; i < 30; ++i) {
            const QString id = QStringLiteral("org.example.App%1").arg(i);
            QImage icon(256, 256, QImage::Format_ARGB32);
            // Hues run from 0 to 348 in steps of 12, within the 359 that HSV allows, so the 30
            // icons differ in colour.
            icon.fill(QColor::fromHsv(i * 12, 200, 220));
            icon.save(data + QStringLiteral("/icons/hicolor/256x256/apps/") + id + QStringLiteral(".png"));
            QFile entry(data + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
            entry.open(QIODevice::WriteOnly);
            // The icon is given by name, without folder or extension; it has to equal the PNG's
            // base name for the theme lookup to find it.
            entry.write("[Desktop Entry]\nType=Application\nName=App " + QByteArray::number(i) + "\nIcon=" + id.toUtf8()
                + "\n");
            a.ids.append(id);
        }
        // Made last, when the files are already in place, and pointed at this data folder, so the
        // result doesn't depend on what the machine has installed.
        a.entries = std::make_unique<platform::XdgDesktopEntries>(
            platform::XdgDesktopEntries::Folders { { data }, {}, QStringLiteral("C") });
    }
}

// Runs the asynchronous preparation to its end from ordinary code, by turning the event loop until
// the coroutine sets the flag.
void prepare(AppIcons& icons, const QList<QString>& ids)
{
    bool done = false;
    // The coroutine uses its captures through this lambda object, so `run` must live until the
    // coroutine ends. The loop below sees to that by not returning before `done` is set.
    auto run = [&]() -> QCoro::Task<> {
        co_await icons.prepare(ids);
        done = true;
    };
    auto running = run();
    // If the preparation finishes without suspending, `done` is already true and the loop is
    // skipped; waiting for an event then could block for good.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void PrepareThirtyApps(benchmark::State& state)
{
    Applications& a = applications();
    const bool warm = state.range(0) == 1;
    const QString warmCache = a.root.path() + QStringLiteral("/warm");
    // One untimed pass fills the cache folder. Its AppIcons is gone before the loop starts, so
    // only what is on disk is carried over.
    if (warm) {
        AppIcons icons(*a.entries, warmCache);
        prepare(icons, a.ids);
    }
    int run = 0;
    for (auto _ : state) {
        const QString cache = warm ? warmCache : a.root.path() + QStringLiteral("/cold%1").arg(run++);
        // A new object for each iteration, so names and icons held in memory by the last one are
        // not reused.
        AppIcons icons(*a.entries, cache);
        prepare(icons, a.ids);
        benchmark::DoNotOptimize(icons.entries().size());
    }
}

// The reference: the same 30 desktop entries read and icons decoded alone.
void ReadThirtyEntriesAndIconsAlone(benchmark::State& state)
{
    Applications& a = applications();
    const QString data = a.root.path() + QStringLiteral("/data");
    for (auto _ : state) {
        for (const QString& id : a.ids) {
            QFile entry(data + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
            if (entry.open(QIODevice::ReadOnly))
                benchmark::DoNotOptimize(entry.readAll());
            // The constructor decodes the PNG. The entry above is only read as bytes, so this
            // reference leaves out parsing and the search through the icon theme.
            const QImage icon(data + QStringLiteral("/icons/hicolor/256x256/apps/") + id + QStringLiteral(".png"));
            benchmark::DoNotOptimize(icon.constBits());
        }
    }
}

// Registration happens before main(), but the functions run only from RunSpecifiedBenchmarks(),
// when the fixtures exist.
BENCHMARK(StatisticsRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TallyRead)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time matters here, since the preparation is waited for in the event loop and CPU time would
// leave that waiting out. The two cases are listed as warm:0 and warm:1.
BENCHMARK(PrepareThirtyApps)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadThirtyEntriesAndIconsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the variable when the application object is made, so it has to be set before that.
    // A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Store s;
    fill(s);
    // Set before the plan is printed below, as that already goes through store().
    made = &s;
    Applications a;
    install(a);
    installed = &a;
    // The plan of the streak's probe, which must search the ZRECORDEDAT index.
    std::printf("streak probe: %s\n",
        qPrintable(shell(store().file,
            QStringLiteral("EXPLAIN QUERY PLAN SELECT 1 FROM ZSAMPLE WHERE ZRECORDEDAT >= 1 AND ZRECORDEDAT < 2 AND "
                           "ZRECORDEDAT <= 3;\n"))
                       .trimmed()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
