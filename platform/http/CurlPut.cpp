#include "platform/http/CurlPut.hpp"

#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace veltrin::platform::http {

namespace {

constexpr long uploadBuffer = 2 * 1024 * 1024; // the most body bytes handed to one write; libcurl's largest
constexpr qsizetype longestHead = 64 * 1024; // the head, the interim answers and the trailers together
constexpr qsizetype longestBody = 64 * 1024 * 1024;
constexpr long keptFor = 15; // seconds a connection may wait idle for the next PUT

bool named(QByteArrayView name, const char* other)
{
    return name.compare(QByteArrayView(other), Qt::CaseInsensitive) == 0;
}

// `value` as a length of digits alone, or none.
std::optional<qint64> lengthOf(QByteArrayView value)
{
    if (value.isEmpty() || value.size() > 16
        || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return value.toLongLong();
}

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The multi handle and the watches on its sockets; lives on the network thread.
class CurlSession::Multi {
public:
    Multi()
        : m_handle(curl_multi_init())
    {
        curl_multi_setopt(m_handle, CURLMOPT_SOCKETFUNCTION, &Multi::onSocket);
        curl_multi_setopt(m_handle, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_handle, CURLMOPT_TIMERFUNCTION, &Multi::onTimer);
        curl_multi_setopt(m_handle, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Multi()
    {
        for (auto& [socket, watch] : m_watches) {
            delete watch.read;
            delete watch.write;
        }
        curl_multi_cleanup(m_handle); // closes every connection it kept
    }

    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;

    void attach(CurlPut* put, CURL* easy)
    {
        m_attached.insert(put);
        curl_multi_add_handle(m_handle, easy); // asks for a time-out at once, which starts it
    }

    void detach(CurlPut* put, CURL* easy)
    {
        m_attached.erase(put);
        curl_multi_remove_handle(m_handle, easy);
    }

    [[nodiscard]] std::set<CurlPut*> attached() const { return m_attached; }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    // libcurl tells what to watch on `socket`; never called but inside a libcurl call.
    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        static_cast<Multi*>(self)->watch(socket, what);
        return 0;
    }

    // libcurl wants to act again in `milliseconds` (-1: no longer). It may
    // not be called back from here, so a zero wait goes through the loop too.
    static int onTimer(CURLM*, long milliseconds, void* self)
    {
        QTimer& timer = static_cast<Multi*>(self)->m_timer;
        if (milliseconds < 0)
            timer.stop();
        else
            timer.start(int(std::min<long>(milliseconds, std::numeric_limits<int>::max())));
        return 0;
    }

    void watch(curl_socket_t socket, int what)
    {
        Watch& watch = m_watches[socket];
        const auto set = [this, socket](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool on) {
            if (on && !notifier) {
                notifier = new QSocketNotifier(qintptr(socket), type);
                // Room to write lets libcurl look for itself, and so read
                // first: an answer that came meanwhile ends the sending.
                const int flag = type == QSocketNotifier::Read ? CURL_CSELECT_IN : 0;
                QObject::connect(
                    notifier, &QSocketNotifier::activated, notifier, [this, socket, flag] { act(socket, flag); });
            } else if (!on && notifier) {
                // Perhaps inside its own signal: it goes once that has returned.
                notifier->setEnabled(false);
                notifier->deleteLater();
                notifier = nullptr;
            }
        };
        const bool remove = what == CURL_POLL_REMOVE;
        set(watch.read, QSocketNotifier::Read, !remove && (what == CURL_POLL_IN || what == CURL_POLL_INOUT));
        set(watch.write, QSocketNotifier::Write, !remove && (what == CURL_POLL_OUT || what == CURL_POLL_INOUT));
        if (remove)
            m_watches.erase(socket);
    }

    // Lets libcurl act on `socket` (or on its time-outs), then ends the PUTs it finished.
    void act(curl_socket_t socket, int flags)
    {
        int running = 0;
        curl_multi_socket_action(m_handle, socket, flags, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_handle, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // The message goes with the handle's removal: read it first.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            CurlPut* put = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &put);
            if (put && m_attached.contains(put))
                put->done(result);
        }
    }

    CURLM* m_handle;
    QTimer m_timer;
    std::map<curl_socket_t, Watch> m_watches;
    std::set<CurlPut*> m_attached;
};

CurlSession::CurlSession(QByteArray authorities)
    : m_authorities(std::move(authorities))
{
}

CurlSession::~CurlSession()
{
    close();
}

void CurlSession::close()
{
    if (!m_multi)
        return;
    for (CurlPut* put : m_multi->attached())
        put->abort(TransportError::Code::cancelled);
    m_multi.reset();
}

CurlSession::Multi& CurlSession::multi()
{
    if (!m_multi) {
        initialiseOnce();
        m_multi = std::make_unique<Multi>();
    }
    return *m_multi;
}

// One PUT's libcurl handle, its body and what has come of its answer.
struct CurlPut::Transfer {
    CURL* easy = nullptr;
    curl_slist* fields = nullptr; // the request's
    QByteArray origin; // "https://host:port/": where libcurl connects
    QByteArray target; // the path and query, as sent
    bool tls = false; // "https"
    QByteArray bytes;
    QFile* file = nullptr;
    qint64 length = 0;
    qint64 fileStart = 0;
    qint64 handed = 0; // body bytes given to libcurl
    std::function<void()> progressed;
    bool attached = false; // in the session's multi handle
    bool retried = false;
    char error[CURL_ERROR_SIZE] = {};

    // The answer so far.
    qsizetype headBytes = 0; // of every head line, interim answers and trailers included
    bool headDone = false; // the final head has ended; what follows is body and trailers
    bool early = false; // the final head ended before the whole body was sent
    int status = 0; // of the head being read; 0: its status line comes next
    std::vector<std::pair<QByteArray, QByteArray>> answerFields; // of the head being read
    std::optional<qint64> answerLength;
    QByteArray body;
    QString reason; // why a callback stopped the transfer

    void restart()
    {
        handed = 0;
        headBytes = 0;
        headDone = false;
        early = false;
        status = 0;
        answerFields.clear();
        answerLength.reset();
        body.clear();
        reason.clear();
        error[0] = 0;
    }

    static size_t read(char* buffer, size_t size, size_t count, void* self)
    {
        Transfer& t = *static_cast<Transfer*>(self);
        const qint64 most = std::min<qint64>(qint64(size * count), t.length - t.handed);
        if (most <= 0)
            return 0;
        qint64 read = most;
        if (t.file) {
            read = t.file->read(buffer, most);
            if (read <= 0) {
                t.reason
                    = QStringLiteral("the file to upload could not be read to its end: %1").arg(t.file->errorString());
                return CURL_READFUNC_ABORT;
            }
        } else {
            std::memcpy(buffer, t.bytes.constData() + t.handed, size_t(most));
        }
        t.handed += read;
        t.progressed();
        return size_t(read);
    }

    // libcurl rewinds the body to send it again (on a new connection).
    static int seek(void* self, curl_off_t offset, int origin)
    {
        Transfer& t = *static_cast<Transfer*>(self);
        if (origin != SEEK_SET || offset < 0 || offset > t.length)
            return CURL_SEEKFUNC_CANTSEEK;
        if (t.file && !t.file->seek(t.fileStart + offset))
            return CURL_SEEKFUNC_FAIL;
        t.handed = offset;
        return CURL_SEEKFUNC_OK;
    }

    static size_t head(char* buffer, size_t size, size_t count, void* self)
    {
        Transfer& t = *static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        t.headBytes += qsizetype(bytes);
        if (t.headBytes > longestHead)
            return t.stop(QStringLiteral("the answer's head, interim answers and trailers are too long"));
        t.progressed();
        if (t.headDone)
            return bytes; // a trailer: counted, not kept
        QByteArrayView line(buffer, qsizetype(bytes));
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (t.status == 0) {
            // A head's first line: its status, as libcurl has read it.
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            t.status = int(status);
            t.answerFields.clear();
            t.answerLength.reset();
            return bytes;
        }
        if (line.isEmpty()) {
            if (t.status >= 100 && t.status < 200) {
                t.status = 0; // an interim answer: the real one follows
                return bytes;
            }
            t.headDone = true;
            curl_off_t sent = 0;
            curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
            t.early = sent < t.length;
            if (t.status >= 200 && t.status < 300 && t.early)
                return t.stop(QStringLiteral("the server answered %1 after %2 of the body's %3 bytes")
                                  .arg(t.status)
                                  .arg(qint64(sent))
                                  .arg(t.length));
            return bytes;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A value folded onto a line of its own: it goes on the field before.
            if (t.answerFields.empty())
                return t.stop(QStringLiteral("the answer's head starts with a folded line"));
            QByteArray& value = t.answerFields.back().second;
            value = (value + ' ' + line.trimmed().toByteArray()).trimmed();
            return bytes;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return t.stop(QStringLiteral("a field of the answer has no name"));
        QByteArray name = line.first(colon).trimmed().toByteArray();
        QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
        if (named(name, "content-length")) {
            const std::optional<qint64> given = lengthOf(value);
            if (!given || (t.answerLength && *t.answerLength != *given))
                return t.stop(QStringLiteral("the answer's length is not one number"));
            t.answerLength = given;
        }
        t.answerFields.emplace_back(std::move(name), std::move(value));
        return bytes;
    }

    static size_t write(char* buffer, size_t size, size_t count, void* self)
    {
        Transfer& t = *static_cast<Transfer*>(self);
        const qsizetype bytes = qsizetype(size * count);
        if (t.body.size() + bytes > longestBody)
            return t.stop(QStringLiteral("the answer's body is too long"));
        if (t.body.size() + bytes > t.body.capacity()) {
            // Room for the announced length at once, else twice as much each
            // time, never past the bound: a body never holds twice its bound.
            const qsizetype wanted
                = t.body.isEmpty() && t.answerLength ? qsizetype(*t.answerLength) : 2 * t.body.capacity();
            t.body.reserve(std::clamp(wanted, t.body.size() + bytes, longestBody));
        }
        t.body.append(buffer, bytes);
        t.progressed();
        return size_t(bytes);
    }

    // Ends the transfer from inside a callback, for `why`.
    size_t stop(QString why)
    {
        reason = std::move(why);
        return CURL_WRITEFUNC_ERROR;
    }
};

CurlPut::CurlPut(CurlSession& session, QUrl url, std::vector<std::pair<QByteArray, QByteArray>> fields,
    QByteArray bytes, QFile* file, qint64 length, Ending ended)
    : m_session(session)
    , m_transfer(std::make_unique<Transfer>())
    , m_ended(std::move(ended))
{
    Transfer& t = *m_transfer;
    t.origin = url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + '/';
    t.tls = url.scheme() == QLatin1StringView("https");
    t.target = url.path(QUrl::FullyEncoded).toLatin1();
    if (t.target.isEmpty())
        t.target = "/";
    if (url.hasQuery())
        t.target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto& [name, value] : fields) {
        if (named(name, "host") || named(name, "content-length") || named(name, "connection")
            || named(name, "transfer-encoding") || named(name, "expect"))
            continue;
        // "Name;" is libcurl's way of sending a field with no value.
        t.fields = curl_slist_append(t.fields, (value.isEmpty() ? name + ';' : name + ": " + value).constData());
    }
    // Neither a default "Accept" nor "Expect: 100-continue", which would hold
    // a large body back for a second.
    t.fields = curl_slist_append(t.fields, "Accept:");
    t.fields = curl_slist_append(t.fields, "Expect:");
    t.bytes = std::move(bytes);
    t.file = file;
    t.length = length;
}

CurlPut::~CurlPut()
{
    Transfer& t = *m_transfer;
    if (t.attached)
        m_session.multi().detach(this, t.easy);
    if (t.easy)
        curl_easy_cleanup(t.easy);
    curl_slist_free_all(t.fields);
}

void CurlPut::start(std::function<void()> progressed)
{
    Transfer& t = *m_transfer;
    t.progressed = std::move(progressed);
    if (t.file)
        t.fileStart = t.file->pos();
    initialiseOnce();
    t.easy = curl_easy_init();
    if (!t.easy) {
        QMetaObject::invokeMethod(
            this, [this] { fail(QStringLiteral("the upload could not be prepared")); }, Qt::QueuedConnection);
        return;
    }
    CURL* easy = t.easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, t.origin.constData());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, t.target.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_session.m_authorities.isEmpty()) {
        curl_blob authorities { m_session.m_authorities.data(), size_t(m_session.m_authorities.size()),
            CURL_BLOB_COPY };
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &authorities);
    }
    // A proxy's answer to CONNECT is no answer of the storage's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!t.tls) // a service on this machine, which no proxy reaches
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, keptFor);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.length));
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.fields);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::head);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    begin();
}

void CurlPut::begin()
{
    m_transfer->attached = true;
    m_session.multi().attach(this, m_transfer->easy);
}

void CurlPut::abort(TransportError::Code code)
{
    if (m_finished)
        return;
    Transfer& t = *m_transfer;
    if (t.attached) {
        t.attached = false;
        m_session.multi().detach(this, t.easy); // and closes its connection, mid-exchange
    }
    const bool cancelled = code == TransportError::Code::cancelled;
    end(std::nullopt,
        std::make_exception_ptr(TransportError(
            code, cancelled ? QStringLiteral("the load was cancelled") : QStringLiteral("the load timed out"))));
}

void CurlPut::done(int result)
{
    Transfer& t = *m_transfer;
    t.attached = false;
    m_session.multi().detach(this, t.easy);
    long connects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    const bool closedUnanswered
        = t.headBytes == 0 && (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING);
    if (connects == 0 && (closedUnanswered || t.early) && !t.retried) {
        // A kept connection the server had closed, or whose answer came before
        // the request had all gone (what it wrote while idle, as a 408 is):
        // once more, whole, on a new one.
        t.retried = true;
        t.restart();
        if (t.file && !t.file->seek(t.fileStart)) {
            fail(QStringLiteral("the file to upload could not be read again"));
            return;
        }
        curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 1L);
        begin();
        return;
    }
    if (result == CURLE_OK && t.headDone) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        end(Answer { int(status), std::move(t.answerFields), std::move(t.body) }, nullptr);
        return;
    }
    if (!t.reason.isEmpty()) {
        fail(t.reason);
        return;
    }
    if (result == CURLE_OUT_OF_MEMORY && !t.headDone) {
        fail(QStringLiteral("the answer's head is too long")); // a line of it past libcurl's bound
        return;
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        end(std::nullopt,
            std::make_exception_ptr(
                TransportError(TransportError::Code::timedOut, QStringLiteral("the load timed out"))));
        return;
    }
    fail(t.error[0] ? QString::fromUtf8(t.error)
                    : QString::fromUtf8(curl_easy_strerror(result == CURLE_OK ? CURLE_GOT_NOTHING : CURLcode(result))));
}

void CurlPut::fail(const QString& reason)
{
    end(std::nullopt, std::make_exception_ptr(TransportError(TransportError::Code::other, reason)));
}

void CurlPut::end(std::optional<Answer> answer, std::exception_ptr failure)
{
    if (m_finished)
        return;
    m_finished = true;
    const Ending ended = std::move(m_ended);
    ended(std::move(answer), std::move(failure));
}

} // namespace veltrin::platform::http
