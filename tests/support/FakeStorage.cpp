/*
 * Serves one in-memory archive over HTTP on loopback, whole or by byte range, with the reply open
 * to scripted changes. The constructor installs a single handler that records the request, may
 * block at the gate, takes at most one scripted answer and lays it over the honest reply. The gate
 * (the held range and its two counts) is shared between threads under m_gateMutex. The archive,
 * the script queues and the request list have no lock of their own.
 */
#include "tests/support/FakeStorage.hpp"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>

#include <stdexcept>

namespace veltrin::testing {
namespace {

std::optional<QByteArray> field(const QHttpServerRequest& request, const QByteArray& name)
{
    // HTTP field names ignore case, so "range" matches "Range"; the first of repeated fields wins.
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

FakeStorage::FakeStorage(QByteArray archive, QByteArray etag)
    : m_server(std::make_unique<QHttpServer>())
    , m_archive(std::move(archive))
    , m_etag(std::move(etag))
{
    // No route is registered, so the missing-route handler receives whatever path or method
    // arrives.
    m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        QByteArray path = request.url().path(QUrl::FullyEncoded).toLatin1();
        if (request.url().hasQuery())
            path += '?' + request.url().query(QUrl::FullyEncoded).toLatin1();
        const std::optional<QByteArray> range = field(request, "Range");
        m_requests.push_back({ path, range, field(request, "Accept-Encoding") });
        // Blocks before an answer is picked, so a held request uses the script queues as they
        // stand after release().
        wait(range);

        Answer answer;
        // A request without a "Range" looks up the empty key. A used-up queue stays in the map,
        // hence the empty() test before falling back to the general script.
        if (auto byRange = m_ranges.find(range.value_or(QByteArray()));
            byRange != m_ranges.end() && !byRange->second.empty()) {
            answer = byRange->second.front();
            byRange->second.pop_front();
        } else if (!m_script.empty()) {
            answer = m_script.front();
            m_script.pop_front();
        }
        int status = 200;
        QByteArray body = m_archive;
        QByteArray contentRange;
        // Only the closed form counts as a range: "bytes=5-" does not match and gets the whole
        // archive with 200.
        static const QRegularExpression bytes(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
        const auto match = range ? bytes.match(QString::fromLatin1(*range)) : QRegularExpressionMatch();
        if (!answer.wholeFile && match.hasMatch()) {
            const qint64 first = match.captured(1).toLongLong();
            // With 1000 bytes stored, "bytes=990-1999" gives last = 999, a body of 10 bytes and
            // "bytes 990-999/1000".
            const qint64 last = std::min(match.captured(2).toLongLong(), qint64(m_archive.size()) - 1);
            status = 206;
            // mid() takes a length of -1 as "to the end", which "bytes=5-3" would produce; the
            // lower bound of 0 gives an empty body instead.
            body = m_archive.mid(first, std::max<qint64>(0, last - first + 1));
            contentRange = "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                + QByteArray::number(m_archive.size());
        }
        status = answer.status.value_or(status);
        // Content-Length is computed after this cut, so a shortened reply is still complete HTTP
        // and the loss shows only against Content-Range.
        body.chop(answer.shortBy);
        const QByteArray etag = answer.etag.value_or(m_etag);
        contentRange = answer.contentRange.value_or(contentRange);

        responder.writeStatusLine(QHttpServerResponder::StatusCode(status));
        if (!etag.isEmpty())
            responder.writeHeader("ETag", etag);
        if (!contentRange.isEmpty())
            responder.writeHeader("Content-Range", contentRange);
        responder.writeHeader("Content-Type", "application/zip");
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        responder.writeBody(body);
    });
    // Port 0 lets the system choose a free port; a returned 0 means listening failed.
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        throw std::runtime_error("the fake storage could not listen on 127.0.0.1");
}

FakeStorage::~FakeStorage() = default;

QUrl FakeStorage::url(const QString& signature) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(QStringLiteral("/models/archive.zip"));
    url.setQuery(QStringLiteral("sig=") + signature);
    return url;
}

// Scripts, recorded requests and the port stay, so the same address can start serving other
// content between two requests.
void FakeStorage::setArchive(QByteArray archive, QByteArray etag)
{
    m_archive = std::move(archive);
    m_etag = std::move(etag);
}

void FakeStorage::script(std::vector<Answer> answers)
{
    m_script.insert(m_script.end(), answers.begin(), answers.end());
}

void FakeStorage::script(const QByteArray& range, std::vector<Answer> answers)
{
    auto& queue = m_ranges[range];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void FakeStorage::wait(const std::optional<QByteArray>& range)
{
    std::unique_lock lock(m_gateMutex);
    ++m_received;
    // A missing "Range" is nullopt and differs from an empty one, so hold("") does not catch
    // requests without the field.
    if (!m_holding || range != m_holding)
        return;
    ++m_held;
    // The predicate is rechecked under the lock at each wake-up. Moving the hold to another range
    // does not free a request already waiting here.
    m_gateOpened.wait(lock, [&] { return !m_holding; });
    --m_held;
}

void FakeStorage::hold(QByteArray range)
{
    const std::lock_guard lock(m_gateMutex);
    m_holding = std::move(range);
}

void FakeStorage::release()
{
    {
        const std::lock_guard lock(m_gateMutex);
        m_holding.reset();
    }
    m_gateOpened.notify_all();
}

int FakeStorage::held() const
{
    const std::lock_guard lock(m_gateMutex);
    return m_held;
}

int FakeStorage::received() const
{
    const std::lock_guard lock(m_gateMutex);
    return m_received;
}

std::vector<QByteArray> FakeStorage::ranges() const
{
    std::vector<QByteArray> ranges;
    for (const Recorded& recorded : m_requests)
        ranges.push_back(recorded.range.value_or(QByteArray()));
    return ranges;
}

} // namespace veltrin::testing
