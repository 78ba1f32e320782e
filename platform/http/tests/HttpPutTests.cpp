// The transport's uploads on the wire: what a PUT sends, how each way of
// framing an answer is read, kept connections, TLS and time-outs, against a
// server of scripted answers.
#include "platform/http/NetworkTransport.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/http/Fields.hpp"
#include "platform/http/tests/TestCertificates.hpp"

#include <QFile>
#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <ostream>

using namespace veltrin::platform::http;
using namespace std::chrono_literals;
namespace certificates = veltrin::platform::http::testing;

namespace {

// What a request gets from the server.
struct Reply {
    QByteArray bytes; // written as they stand
    bool onHead = false; // written once the head has come, before the body is read
    bool close = false; // the connection closes after `bytes`
    bool trickle = false; // written a byte at a time
    bool silent = false; // nothing is written
};

// Its zero length ends the answer without a close, so the connection can carry another request.
const Reply stored { "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" };

// HTTP/1.1 requests with a Content-Length body, over TCP or TLS, answered
// in order with scripted replies (`stored` once they run out); each request
// is recorded with the number of the connection it came on. Runs on a thread
// of its own.
class ScriptedServer {
public:
    // One whole request. Connections count from 1, and `head` leaves out the blank line that ended
    // it.
    struct Received {
        int connection = 0;
        QByteArray head;
        QByteArray body;
    };

    explicit ScriptedServer(std::vector<Reply> replies, bool tls = false)
        : m_replies(replies.begin(), replies.end())
    {
        // The thread has to run before the blocking call below, which would otherwise wait for
        // ever on an event loop that never starts.
        m_thread.start();
        m_context.moveToThread(&m_thread);
        // Makes the server on the thread that will drive it. Blocking until that is done means
        // `m_port` is set before the constructor returns, so url() and port() read it without a
        // lock.
        QMetaObject::invokeMethod(
            &m_context,
            [this, tls] {
                if (tls) {
                    auto* server = new QSslServer();
                    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
                    configuration.setLocalCertificate(QSslCertificate(QByteArray(certificates::serverCertificate)));
                    configuration.setPrivateKey(QSslKey(QByteArray(certificates::serverKey), QSsl::Ec));
                    server->setSslConfiguration(configuration);
                    m_server = server;
                } else {
                    m_server = new QTcpServer();
                }
                QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, [this] {
                    while (QTcpSocket* socket = m_server->nextPendingConnection())
                        serve(socket);
                });
                // Port 0 lets the system pick a free one. If listening fails, `m_port` stays 0.
                if (m_server->listen(QHostAddress::LocalHost, 0))
                    m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~ScriptedServer()
    {
        // The server is deleted on the thread it lives on, and its sockets, being its children, go
        // with it. Only then may the event loop stop; the thread has to be finished before its
        // QThread object is destroyed.
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // `pathAndQuery` is already percent-encoded, and parsing it in strict mode leaves faulty
    // encoding unrepaired.
    QUrl url(const char* pathAndQuery, bool tls = false) const
    {
        return QUrl::fromEncoded(
            (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(m_port) + pathAndQuery,
            QUrl::StrictMode);
    }
    quint16 port() const { return m_port; }

    std::vector<Received> received() const
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // The state of the request now being read on one connection; it starts afresh after each
    // request, except for bytes already read past its end and `closing`.
    struct Exchange {
        QByteArray in;
        std::optional<qsizetype> bodyAt; // where the body starts, once the head has come
        qint64 length = 0;
        Reply reply;
        bool answered = false;
        bool closing = false; // nothing more is read
    };

    void serve(QTcpSocket* socket)
    {
        const int connection = ++m_connections;
        auto exchange = std::make_shared<Exchange>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A signal may bring part of a request or more than one, so the input gathers in `in` and
        // the loop takes out whole requests until it has to wait for more bytes. The lambda's
        // shared pointer keeps the state alive as long as the socket's connection to it.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection, exchange] {
            exchange->in += socket->readAll();
            while (!exchange->closing) {
                if (!exchange->bodyAt) {
                    const qsizetype end = exchange->in.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    exchange->bodyAt = end + 4;
                    // Splitting at LF leaves a CR on each line, which trimmed() removes; 15 is the
                    // length of "content-length:". A head without that field keeps length 0, so
                    // its request ends with the head.
                    for (const QByteArray& line : exchange->in.left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            exchange->length = line.mid(15).trimmed().toLongLong();
                    }
                    // The reply is taken when the head is complete, so a request cut off during
                    // its body still uses one up.
                    exchange->reply = next();
                    if (exchange->reply.onHead)
                        answer(socket, *exchange);
                    // A reply that closes on the head ends here, so its request is never recorded.
                    if (exchange->closing)
                        return;
                }
                // With a head whose blank line ends at byte 104 and a length of 5, this waits
                // until 109 bytes are in.
                if (exchange->in.size() < *exchange->bodyAt + exchange->length)
                    return;
                {
                    // Recording comes before the answer, so a client that has its answer finds the
                    // request in received(). Replies sent on the head are the exception: there the
                    // record follows the answer.
                    const std::lock_guard lock(m_mutex);
                    m_received.push_back({ connection, exchange->in.left(*exchange->bodyAt - 4),
                        exchange->in.mid(*exchange->bodyAt, exchange->length) });
                }
                exchange->in.remove(0, *exchange->bodyAt + exchange->length);
                if (!exchange->answered)
                    answer(socket, *exchange);
                // Bytes of a following request and the closing mark are saved over the reset;
                // without the mark the loop would go on reading a connection that is shutting
                // down.
                QByteArray rest = std::move(exchange->in);
                const bool closing = exchange->closing;
                *exchange = Exchange {};
                exchange->in = std::move(rest);
                exchange->closing = closing;
            }
        });
    }

    Reply next()
    {
        const std::lock_guard lock(m_mutex);
        if (m_replies.empty())
            return stored;
        Reply reply = m_replies.front();
        m_replies.pop_front();
        return reply;
    }

    static void answer(QTcpSocket* socket, Exchange& exchange)
    {
        // Set for a silent reply too, so that it counts as dealt with: the connection stays open
        // and the client is left waiting.
        exchange.answered = true;
        const Reply& reply = exchange.reply;
        if (reply.silent)
            return;
        if (reply.trickle) {
            for (const char byte : reply.bytes) {
                socket->write(&byte, 1);
                // Flushing after each byte hands it to the system at once instead of letting the
                // socket gather the whole reply, so the client's parser can meet a break at any
                // point.
                socket->flush();
            }
        } else {
            socket->write(reply.bytes);
        }
        if (reply.close) {
            exchange.closing = true;
            socket->disconnectFromHost(); // after what was written
        }
    }

    QThread m_thread;
    QObject m_context;
    // Made and deleted inside blocking calls on that thread, by the constructor and the
    // destructor.
    QTcpServer* m_server = nullptr; // lives on m_thread
    quint16 m_port = 0;
    int m_connections = 0; // on m_thread
    mutable std::mutex m_mutex;
    std::deque<Reply> m_replies; // guarded by m_mutex
    std::vector<Received> m_received; // guarded by m_mutex
};

// How an upload ended: finish() sets exactly one of the two.
struct Outcome {
    std::optional<Exchange> exchange;
    std::optional<TransportError::Code> error;
};

// Turns a TransportError into a value the tests can compare; any other exception passes through
// and fails the test.
Outcome finish(QCoro::Task<Exchange> task)
{
    try {
        return { veltrin::platform::complete(task, 30s), std::nullopt };
    } catch (const TransportError& error) {
        return { std::nullopt, error.code() };
    }
}

class Put : public ::testing::Test {
protected:
    // A file of `size` varied bytes, open for reading.
    std::unique_ptr<QFile> file(qsizetype size)
    {
        content = QByteArray(size, Qt::Uninitialized);
        // The factor 31 alone would repeat every 256 bytes; the slow term adds one every 977. Byte
        // 0 is 0 and byte 256 is 0 + 0, but byte 16384 is 16, so a block sent twice or out of
        // place shows up in a comparison.
        for (qsizetype i = 0; i < size; ++i)
            content[i] = char(i * 31 + i / 977);
        // The counter gives each file of a test its own path, so a new one never overwrites one
        // still being sent.
        const QString path = folder.filePath(QStringLiteral("track-%1").arg(++files));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(content) == size);
        out.close();
        auto in = std::make_unique<QFile>(path);
        EXPECT_TRUE(in->open(QIODevice::ReadOnly));
        return in;
    }

    QTemporaryDir folder;
    int files = 0;
    QByteArray content; // of the last file made
    // Declared after `folder`, hence destroyed before it: the transport is gone when the directory
    // and the files in it are removed.
    NetworkTransport transport { NetworkTimeouts { 30s, 60s } };
};

TEST_F(Put, sendsItsHeadOnceWithTheCallersFieldsAndTheFileFromItsOffset)
{
    ScriptedServer server({ { "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nETag: \"e1\"\r\n\r\nstored" } });
    auto body = file(700 * 1024 + 5);
    // Starting at offset 5 leaves 716800 bytes to send, which is the Content-Length expected
    // below.
    ASSERT_TRUE(body->seek(5));
    Fields fields;
    fields.append(QStringLiteral("x-amz-checksum-sha256"), QStringLiteral("c2hh"));
    // This wrong length and the "close" after it are fields the transport has to drop: the
    // expected head holds neither, only the computed length.
    fields.append(QStringLiteral("Content-Length"), QStringLiteral("1"));
    fields.append(QStringLiteral("Connection"), QStringLiteral("close"));
    const Outcome put
        = finish(transport.upload(server.url("/b/take%201?sig=a%2Bb&X-Amz-Expires=900"), fields, std::move(body), {}));
    ASSERT_TRUE(put.exchange);
    EXPECT_EQ(put.exchange->response.status, 200);
    EXPECT_EQ(put.exchange->response.fields.value(QStringLiteral("etag")), QStringLiteral("\"e1\""));
    EXPECT_EQ(put.exchange->body->bytes, "stored");
    ASSERT_EQ(server.received().size(), 1u);
    const ScriptedServer::Received received = server.received()[0];
    const QByteArray expected
        = "PUT /b/take%201?sig=a%2Bb&X-Amz-Expires=900 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
        + "\r\nContent-Length: " + QByteArray::number(content.size() - 5) + "\r\nx-amz-checksum-sha256: c2hh";
    // The whole head is compared, so an extra field, another order or a re-encoded path or query
    // fails the test.
    EXPECT_EQ(received.head, expected);
    // Compared as a plain truth value, so a mismatch does not print both bodies of 700 KiB.
    EXPECT_TRUE(received.body == content.mid(5));
}

// One scripted answer and what the PUT has to make of it.
struct Framing {
    const char* name;
    std::vector<Reply> replies;
    std::optional<int> status; // none: the PUT fails as `other`
    QByteArray body = {};
    qsizetype size = 64 * 1024; // of the file PUT
};

void PrintTo(const Framing& c, std::ostream* os)
{
    *os << c.name;
}

class Framings : public Put, public ::testing::WithParamInterface<Framing> { };

TEST_P(Framings, readTheWholeAnswerOrFailAsOther)
{
    const Framing& c = GetParam();
    ScriptedServer server(c.replies);
    const Outcome put = finish(transport.upload(server.url("/t"), {}, file(c.size), {}));
    if (!c.status) {
        EXPECT_EQ(put.error, TransportError::Code::other);
        return;
    }
    ASSERT_TRUE(put.exchange) << "failed with " << int(*put.error);
    EXPECT_EQ(put.exchange->response.status, *c.status);
    // An answer may come without a body object; that counts as empty here.
    EXPECT_EQ(put.exchange->body ? put.exchange->body->bytes : QByteArray(), c.body);
    // The connection is fit for another PUT, or another is made.
    EXPECT_TRUE(finish(transport.upload(server.url("/t"), {}, QByteArray("again"), {})).exchange);
}

// Two chunks of 5 and 6 bytes make "hello world". The first size carries an extension and a
// trailer follows the last chunk, neither of which may end up in the body.
const char* const chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n";

// The flags after a reply's bytes stand in the order onHead, close, trickle, silent.
// "anEndlessHead" never ends its head and keeps the connection open, so only the 64 KiB limit
// makes it fail as `other`; without it the idle time-out would end it as `timedOut`. In
// "closedUnanswered" a second attempt would meet `stored` and succeed, so the case also holds that
// a PUT on a new connection is not sent again.
INSTANTIATE_TEST_SUITE_P(Put, Framings,
    ::testing::Values(
        Framing { "length", { { "HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello" } }, 201, "hello" },
        Framing { "chunked", { { chunked } }, 200, "hello world" },
        Framing { "chunkedAByteAtATime", { { chunked, false, false, true } }, 200, "hello world" },
        Framing { "untilTheClose", { { "HTTP/1.1 200 OK\r\n\r\nbye", false, true } }, 200, "bye" },
        Framing { "HTTP/1.0", { { "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, true } }, 200, "ok" },
        Framing { "interimFirst",
            { { "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false, true } },
            200 },
        Framing { "noContent", { { "HTTP/1.1 204 No Content\r\n\r\n" } }, 204 },
        Framing { "refusedBeforeTheBody", { { "HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\ndenied", true } },
            403, "denied", 16 * 1024 * 1024 },
        Framing { "notHttp", { { "SSH-2.0-x\r\n\r\n" } }, std::nullopt },
        Framing {
            "aChunkWithoutASize", { { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" } }, std::nullopt },
        Framing {
            "twoLengths", { { "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab" } }, std::nullopt },
        Framing { "cutShort", { { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, true } }, std::nullopt },
        Framing { "anEndlessHead", { { "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(70 * 1024, 'a') } }, std::nullopt },
        Framing { "closedUnanswered", { { "", false, true } }, std::nullopt }),
    [](const ::testing::TestParamInfo<Framing>& info) {
        std::string name = info.param.name;
        // GoogleTest takes no punctuation in a parameter's name: "HTTP/1.0" becomes "HTTP10". The
        // cast is needed because isalnum() is undefined for negative values.
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

TEST_F(Put, keepsAnAnsweredConnectionAndSendsAgainOnANewOneWhenTheServerHadClosedIt)
{
    // Announces the close as well as doing it, so the PUT after it needs another connection.
    const Reply closing { "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", false, true };
    // The third PUT's connection closes on its head, unanswered, as a server
    // closes a connection it kept while the PUT was on its way.
    ScriptedServer server({ stored, stored, { "", true, true }, closing, stored });
    for (const char* path : { "/1", "/2", "/3", "/4" }) {
        const Outcome put = finish(transport.upload(server.url(path), {}, file(200 * 1024), {}));
        ASSERT_TRUE(put.exchange) << path;
        EXPECT_EQ(put.exchange->response.status, 200) << path;
    }
    // Holds whole requests only. The first try of "/3" used up the third reply on connection 1 but
    // was cut off at its head, so it is missing here and only the second try, on connection 2,
    // appears.
    std::vector<std::pair<int, QByteArray>> seen;
    for (const ScriptedServer::Received& request : server.received()) {
        // The full size for "/3" too shows that the second try began again at the file's start,
        // not where the first one broke off.
        EXPECT_EQ(request.body.size(), 200 * 1024);
        seen.emplace_back(request.connection, request.head.split(' ')[1]);
    }
    // The kept connection was still open when "/3" went on it: it went again,
    // whole, on a new one.
    const std::vector<std::pair<int, QByteArray>> expected { { 1, "/1" }, { 1, "/2" }, { 2, "/3" }, { 3, "/4" } };
    EXPECT_EQ(seen, expected);
}

TEST_F(Put, aSilentServerTimesOut)
{
    ScriptedServer server({ { "", false, false, false, true } });
    // Both limits end in the same code, so they are set far apart: the idle one is due after 300
    // ms, the total one only after 20 s.
    NetworkTransport impatient(NetworkTimeouts { 300ms, 20s });
    EXPECT_EQ(finish(impatient.upload(server.url("/t"), {}, file(1024), {})).error, TransportError::Code::timedOut);
}

// The process's default TLS settings, with the test authority trusted or
// not, for one case.
class OverTls : public Put, public ::testing::WithParamInterface<bool> {
protected:
    // The default configuration belongs to the whole process, so TearDown() has to put it back.
    // The fixture's transport already exists at this point; the trusted case therefore needs the
    // authorities to be read no earlier than this call.
    void SetUp() override
    {
        QSslConfiguration configuration = m_default;
        if (GetParam())
            configuration.addCaCertificate(QSslCertificate(QByteArray(certificates::testAuthority)));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_default); }

private:
    // Taken while the fixture is constructed, before SetUp() changes the default.
    QSslConfiguration m_default = QSslConfiguration::defaultConfiguration();
};

TEST_P(OverTls, aPutGoesOnlyToAServerWhoseCertificateHoldsForItsName)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS back end";
    const bool trusted = GetParam();
    ScriptedServer server({}, true);
    // The same server under two host names: when its authority is trusted, the certificate has to
    // hold for the address as well as for "localhost".
    for (const char* host : { "https://127.0.0.1:", "https://localhost:" }) {
        const QUrl url = QUrl::fromEncoded(host + QByteArray::number(server.port()) + "/t");
        const Outcome put = finish(transport.upload(url, {}, file(300 * 1024), {}));
        if (!trusted) {
            EXPECT_EQ(put.error, TransportError::Code::other) << host;
            continue;
        }
        ASSERT_TRUE(put.exchange) << host;
        EXPECT_EQ(put.exchange->response.status, 200);
        // Stops the test before back() would be called on an empty list.
        ASSERT_FALSE(server.received().empty());
        EXPECT_TRUE(server.received().back().body == content);
    }
    // Without trust no request may arrive at all, not merely end in an error: the handshake has to
    // fail before the PUT is sent.
    EXPECT_EQ(server.received().size(), trusted ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Put, OverTls, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "trusted" : "untrusted"; });

} // namespace
