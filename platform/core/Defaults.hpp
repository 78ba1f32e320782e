#pragma once
// The user defaults of one bundle identifier: typed values by key, kept in
// $XDG_CONFIG_HOME/<bundle identifier>/defaults.json.
//
// Contract
// - Types: boolean, integer (64-bit), double (finite), text, data, date, array
//   and dictionary (of values of these types). A value read as another type
//   than the one stored reads as absent.
// - Every write takes the file's lock, reads the file afresh, changes only its
//   own key and replaces the file whole (QSaveFile), so a write of another
//   process (the installer) to other keys is never lost, nor an entry this
//   program cannot read. A file that is not one JSON object reads as empty
//   and is moved aside ("defaults.json.damaged-<UTC time>", logged) by the
//   next write, never overwritten.
// - Reads see another process's writes: the file is read again when it changed
//   on disk. Its folder is watched as well, so a hand edit or another
//   process's write (the installer's) is noticed without a read: `changed`
//   follows within a second (changes are taken together once the file has been
//   quiet for `settleMilliseconds`). Watching needs the application's event
//   loop; an object made on another thread moves to the application's thread
//   for it unless it has a parent.
// - `changed(key)` is emitted once for every real change of a key's value, by
//   this object or seen from the file; never when a write stores an equal value.
//   It is emitted on the thread that noticed the change; connect with the
//   default connection type to receive it on your own thread.
// - Thread-safe. A failing write (disk full, unwritable folder) leaves the file
//   as it was, keeps the new value in memory for this run and returns false.
// - store() is set() without the wait for the disk: the value is read back
//   and signalled at once, and this object's writer thread writes it to the
//   file soon after, under the same rules (the lock, the file read afresh,
//   only the stored keys replaced, the file replaced whole), several stored
//   values in one write. Until then reads show it over whatever the file
//   says. A later set() or remove() of the key wins over it. flush() and the
//   destructor wait for the writer.

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace veltrin::platform {

class Defaults : public QObject {
    Q_OBJECT
public:
    explicit Defaults(QString file, QObject* parent = nullptr);
    ~Defaults() override;

    // The defaults of the running program's bundle identifier ("app.veltrin"
    // when the bundle has none), opened on first use.
    [[nodiscard]] static Defaults& standard();
    // Drops the standard defaults so the next `standard()` opens them anew
    // (after the paths or the bundle changed). Not to be called while another
    // thread uses them.
    static void resetStandard();
    [[nodiscard]] static QString fileFor(const QString& bundleIdentifier);

    [[nodiscard]] QString file() const { return m_file; }

    // Stored QVariant types: bool, qint64, double, QString, QByteArray,
    // QDateTime, QVariantList, QVariantMap. Invalid when the key is absent.
    [[nodiscard]] QVariant value(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString& key) const;
    [[nodiscard]] std::optional<qint64> integer(const QString& key) const;
    [[nodiscard]] std::optional<double> real(const QString& key) const;
    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString& key) const;
    [[nodiscard]] std::optional<QDateTime> date(const QString& key) const;
    [[nodiscard]] std::optional<QVariantList> array(const QString& key) const;
    [[nodiscard]] std::optional<QVariantMap> dictionary(const QString& key) const;

    // Stores a value. Integer types are kept as 64-bit integers, float as
    // double. Returns false when the value has no stored type (or is a
    // non-finite double) - nothing changes then - or when the file could not
    // be written.
    bool set(const QString& key, const QVariant& value);
    bool remove(const QString& key);
    // Stores a value as set() does, writing the file on the writer thread (for
    // the main thread, which must not wait for a disk). Returns false, and
    // changes nothing, only for a value with no stored type; a failed write is
    // logged and the value kept for this run.
    bool store(const QString& key, const QVariant& value);
    // Returns once every value stored before the call has been written, or
    // its write has failed.
    void flush();

    // Turns a value into its stored form (see `set`); absent when it has none.
    [[nodiscard]] static std::optional<QVariant> storable(const QVariant& value);

    static constexpr int settleMilliseconds = 100;

Q_SIGNALS:
    void changed(const QString& key);

private:
    struct Writer;

    void watch();
    void rearm();
    void refreshFromDisk() const;
    bool write(const QString& key, const std::optional<QVariant>& value);
    void writeStored(); // on the writer thread
    // `values` with the stored values not yet written laid over them; under m_mutex.
    [[nodiscard]] QVariantMap withStored(QVariantMap values) const;

    const QString m_file;
    mutable QMutex m_mutex;
    mutable QVariantMap m_values; // guarded by m_mutex
    mutable QByteArray m_fileSignature; // guarded by m_mutex; what the file looked like when last read
    QVariantMap m_stored; // guarded by m_mutex; stored, not yet taken by the writer
    QVariantMap m_writing; // guarded by m_mutex; taken by the writer, not yet in the file
    QMutex m_fileMutex; // held by each write of the file, set()'s or the writer's; taken before m_mutex
    std::unique_ptr<Writer> m_writer; // made by the first store(), under m_mutex
    QFileSystemWatcher* m_watcher = nullptr; // a child, made on the object's thread by watch()
    QTimer* m_settle = nullptr; // a child; restarted by each change seen
};

} // namespace veltrin::platform
