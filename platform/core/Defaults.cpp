#include "platform/core/Defaults.hpp"

#include "platform/core/Bundle.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Paths.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltrin::platform {
namespace {

// Stored form (marked: renaming any of these breaks existing files and the
// installer's writes): one JSON object, each key mapped to an object with a
// single member whose name is the value's type.
constexpr auto typeBoolean = QLatin1StringView("boolean");
constexpr auto typeInteger = QLatin1StringView("integer"); // decimal text: JSON numbers lose 64-bit precision
constexpr auto typeDouble = QLatin1StringView("double");
constexpr auto typeString = QLatin1StringView("string");
constexpr auto typeData = QLatin1StringView("data"); // base64
constexpr auto typeDate = QLatin1StringView("date"); // ISO 8601, UTC, milliseconds
constexpr auto typeArray = QLatin1StringView("array");
constexpr auto typeDictionary = QLatin1StringView("dictionary");

QJsonValue encode(const QVariant& value)
{
    QJsonObject tagged;
    switch (value.typeId()) {
    case QMetaType::Bool:
        tagged.insert(typeBoolean, value.toBool());
        break;
    case QMetaType::LongLong:
        tagged.insert(typeInteger, QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
        tagged.insert(typeDouble, value.toDouble());
        break;
    case QMetaType::QString:
        tagged.insert(typeString, value.toString());
        break;
    case QMetaType::QByteArray:
        tagged.insert(typeData, QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        tagged.insert(typeDate, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(encode(element));
        tagged.insert(typeArray, array);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encode(it.value()));
        tagged.insert(typeDictionary, object);
        break;
    }
    default:
        break; // only stored forms reach here
    }
    return tagged;
}

std::optional<QVariant> decode(const QJsonValue& json)
{
    const QJsonObject tagged = json.toObject();
    if (tagged.size() != 1)
        return std::nullopt;
    const QString type = tagged.begin().key();
    const QJsonValue v = tagged.begin().value();
    if (type == typeBoolean && v.isBool())
        return QVariant(v.toBool());
    if (type == typeInteger && v.isString()) {
        bool ok = false;
        const qint64 number = v.toString().toLongLong(&ok);
        return ok ? std::optional(QVariant(number)) : std::nullopt;
    }
    if (type == typeDouble && v.isDouble())
        return QVariant(v.toDouble());
    if (type == typeString && v.isString())
        return QVariant(v.toString());
    if (type == typeData && v.isString())
        return QVariant(QByteArray::fromBase64(v.toString().toLatin1()));
    if (type == typeDate && v.isString()) {
        const QDateTime date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        return date.isValid() ? std::optional(QVariant(date)) : std::nullopt;
    }
    if (type == typeArray && v.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : v.toArray()) {
            auto decoded = decode(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (type == typeDictionary && v.isObject()) {
        QVariantMap map;
        const QJsonObject object = v.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// The file's entries as stored: empty when there is no file (or an empty
// one), none when it exists but cannot be read as one JSON object. `text`,
// when given, receives the bytes of a file that reads.
std::optional<QJsonObject> readObject(const QString& path, QByteArray* text = nullptr)
{
    QFile file(path);
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() && file.error() == QFileDevice::NoError)
        return QJsonObject();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    if (text)
        *text = bytes;
    return document.object();
}

// Where the top-level members of a JSON object's text lie: each from its
// name's opening quote to the end of its value. Only for text that
// QJsonDocument read as one object; none for anything this scan does not
// follow. Iterative, so a deeply nested value costs no stack.
struct Member {
    QString name;
    qsizetype begin = 0;
    qsizetype end = 0;
};
struct Members {
    qsizetype open = 0; // the object's "{"
    qsizetype close = 0; // its "}"
    QList<Member> members;
};

qsizetype skipSpace(const QByteArray& text, qsizetype i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
        ++i;
    return i;
}

// From the opening quote to just after the closing one; -1 when unclosed.
qsizetype skipString(const QByteArray& text, qsizetype i)
{
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return -1;
}

// From a value's first byte to just after its last.
qsizetype skipValue(const QByteArray& text, qsizetype i)
{
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = skipString(text, i);
            if (i < 0 || depth == 0)
                return i;
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return i; // a number or word just before the object's end
            ++i;
            if (--depth == 0)
                return i;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
            return i;
        } else {
            ++i;
        }
    }
    return depth == 0 ? i : -1;
}

std::optional<Members> membersOf(const QByteArray& text)
{
    Members found;
    qsizetype i = skipSpace(text, 0);
    if (i >= text.size() || text[i] != '{')
        return std::nullopt;
    found.open = i;
    i = skipSpace(text, i + 1);
    while (i < text.size() && text[i] != '}') {
        if (!found.members.isEmpty()) {
            if (text[i] != ',')
                return std::nullopt;
            i = skipSpace(text, i + 1);
        }
        if (i >= text.size() || text[i] != '"')
            return std::nullopt;
        const qsizetype nameEnd = skipString(text, i);
        if (nameEnd < 0)
            return std::nullopt;
        // The name as the reader took it, escapes and all.
        const QJsonArray name = QJsonDocument::fromJson('[' + text.mid(i, nameEnd - i) + ']').array();
        if (name.size() != 1 || !name.first().isString())
            return std::nullopt;
        qsizetype j = skipSpace(text, nameEnd);
        if (j >= text.size() || text[j] != ':')
            return std::nullopt;
        j = skipSpace(text, j + 1);
        const qsizetype valueEnd = skipValue(text, j);
        if (valueEnd <= j)
            return std::nullopt;
        found.members.append({ name.first().toString(), i, valueEnd });
        i = skipSpace(text, valueEnd);
    }
    if (i >= text.size())
        return std::nullopt;
    found.close = i;
    return found;
}

// One member as the file's own writer lays it out at the top level.
QByteArray memberText(const QString& name, const QJsonValue& value)
{
    QJsonObject one;
    one.insert(name, value);
    const QByteArray document = QJsonDocument(one).toJson(QJsonDocument::Indented);
    constexpr qsizetype before = 6; // "{\n    "
    constexpr qsizetype after = 3; // "\n}\n"
    return document.mid(before, document.size() - before - after);
}

// `text` (the file as read; empty for none) with the members named in
// `changes` replaced by their new values, or dropped for none, and new ones
// added at the end; every other byte stays as it was, so an entry this
// program does not read (damaged, of a later version, or nested too deeply
// to decode) is kept exactly as written. None when the text cannot be followed.
std::optional<QByteArray> splice(const QByteArray& text, const std::map<QString, std::optional<QJsonValue>>& changes)
{
    const QByteArray source = text.trimmed().isEmpty() ? QByteArray("{\n}\n") : text;
    const std::optional<Members> found = membersOf(source);
    if (!found)
        return std::nullopt;
    const QList<Member>& members = found->members;
    const auto lastOf = [&members](const QString& name) {
        qsizetype last = -1;
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (members[i].name == name)
                last = i;
        }
        return last;
    };

    QByteArray out = source.left(found->open + 1);
    bool empty = true;
    const auto add = [&](const QByteArray& separator, const QByteArray& member) {
        if (empty) {
            out += members.isEmpty() ? QByteArray("\n    ")
                                     : source.mid(found->open + 1, members.first().begin - found->open - 1);
        } else {
            out += separator;
        }
        out += member;
        empty = false;
    };
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        const QByteArray separator
            = i == 0 ? QByteArray() : source.mid(members[i - 1].end, member.begin - members[i - 1].end);
        const auto change = changes.find(member.name);
        if (change == changes.end())
            add(separator, source.mid(member.begin, member.end - member.begin));
        else if (change->second && i == lastOf(member.name))
            add(separator, memberText(member.name, *change->second));
    }
    for (const auto& [name, value] : changes) {
        if (value && lastOf(name) < 0)
            add(QByteArrayLiteral(",\n    "), memberText(name, *value));
    }
    if (!empty) {
        out += members.isEmpty() ? QByteArray("\n") : source.mid(members.last().end, found->close - members.last().end);
    }
    out += source.mid(found->close);
    return out;
}

// Keys whose stored form cannot be read are skipped, not fatal: one damaged
// value must not cost the user every other setting.
QVariantMap decodeAll(const QJsonObject& object)
{
    QVariantMap values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto decoded = decode(it.value()))
            values.insert(it.key(), *decoded);
    }
    return values;
}

QVariantMap readFile(const QString& path)
{
    return decodeAll(readObject(path).value_or(QJsonObject()));
}

// The settings name accounts and devices: only their owner reads them.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The folder of the file, for its owner alone as every folder of ours (0700);
// the folders above it as the desktop makes them. False when it is no folder.
bool makeFolder(const QString& folder)
{
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(folder).isDir();
}

bool writeText(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly))
        return false;
    file.write(text);
    return file.commit();
}

// The file as read (`text`, `object`) with `changes` made: spliced into its
// text, or written afresh by Qt when the text cannot be followed.
bool writeChanged(const QString& path, const QByteArray& text, QJsonObject object,
    const std::map<QString, std::optional<QJsonValue>>& changes)
{
    if (const std::optional<QByteArray> spliced = splice(text, changes))
        return writeText(path, *spliced);
    for (const auto& [name, value] : changes) {
        if (value)
            object.insert(name, *value);
        else
            object.remove(name);
    }
    return writeText(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// A file that cannot be read is moved aside before a write replaces it, so
// the user's settings in it are never overwritten; answers whether the way is
// clear.
bool setAside(const QString& path)
{
    const QString aside = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const Log log(QStringLiteral("defaults"));
    if (!QFile::rename(path, aside)) {
        log.error(QStringLiteral("the settings file %1 cannot be read or moved aside; it is left as it is").arg(path));
        return false;
    }
    log.error(
        QStringLiteral("the settings file %1 could not be read; kept it as %2 and started afresh").arg(path, aside));
    return true;
}

// Changes on disk are noticed by inode, size and modification time.
QByteArray signatureOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(qulonglong(info.st_ino)) + ':' + QByteArray::number(qlonglong(info.st_size)) + ':'
        + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
}

// QVariant's own == takes 5 and 5.0 as equal; a change of stored type is a change.
bool identical(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), identical);
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), identical)
            && std::equal(x.keyBegin(), x.keyEnd(), y.keyBegin());
    }
    return a == b;
}

QStringList differingKeys(const QVariantMap& before, const QVariantMap& after)
{
    QStringList keys;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()) || !identical(after.value(it.key()), it.value()))
            keys.append(it.key());
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            keys.append(it.key());
    }
    return keys;
}

// The file's lock, held while this lives, and the file as read under it: its
// signature and entries (none when it cannot be read and could not be moved
// aside; an unreadable file is moved aside only under the lock).
struct Locked {
    std::unique_ptr<QLockFile> lock;
    bool locked = false;
    QByteArray signature;
    std::optional<QJsonObject> stored;
    QByteArray text; // the file's bytes when it reads; empty for none
};

Locked lockAndRead(const QString& path)
{
    makeFolder(QFileInfo(path).absolutePath());
    Locked file;
    file.lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    file.locked = file.lock->lock();
    file.signature = signatureOf(path);
    file.stored = readObject(path, &file.text);
    if (!file.stored && file.locked && setAside(path))
        file.stored = QJsonObject();
    return file;
}

QMutex standardMutex;
std::unique_ptr<Defaults> standardDefaults; // guarded by standardMutex

} // namespace

// The thread that writes stored values: woken by each store(), it writes
// whatever is stored by then in one go, until it is stopped.
struct Defaults::Writer {
    explicit Writer(Defaults& defaults)
        : thread([this, &defaults] { run(defaults); })
    {
    }

    ~Writer()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join(); // after writing what is due
    }

    void request()
    {
        {
            const std::lock_guard lock(mutex);
            due = true;
        }
        wake.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return !due && !busy; });
    }

    void run(Defaults& defaults)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return due || stopping; });
            if (!due)
                return;
            due = false;
            busy = true;
            lock.unlock();
            defaults.writeStored();
            lock.lock();
            busy = false;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool due = false; // guarded by mutex: values were stored since the last write began
    bool busy = false; // guarded by mutex: writing now
    bool stopping = false; // guarded by mutex
    std::thread thread; // last: it starts once the rest is made
};

Defaults::Defaults(QString file, QObject* parent)
    : QObject(parent)
    , m_file(std::move(file))
{
    // A file and its folder that an earlier version left open to others are tightened.
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFile::exists(m_file) && (QFile::permissions(m_file) & others))
        QFile::setPermissions(m_file, ownerOnly);
    if (const QFileInfo folder(QFileInfo(m_file).absolutePath());
        folder.isDir() && folder.ownerId() == ::getuid() && (folder.permissions() & others))
        QFile::setPermissions(folder.absoluteFilePath(), ownerOnly | QFileDevice::ExeOwner);
    m_values = readFile(m_file);
    m_fileSignature = signatureOf(m_file);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        if (!parent && thread() != application->thread())
            moveToThread(application->thread());
        QMetaObject::invokeMethod(this, &Defaults::watch, Qt::QueuedConnection);
    }
}

void Defaults::watch()
{
    const QString folder = QFileInfo(m_file).absolutePath();
    if (!makeFolder(folder))
        return; // reads still see changes on disk
    m_watcher = new QFileSystemWatcher(this);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMilliseconds);
    connect(m_settle, &QTimer::timeout, this, [this] {
        rearm();
        refreshFromDisk();
    });
    const auto changed = [this] { m_settle->start(); };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
    m_watcher->addPath(folder);
    rearm();
    refreshFromDisk(); // what was written before the watch began
}

// The file itself is watched for edits in place; a write that renames a new
// file over it (QSaveFile, ours or another's) ends that watch, so it is taken
// up again for the new file.
void Defaults::rearm()
{
    if (QFile::exists(m_file) && !m_watcher->files().contains(m_file))
        m_watcher->addPath(m_file);
}

Defaults::~Defaults()
{
    m_writer.reset(); // writes what is still stored
}

Defaults& Defaults::standard()
{
    QMutexLocker lock(&standardMutex);
    if (!standardDefaults) {
        QString identifier = Bundle::main().identifier();
        if (identifier.isEmpty())
            identifier = QStringLiteral("app.veltrin");
        standardDefaults = std::make_unique<Defaults>(fileFor(identifier));
    }
    return *standardDefaults;
}

void Defaults::resetStandard()
{
    QMutexLocker lock(&standardMutex);
    standardDefaults.reset();
}

QString Defaults::fileFor(const QString& bundleIdentifier)
{
    return Paths::configuration() + QLatin1Char('/') + bundleIdentifier + QStringLiteral("/defaults.json");
}

void Defaults::refreshFromDisk() const
{
    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        const QByteArray signature = signatureOf(m_file);
        if (signature == m_fileSignature)
            return;
        QVariantMap fresh = withStored(readFile(m_file));
        keys = differingKeys(m_values, fresh);
        m_values = std::move(fresh);
        m_fileSignature = signature;
    }
    for (const QString& key : keys)
        Q_EMIT const_cast<Defaults*>(this)->changed(key);
}

QVariant Defaults::value(const QString& key) const
{
    refreshFromDisk();
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool Defaults::contains(const QString& key) const
{
    return value(key).isValid();
}

namespace {
template <typename T> std::optional<T> typed(const QVariant& value, int typeId)
{
    if (value.typeId() != typeId)
        return std::nullopt;
    return value.value<T>();
}
} // namespace

std::optional<bool> Defaults::boolean(const QString& key) const
{
    return typed<bool>(value(key), QMetaType::Bool);
}
std::optional<qint64> Defaults::integer(const QString& key) const
{
    return typed<qint64>(value(key), QMetaType::LongLong);
}
std::optional<double> Defaults::real(const QString& key) const
{
    return typed<double>(value(key), QMetaType::Double);
}
std::optional<QString> Defaults::string(const QString& key) const
{
    return typed<QString>(value(key), QMetaType::QString);
}
std::optional<QByteArray> Defaults::data(const QString& key) const
{
    return typed<QByteArray>(value(key), QMetaType::QByteArray);
}
std::optional<QDateTime> Defaults::date(const QString& key) const
{
    return typed<QDateTime>(value(key), QMetaType::QDateTime);
}
std::optional<QVariantList> Defaults::array(const QString& key) const
{
    return typed<QVariantList>(value(key), QMetaType::QVariantList);
}
std::optional<QVariantMap> Defaults::dictionary(const QString& key) const
{
    return typed<QVariantMap>(value(key), QMetaType::QVariantMap);
}

std::optional<QVariant> Defaults::storable(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qint64(number));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional(QVariant(number)) : std::nullopt;
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return std::nullopt;
        // Stored with millisecond precision; keep the in-memory value equal to what a reader gets.
        return QVariant(QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC));
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            auto stored = storable(element);
            if (!stored)
                return std::nullopt;
            list.append(*stored);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto stored = storable(it.value());
            if (!stored)
                return std::nullopt;
            map.insert(it.key(), *stored);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

bool Defaults::set(const QString& key, const QVariant& value)
{
    auto stored = storable(value);
    if (!stored)
        return false;
    return write(key, stored);
}

bool Defaults::remove(const QString& key)
{
    return write(key, std::nullopt);
}

bool Defaults::store(const QString& key, const QVariant& value)
{
    const std::optional<QVariant> stored = storable(value);
    if (!stored)
        return false;
    bool changedValue = false;
    Writer* writer = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        changedValue = !m_values.contains(key) || !identical(m_values.value(key), *stored);
        m_values.insert(key, *stored);
        m_stored.insert(key, *stored);
        if (!m_writer)
            m_writer = std::make_unique<Writer>(*this);
        writer = m_writer.get();
    }
    writer->request();
    if (changedValue)
        Q_EMIT changed(key);
    return true;
}

void Defaults::flush()
{
    Writer* writer = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        writer = m_writer.get();
    }
    if (writer)
        writer->waitIdle();
}

QVariantMap Defaults::withStored(QVariantMap values) const
{
    for (auto it = m_writing.begin(); it != m_writing.end(); ++it)
        values.insert(it.key(), it.value());
    for (auto it = m_stored.begin(); it != m_stored.end(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

void Defaults::writeStored()
{
    const QMutexLocker fileMutex(&m_fileMutex);
    QVariantMap writing;
    {
        QMutexLocker lock(&m_mutex);
        m_writing = std::exchange(m_stored, {});
        writing = m_writing;
    }
    if (writing.isEmpty())
        return;
    const Locked file = lockAndRead(m_file);
    const QByteArray& before = file.signature;
    const std::optional<QJsonObject>& onDisk = file.stored;
    bool written = false;
    if (file.locked && onDisk) {
        QVariantMap merged = decodeAll(*onDisk);
        const QVariantMap was = merged;
        std::map<QString, std::optional<QJsonValue>> changes;
        for (auto it = writing.begin(); it != writing.end(); ++it) {
            merged.insert(it.key(), it.value());
            changes.emplace(it.key(), encode(it.value()));
        }
        written = differingKeys(was, merged).isEmpty() || writeChanged(m_file, file.text, *onDisk, changes);
    }
    if (!written)
        Log(QStringLiteral("defaults"))
            .error(QStringLiteral("the settings file %1 could not be written; %2 kept for this run only")
                       .arg(m_file, QStringList(writing.keys()).join(QStringLiteral(", "))));
    QMutexLocker lock(&m_mutex);
    // A change by another process before this write is left for the next
    // read to notice and signal, on its own thread.
    if (written && before == m_fileSignature)
        m_fileSignature = signatureOf(m_file);
    m_writing.clear();
}

bool Defaults::write(const QString& key, const std::optional<QVariant>& value)
{
    QStringList changedKeys;
    bool written = false;
    const QMutexLocker fileMutex(&m_fileMutex);
    {
        QMutexLocker lock(&m_mutex);
        m_stored.remove(key); // this write supersedes a value stored before it
        // Replace only this key in what is on disk now, so keys another
        // process wrote survive, and so do entries this program cannot read
        // (damaged, or of a later version).
        const Locked file = lockAndRead(m_file);
        const bool locked = file.locked;
        const QByteArray& signature = file.signature;
        const std::optional<QJsonObject>& stored = file.stored;
        const QVariantMap onDisk = stored ? decodeAll(*stored) : m_values;
        QVariantMap merged = onDisk;
        std::map<QString, std::optional<QJsonValue>> changes;
        if (value) {
            merged.insert(key, *value);
            changes.emplace(key, encode(*value));
        } else {
            merged.remove(key);
            changes.emplace(key, std::nullopt);
        }

        if (differingKeys(onDisk, merged).isEmpty()) {
            written = true;
        } else if (locked && stored && writeChanged(m_file, file.text, *stored, changes)) {
            written = true;
            m_fileSignature = signatureOf(m_file);
        } else {
            // The file stays as it was; this run goes on with the new value.
            m_fileSignature = signature;
        }
        merged = withStored(std::move(merged));
        changedKeys = differingKeys(m_values, merged);
        m_values = std::move(merged);
    }
    for (const QString& changed : changedKeys)
        Q_EMIT this->changed(changed);
    return written;
}

} // namespace veltrin::platform
