/*
 * Collects telemetry as lines of JSON on disk and posts it in batches. event(), log() and
 * snapshot() each build a Row, which append() adds to outbox.jsonl; when batchRows rows have come
 * together, or a flush() begins, seal() renames that file into a batch. flush() takes the batches
 * from batches(), oldest first, and send() posts each one and deletes its file unless the sender
 * answers later. The members are changed without a lock here, so calls must not run in parallel,
 * though they may interleave while flush() waits for a post.
 */
#include "core/Outbox.hpp"

#include "core/Telemetry.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/FileSystem.hpp"
#include "schemas/DecodingError.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>

namespace veltrin {
namespace {

using namespace Components::Schemas;
namespace json = platform::json;

// Stored names.
const QString currentName = QStringLiteral("outbox.jsonl");
const QString batchExtension = QStringLiteral(".sending");
const QString propertiesKey = QStringLiteral("telemetry.properties");
const QString versionKeyPrefix = QStringLiteral("telemetry.version.");
const QString firstSeenKeyPrefix = QStringLiteral("telemetry.firstSeen.");

QString lowerUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// File errors are silent by design: they cost this row and nothing more.
void appendLine(const QString& folder, const QString& path, const QByteArray& line)
{
    platform::FileSystem& files = platform::FileSystem::shared();
    try {
        try {
            files.append(path, line);
        } catch (const platform::FileError& error) {
            // A missing part of the path can be made good, so only ENOENT leads to a second try.
            // Other errors go on to the outer handler, which drops the row.
            if (error.error() != ENOENT)
                throw;
            // No folder yet, or it was removed: make it, for this user
            // alone as every folder of ours, and try once more.
            QDir().mkpath(QFileInfo(folder).path());
            try {
                files.createFolder(folder);
            } catch (const platform::FileError&) {
                // Made meanwhile by another writer, or not to be made: the append says.
            }
            files.append(path, line);
        }
    } catch (const platform::FileError&) {
    }
}

// Absent data, text that does not parse and JSON that is not an object all give an empty set, so
// damaged properties do not keep the outbox from starting.
json::Object loadProperties(platform::Defaults& defaults)
{
    const auto data = defaults.data(propertiesKey);
    if (!data)
        return {};
    try {
        const json::Value value = json::parse(*data);
        if (const auto* object = value.object())
            return *object;
    } catch (const json::ParseError&) {
    }
    return {};
}

} // namespace

json::Value Outbox::Row::encode() const
{
    json::Object object;
    if (event)
        object.emplace(QStringLiteral("event"), event->encode());
    if (log)
        object.emplace(QStringLiteral("log"), log->encode());
    if (person)
        object.emplace(QStringLiteral("person"), person->encode());
    return json::Value(std::move(object));
}

Outbox::Row Outbox::Row::decode(const json::Value& value)
{
    const json::Object* object = value.object();
    if (!object)
        throw DecodingError(QStringLiteral("a row is not a JSON object"));
    // Keys are looked up one by one and unknown ones ignored, so {} decodes to an empty row, which
    // adds nothing to a request.
    Row row;
    if (auto it = object->find(QStringLiteral("event")); it != object->end())
        row.event = TelemetryEvent::decode(it->second);
    if (auto it = object->find(QStringLiteral("log")); it != object->end())
        row.log = TelemetryLog::decode(it->second);
    if (auto it = object->find(QStringLiteral("person")); it != object->end())
        row.person = TelemetryPerson::decode(it->second);
    return row;
}

// The device identifier comes from the keychain and the properties from the defaults, so both
// carry over from earlier runs, while the session identifier is new for each outbox. The user is
// not restored here; identify() sets it.
Outbox::Outbox(Environment environment)
    : m_env(std::move(environment))
    , m_device(device(*m_env.keychain, m_env.deviceService))
    , m_session(lowerUUID())
    , m_properties(loadProperties(*m_env.defaults))
{
    m_env.keychain = nullptr; // only needed for the device identifier
}

qint64 Outbox::now() const
{
    return m_env.clock->millisecondsSince1970();
}

QString Outbox::currentFile() const
{
    return m_env.folder + QLatin1Char('/') + currentName;
}

QString Outbox::cutMessage(const QString& message)
{
    // The size counts UTF-16 units, so an emoji outside the basic plane counts as two. Putting one
    // replacement character in place of half a pair keeps the cut text at exactly messageLimit
    // units.
    if (message.size() <= messageLimit)
        return message;
    QString cut = message.left(messageLimit);
    // A pair split by the cut cannot be encoded: its first half becomes U+FFFD.
    if (cut.back().isHighSurrogate())
        cut.back() = QChar(QChar::ReplacementCharacter);
    return cut;
}

TelemetryEnvelope Outbox::envelope(qint64 time, const TelemetrySink::Properties& properties) const
{
    // User, locale and time zone are taken as they are when the row is made, so a later identify()
    // does not alter rows already written. The time comes from the caller and may lie before now.
    return {
        .time = time,
        .serviceVersion = m_env.serviceVersion,
        .osVersion = m_env.osVersion,
        .userId = m_userID,
        .deviceId = m_device,
        .sessionId = m_session,
        .locale = m_env.locale().left(localeLimit),
        .tz = m_env.timeZone(),
        .attributes = TelemetryEnvelope::AttributesPayload { TelemetrySink::json(properties) },
    };
}

void Outbox::event(const QString& name, const TelemetrySink::Properties& properties, qint64 time)
{
    // The row holds a copy of the user properties, so the event keeps the values that held when it
    // was recorded.
    append(Row { .event = TelemetryEvent {
                     .envelope = envelope(time, properties),
                     .event = name,
                     .userProperties = TelemetryEvent::UserPropertiesPayload { m_properties },
                 } });
}

void Outbox::log(
    TelemetrySink::Level level, const QString& message, const TelemetrySink::Properties& properties, qint64 time)
{
    // Every level of ours is a level of the ingest, under the same raw value.
    const TelemetryLog::LevelPayload wire
        = TelemetryLog::LevelPayload::from(Telemetry::rawValue(level)).value_or(TelemetryLog::LevelPayload::error);
    append(Row { .log = TelemetryLog {
                     .envelope = envelope(time, properties),
                     .level = wire,
                     .message = cutMessage(message),
                 } });
}

void Outbox::set(const TelemetrySink::Changes& changes)
{
    // The changes are applied to a copy and the result is compared as a whole. Removing a key that
    // is not there, or setting a value it already has, therefore writes nothing and makes no
    // snapshot.
    json::Object next = m_properties;
    for (const auto& [key, value] : changes) {
        if (value)
            next.insert_or_assign(key, value->json());
        else
            next.erase(key);
    }
    if (next == m_properties)
        return;
    m_properties = std::move(next);
    // Saved whether or not a user is known. Without one snapshot() does nothing, and the next
    // identify() with a user sends the whole set.
    m_env.defaults->set(propertiesKey, json::write(json::Value(m_properties)));
    snapshot();
}

void Outbox::identify(const std::optional<QString>& userID)
{
    if (userID == m_userID)
        return;
    // Must be set before snapshot(), which reads it. With no user the call below writes no row,
    // and later envelopes carry no user.
    m_userID = userID;
    snapshot();
}

void Outbox::snapshot()
{
    if (!m_userID)
        return;
    const qint64 time = now();
    platform::Defaults& defaults = *m_env.defaults;
    const QString versionKey = versionKeyPrefix + *m_userID;
    const QString firstSeenKey = firstSeenKeyPrefix + *m_userID;

    // Versions rise strictly, also when the clock is set back.
    const qint64 version = std::max(defaults.integer(versionKey).value_or(0) + 1, time);
    defaults.set(versionKey, QVariant(version));
    // The keys hold the user identifier, so a user who comes back after another one keeps the
    // first time recorded and goes on from the same version.
    const qint64 firstSeen = defaults.integer(firstSeenKey).value_or(time);
    defaults.set(firstSeenKey, QVariant(firstSeen));

    append(Row { .person = TelemetryPerson {
                     .userId = *m_userID,
                     .firstSeen = firstSeen,
                     .version = version,
                     .userProperties = TelemetryPerson::UserPropertiesPayload { m_properties },
                 } });
}

void Outbox::append(const Row& row)
{
    QByteArray line = json::write(row.encode());
    // send() splits the file at line breaks, so a row must be written as one line with no raw
    // break inside.
    line.append('\n');
    appendLine(m_env.folder, currentFile(), line);
    // Counts calls, not lines on disk: appendLine() reports no failure, so a row that could not be
    // written counts too.
    ++m_pending;
    if (m_pending == batchRows) {
        // Sealed before m_onFull runs, so the callback finds the full batch already under its
        // final name and the count back at zero.
        seal();
        if (m_onFull)
            m_onFull();
    }
}

void Outbox::seal()
{
    m_pending = 0;
    // The milliseconds come first and have 13 digits for present-day dates, so sorting the names
    // as text sorts them by time. The UUID keeps two batches sealed in the same millisecond apart.
    const QString batch
        = m_env.folder + QLatin1Char('/') + QString::number(now()) + QLatin1Char('-') + lowerUUID() + batchExtension;
    try {
        platform::FileSystem::shared().rename(currentFile(), batch);
    } catch (const platform::FileError&) {
        // No current file: nothing to seal.
    }
}

QString Outbox::device(platform::Keychain& keychain, const QString& service)
{
    const platform::KeychainRead read = keychain.read(service);
    if (read.status == platform::KeychainStatus::ok) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(read.data);
        // Asked only after the text has been built, because the decoder does its work in that
        // conversion and not before.
        if (!utf8.hasError())
            return text;
    }
    // Reached when the read did not succeed or the data is not valid UTF-8. The new identifier is
    // stored under the same service for later runs to find.
    const QString made = lowerUUID();
    keychain.write(service, QString(), made.toUtf8());
    return made;
}

TelemetrySender::~TelemetrySender() = default;

QStringList Outbox::batches()
{
    QDir folder(m_env.folder);
    QFileInfoList entries = folder.entryInfoList({ QStringLiteral("*") + batchExtension },
        QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive, QDir::NoSort);
    // Descending by path puts the newest first, so the limits below are used up by recent batches
    // and the oldest are the ones to go.
    std::sort(entries.begin(), entries.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return a.absoluteFilePath() > b.absoluteFilePath(); });
    QStringList kept;
    qint64 total = 0;
    int dropped = 0;
    for (const QFileInfo& entry : entries) {
        // Dropped files stay in the total, so once the byte limit is passed every older batch goes
        // too. Were the limit 100, sizes of 60, 50 and 10 would give 60, 110 and 120: only the
        // first is kept, though the last would still have fitted.
        total += std::max<qint64>(0, entry.size());
        if (total <= batchBytesCap && kept.size() < batchCountCap) {
            // Prepending turns the order round again, so the caller gets the oldest batch first.
            kept.prepend(entry.absoluteFilePath());
        } else {
            QFile::remove(entry.absoluteFilePath());
            ++dropped;
        }
    }
    if (dropped > 0) {
        const QString which = dropped == 1 ? QStringLiteral("its oldest unsent batch")
                                           : QStringLiteral("its %1 oldest unsent batches").arg(dropped);
        platform::Log(QStringLiteral("telemetry"))
            .notice(QStringLiteral("The telemetry outbox dropped %1 to stay within %2 batches and %3 bytes.")
                        .arg(which)
                        .arg(batchCountCap)
                        .arg(batchBytesCap));
    }
    return kept;
}

// The batch path is taken by value because the coroutine outlives the call that starts it. The
// sender is only referred to and must live until the task ends.
QCoro::Task<bool> Outbox::send(QString batch, TelemetrySender& sender, std::stop_token stop)
{
    QByteArray bytes;
    if (QFile file(batch); file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    TelemetryIngestRequest request { {}, {}, std::vector<TelemetryPerson> {} };
    for (const QByteArray& line : bytes.split('\n')) {
        // Each row ends with a line break, so "a\nb\n" splits into "a", "b" and an empty piece,
        // which is skipped here.
        if (line.isEmpty())
            continue;
        try {
            Row row = Row::decode(json::parse(line));
            if (row.event)
                request.events.push_back(std::move(*row.event));
            if (row.log)
                request.logs.push_back(std::move(*row.log));
            if (row.person)
                request.persons->push_back(std::move(*row.person));
        } catch (const std::exception&) {
            // A line that does not decode is left out of the batch.
        }
    }
    // The file name without its extension. It stays the same each time the same file is posted
    // again.
    QString batchID = QFileInfo(batch).fileName();
    batchID.chop(batchExtension.size());
    // Set beforehand, so that an exception from making the post or from awaiting it leaves the
    // batch in place.
    TelemetrySender::SendResult result = TelemetrySender::SendResult::later;
    try {
        auto post = sender.post(std::move(batchID), std::move(request), std::move(stop));
        result = co_await std::move(post);
    } catch (...) {
        // A sender that breaks its contract keeps the batch for a later pass.
    }
    if (result == TelemetrySender::SendResult::later)
        co_return false;
    QFile::remove(batch);
    co_return true;
}

QCoro::Task<> Outbox::flush(TelemetrySender& sender, std::stop_token stop)
{
    // Done before the check below, so a call during a running pass still closes the current file.
    // That pass already has its list of batches, so the new one waits for a later flush().
    seal();
    if (m_sending)
        co_return;
    // Nothing suspends between the check and this line, so two interleaved calls cannot both start
    // a pass.
    m_sending = true;
    for (const QString& batch : batches()) {
        auto posting = send(batch, sender, stop);
        // The first batch that has to wait ends the pass. Newer ones stay on disk behind it, which
        // keeps the order from oldest to newest.
        if (!co_await std::move(posting))
            break;
    }
    // Exceptions from the sender are caught in send(), so they cannot skip this line and block
    // later passes.
    m_sending = false;
}

} // namespace veltrin
