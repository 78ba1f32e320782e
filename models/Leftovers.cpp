/*
 * Deletes model files by comparing what is on disk with what the caller says is in use. sweep()
 * copies its arguments into one job on a serial queue, which drops other releases of a family,
 * then unused graphs of the kept folder, then old entries of the compiled cache. The last two
 * steps delete nothing when they know too little, such as with an empty graph set or an unknown
 * birth time.
 */
#include "models/Leftovers.hpp"

#include "core/AppEnvironment.hpp"
#include "models/RemoveQuietly.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/Paths.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>

namespace veltrin {
namespace {

QStringList namesIn(const QString& folder)
{
    // Hidden and System bring in dot files and broken links, which a plain listing leaves out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class StatxBirthTimes final : public Leftovers::BirthTimes {
public:
    std::optional<QDateTime> of(const QString& path) const override { return platform::Files::birthTime(path); }
};

platform::SerialQueue& sweeps()
{
    // Never destroyed: a sweep may still be queued when the program ends.
    static auto* queue = new platform::SerialQueue(QStringLiteral("models.sweep"));
    return *queue;
}

} // namespace

Leftovers::BirthTimes::~BirthTimes() = default;

const Leftovers::BirthTimes& Leftovers::BirthTimes::system()
{
    static const StatxBirthTimes times;
    return times;
}

QString Leftovers::folder()
{
    return AppEnvironment::supportDirectory();
}

QStringList Leftovers::speakerReleases()
{
    const QString folder = AppEnvironment::supportDirectory() + QStringLiteral("/diarize-v1");
    return platform::Files::exists(folder) ? QStringList { folder } : QStringList {};
}

QString Leftovers::compiledCache()
{
    return platform::Paths::caches() + QLatin1Char('/') + AppEnvironment::bundleID()
        + QStringLiteral("/compiled-models");
}

std::optional<QString> Leftovers::dropCompiledCache(const QString& cache)
{
    try {
        platform::Files::removeTree(cache);
    } catch (const platform::FileError& error) {
        if (error.error() != ENOENT)
            return error.description();
    }
    return std::nullopt;
}

std::optional<QString> Leftovers::build()
{
    return std::nullopt;
}

bool Leftovers::isBuildFolder(const QString& name)
{
    // \z, unlike $, also refuses a trailing newline, and the capital is required, so "24b83" does
    // not match.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{2}[A-Z][0-9]+[a-z]?\\z"));
    return pattern.match(name).hasMatch();
}

void Leftovers::sweep(const QString& family, const QString& keeping, const QStringList& current,
    const std::optional<QSet<QString>>& graphs)
{
    sweeps().post([family, keeping, current, graphs] {
        const QString releases = folder();
        dropEarlierReleases(family, keeping, releases);
        // Without a kept name the path would lead to the support directory itself, so the step is
        // skipped.
        if (graphs && !keeping.isEmpty())
            dropUnusedGraphs(releases + QLatin1Char('/') + keeping, *graphs);
        dropStaleCompilations(current, compiledCache(), build());
    });
}

void Leftovers::dropEarlierReleases(const QString& family, const QString& keeping, const QString& in)
{
    for (const QString& name : namesIn(in)) {
        // Only the name is lower-cased, so `family` must be given in lower case. With "audio" and
        // keeping "audio-v3", "audio-v2" and "audio-v2.partial" go, while "audio-v3.partial"
        // stays.
        if (name.toLower().startsWith(family) && name != keeping && name != keeping + QStringLiteral(".partial"))
            removeQuietly(in + QLatin1Char('/') + name);
    }
}

void Leftovers::dropUnusedGraphs(const QString& folder, const QSet<QString>& keeping)
{
    if (keeping.isEmpty())
        return;
    for (const QString& name : namesIn(folder)) {
        if (name.endsWith(QStringLiteral(".mlmodelc")) && !keeping.contains(name))
            removeQuietly(folder + QLatin1Char('/') + name);
    }
}

void Leftovers::dropStaleCompilations(
    const QStringList& current, const QString& cache, const std::optional<QString>& build, const BirthTimes& births)
{
    if (current.isEmpty() || !build)
        return;
    std::optional<QDateTime> oldest;
    for (const QString& path : current) {
        const auto born = births.of(path);
        // A folder of unknown age could be the oldest, so there is no certain cut-off.
        if (!born)
            return;
        if (!oldest || *born < *oldest)
            oldest = born;
    }
    const QStringList names = namesIn(cache);
    if (!names.contains(*build))
        return;
    for (const QString& name : names) {
        // Names that do not look like a build are left alone, whatever else sits in the cache.
        if (name != *build && isBuildFolder(name))
            removeQuietly(cache + QLatin1Char('/') + name);
    }
    const QString running = cache + QLatin1Char('/') + *build;
    for (const QString& name : namesIn(running)) {
        const QString entry = running + QLatin1Char('/') + name;
        // If the oldest current folder was born on day 3, an entry of day 2 goes and one of day 5
        // stays, as does one with no birth time.
        if (const auto born = births.of(entry); born && *born < *oldest)
            removeQuietly(entry);
    }
}

} // namespace veltrin
