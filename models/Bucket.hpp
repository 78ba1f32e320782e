#pragma once
// The model downloader: brings one model archive from a fresh signed storage
// address (looked up in the service's model list) into a folder - resumably, in ranged parts of 32 MiB, four at a time
// - then unpacks it safely and compiles its model packages.
//
// Contract
// - Keeps nothing in memory between calls: what survives a failure or a
//   restart is in the model's folder F and its sibling F.partial, which holds
//   "model.json" (the archive's ETag and size), "model.zip" (always a gapless
//   prefix of the archive) and, while unpacking, "model".
// - Each fetch runs on a serial queue of its own (unpacking blocks it) and
//   comes back to the caller's executor; up to four parts are in flight at
//   once, and `report` is called on that queue, one call at a time.
// - Storage requests go through the storage transport (not the service
//   client's chain), each with only "Range" and "Accept-Encoding: identity".
//   Only https addresses are loaded (http only to this machine); any other
//   address is a bad server response before anything is sent.
// - Failures: ModelDownloadError, Bucket::Refused (a second expired address
//   in one fetch), and the service's APIError, the transport's TransportError,
//   the file system's FileError and PackageCompileError unchanged. Nothing is
//   logged here: the callers report.
// - Cancelling the token cancels the parts in flight and ends a pause at
//   once; F.partial stays, so the download resumes later.

#include "models/Downloader.hpp"

#include "platform/http/Transport.hpp"
#include "schemas/Models.hpp"
#include "service/Client.hpp"

#include <QUrl>

#include <exception>
#include <memory>

namespace veltrin {

class Bucket final : public Downloader {
public:
    // What the storage reports of one archive; "model.json" on disk.
    struct Object {
        QString etag; // the "ETag" value, verbatim
        qint64 bytes = 0; // the archive's size, at least 1
        bool operator==(const Object&) const = default;
    };

    // The storage answered 403 to a part: the signed address has expired.
    class Refused : public std::exception {
    public:
        enum class Case { expired };
        explicit Refused(Case kind = Case::expired)
            : m_case(kind)
        {
        }
        [[nodiscard]] Case kind() const { return m_case; }
        [[nodiscard]] const char* what() const noexcept override { return "the signed address has expired"; }

    private:
        Case m_case;
    };

    static constexpr qint64 partSize = 33'554'432; // bytes
    static constexpr int partsAtOnce = 4;
    static constexpr int triesOfAPart = 3;

    // `storage`: the transport of storage requests, which the composition
    // root makes (its own network thread; a load may take long on a slow
    // line, so 60 s without data or 24 h in all before it times out).
    Bucket(Client client, std::shared_ptr<platform::http::Transport> storage);

    // The service's model list, whole (ModelList::fetch over the client).
    QCoro::Task<Components::Schemas::Models> models(std::stop_token token = {}) const;

    QCoro::Task<> fetch(Kind kind, QString model, QString into, std::optional<QSet<QString>> graphs, Report report,
        std::stop_token token) override;
    [[nodiscard]] std::optional<double> resumable(const QString& into) const override;

private:
    struct Batch;

    QCoro::Task<> download(
        QString model, QString into, std::optional<QSet<QString>> graphs, Report report, std::stop_token token) const;
    QCoro::Task<QUrl> link(QString model, std::stop_token token) const;
    QCoro::Task<Object> head(QUrl url, std::stop_token token) const;
    QCoro::Task<QByteArray> range(QUrl url, qint64 from, qint64 upTo, QString etag, std::stop_token token) const;
    QCoro::Task<std::vector<QByteArray>> batch(
        QUrl url, std::vector<qint64> starts, Object object, qint64 offset, Report report, std::stop_token token) const;
    QCoro::Task<> part(std::shared_ptr<Batch> batch, int index, QUrl url, qint64 from, Object object) const;
    QCoro::Task<platform::http::Exchange> get(QUrl url, QString range, std::stop_token token) const;

    Client m_client;
    std::shared_ptr<platform::http::Transport> m_storage;
};

} // namespace veltrin
