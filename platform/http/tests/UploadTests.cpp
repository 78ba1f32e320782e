// The transport's uploads on the wire: what a PUT sends, how each way of
// framing an answer is read (and each hostile one refused), kept
// connections, TLS and time-outs, against a server of scripted answers.
#include "platform/http/NetworkTransport.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/http/Fields.hpp"
#include "platform/http/tests/ScriptedServer.hpp"
#include "platform/http/tests/TestCertificates.hpp"
#include "tests/support/EnvironmentVariable.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>

using namespace veltrin::platform::http;
using namespace veltrin::platform::http::testing;
using namespace std::chrono_literals;

namespace {

// What came of one PUT: finish() sets either `exchange` or `error`, not both, so a test asserts on
// `exchange` before reading through it.
struct Outcome {
    std::optional<Exchange> exchange;
    std::optional<TransportError::Code> error;
    std::string reason = {}; // the failure's
};

// Runs the coroutine to its end and turns a TransportError into a value the tests can compare.
// Other exceptions pass through and fail the test that called it.
Outcome finish(QCoro::Task<Exchange> task)
{
    try {
        return { veltrin::platform::complete(task, 30s), std::nullopt };
    } catch (const TransportError& error) {
        return { std::nullopt, error.code(), error.what() };
    }
}

// Googletest builds the fixture anew for each test, so each starts with a transport that has kept
// no connection. Members are destroyed in reverse order: the transport, and whatever bodies it
// still holds, goes before the folder with the files is removed.
class Put : public ::testing::Test {
protected:
    // A file of `size` varied bytes, open for reading.
    std::unique_ptr<QFile> file(qsizetype size)
    {
        // Left unfilled because the loop writes each byte. A second call replaces the content, so
        // a test that makes several files can compare only the last one byte for byte.
        content = QByteArray(size, Qt::Uninitialized);
        // i * 31 alone repeats every 256 bytes, which would hide a block lost or sent twice. The i
        // / 977 term shifts the pattern along: byte 0 is 0, while byte 1024 is 31744 + 1, which is
        // 1 modulo 256.
        for (qsizetype i = 0; i < size; ++i)
            content[i] = char(i * 31 + i / 977);
        // Counting up gives each call its own path, so a new file does not overwrite one that an
        // earlier upload may still have open.
        const QString path = folder.filePath(QStringLiteral("track-%1").arg(++files));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(content) == size);
        // Closing flushes what QFile buffered. Without it the second handle could see a shorter
        // file.
        out.close();
        // A separate read-only handle, positioned at 0, which the caller owns until it moves it
        // into an upload.
        auto in = std::make_unique<QFile>(path);
        EXPECT_TRUE(in->open(QIODevice::ReadOnly));
        return in;
    }

    QTemporaryDir folder;
    int files = 0;
    QByteArray content; // of the last file made
    // Far longer than an answer from a local server takes. The time-out test builds its own
    // transport with short ones.
    NetworkTransport transport { NetworkTimeouts { 30s, 60s } };
};

TEST_F(Put, sendsItsHeadOnceWithTheCallersFieldsAndTheFileFromItsOffset)
{
    ScriptedServer server({ { "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nETag: \"e1\"\r\n\r\nstored" } });
    // Five bytes over 700 KiB: once the test has sought to 5, exactly 716800 bytes are left to
    // send.
    auto body = file(700 * 1024 + 5);
    ASSERT_TRUE(body->seek(5));
    Fields fields;
    // This field has to reach the wire. The next two must not: a length of 1 would contradict the
    // body, and the expected head below has the real length and no Connection line.
    fields.append(QStringLiteral("x-amz-checksum-sha256"), QStringLiteral("c2hh"));
    fields.append(QStringLiteral("Content-Length"), QStringLiteral("1"));
    fields.append(QStringLiteral("Connection"), QStringLiteral("close"));
    // The path holds a dot segment, an escaped space and an escaped plus. Normalising or decoding
    // any of these would change the request target, and with it what a signed URL was signed for.
    const Outcome put = finish(
        transport.upload(server.url("/b/./take%201?sig=a%2Bb&X-Amz-Expires=900"), fields, std::move(body), {}));
    ASSERT_TRUE(put.exchange);
    EXPECT_EQ(put.exchange->response.status, 200);
    EXPECT_EQ(put.exchange->response.fields.value(QStringLiteral("etag")), QStringLiteral("\"e1\""));
    EXPECT_EQ(put.exchange->body->bytes, "stored");
    ASSERT_EQ(server.received().size(), 1u);
    const ScriptedServer::Received received = server.received()[0];
    // The path and query as given, and no field but these (in whatever order).
    QList<QByteArray> lines = received.head.split('\n');
    // The head's lines end in CR LF, so splitting at LF leaves a CR on them that would spoil the
    // comparison.
    for (QByteArray& line : lines)
        line = line.trimmed();
    // Taken off before the sort, which would otherwise mix the request line in with the fields.
    EXPECT_EQ(lines.takeFirst(), "PUT /b/./take%201?sig=a%2Bb&X-Amz-Expires=900 HTTP/1.1");
    std::sort(lines.begin(), lines.end());
    // Listed in byte order to match the sorted lines: capitals come before small letters, hence C,
    // H, x. A field added here must go in its sorted place.
    const QList<QByteArray> expected { "Content-Length: " + QByteArray::number(content.size() - 5),
        "Host: 127.0.0.1:" + QByteArray::number(server.port()), "x-amz-checksum-sha256: c2hh" };
    EXPECT_EQ(lines, expected);
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes.
    EXPECT_TRUE(received.body == content.mid(5));
}

// One row of the table below: the server's script, the size of the file to PUT, and what must come
// of it. The defaults let most rows stop after the status or the body.
struct Framing {
    const char* name;
    std::vector<Reply> replies;
    std::optional<int> status; // none: the PUT fails as `other`
    QByteArray body = {};
    qsizetype size = 64 * 1024; // of the file PUT
    std::optional<std::pair<QString, QString>> field = {}; // one the answer holds
    const char* reason = nullptr; // the failure's, where it tells what was wrong
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of Framing.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const Framing& c, std::ostream* os)
{
    *os << c.name;
}

class Framings : public Put, public ::testing::WithParamInterface<Framing> { };

// Each row makes two PUTs on one transport. The first meets the scripted answer; the second must
// succeed whatever the first left behind, which catches leftover bytes of one answer being read as
// the start of the next.
TEST_P(Framings, readTheWholeAnswerOrFailAsOther)
{
    const Framing& c = GetParam();
    ScriptedServer server(c.replies);
    const Outcome put = finish(transport.upload(server.url("/t"), {}, file(c.size), {}));
    // An endless answer is refused within its bound: the client reads
    // little of it (what the server wrote also fills the sockets' buffers).
    EXPECT_LT(server.written(), 32 * 1024 * 1024);
    if (!c.status) {
        EXPECT_EQ(put.error, TransportError::Code::other);
        // Most failing rows leave the wording open; only a row that gives a reason pins the
        // message.
        if (c.reason) {
            EXPECT_EQ(put.reason, c.reason);
        }
    } else {
        // The error is dereferenced only when the assertion fails, and finish() has set it
        // whenever there is no exchange.
        ASSERT_TRUE(put.exchange) << "failed with " << int(*put.error);
        EXPECT_EQ(put.exchange->response.status, *c.status);
        // An answer may come without a body object, which counts as an empty body here.
        EXPECT_EQ(put.exchange->body ? put.exchange->body->bytes : QByteArray(), c.body);
        if (c.field) {
            EXPECT_EQ(put.exchange->response.fields.value(c.field->first), c.field->second);
        }
        // Counted before the second PUT adds its own request. Had the 307 been followed to
        // /elsewhere, there would be two.
        EXPECT_LE(server.received().size(), 1u) << "nothing was followed";
    }
    // The connection is fit for another PUT, or another is made.
    EXPECT_TRUE(finish(transport.upload(server.url("/t"), {}, QByteArray("again"), {})).exchange);
}

// An answer to a PUT of 32 MiB after a quarter of its body has come.
Reply storedEarly(const QByteArray& statusLine)
{
    // The status line is passed without its line end, which is added here. 8 MiB is a quarter only
    // of a 32 MiB file, so rows using this must set that size.
    return { .bytes = statusLine + "\r\nContent-Length: 0\r\n\r\n", .early = 8 * 1024 * 1024 };
}

// Reads as "hello world": a chunk of 5 bytes whose extension is ignored, one of 6 that starts with
// the space, the last chunk of size 0, then a trailer and the blank line that ends the message.
const char* const chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n";

// In the folded row the line starting with a space continues X-Note, so Content-Length still
// frames the body; taken as a field of its own it would make "hello" a chunk size. With neither a
// length nor chunks, the body runs until the connection closes, whereas a close after 3 of 10
// promised bytes is a failure. A 2xx that arrives before the whole body was sent counts as a
// failure, but an early 403 is passed on as the answer.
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
        Framing { "aFoldedFieldLine",
            { { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Note: a\r\n Transfer-Encoding: chunked\r\n\r\nhello" } },
            200, "hello", 64 * 1024,
            std::pair { QStringLiteral("x-note"), QStringLiteral("a Transfer-Encoding: chunked") } },
        Framing { "aRedirect",
            { { "HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n" } }, 307, {},
            64 * 1024, std::pair { QStringLiteral("location"), QStringLiteral("/elsewhere") } },
        Framing { "refusedBeforeTheBody", { { "HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\ndenied", true } },
            403, "denied", 16 * 1024 * 1024 },
        Framing { "aSpacedStatusLine", { { "HTTP/1.1  200 OK\r\nContent-Length: 0\r\n\r\n" } }, 200 },
        // The server cannot have stored what it never read.
        Framing { "storedBeforeTheBody", { { stored.bytes, true, false, false, false, true } }, std::nullopt, {},
            16 * 1024 * 1024 },
        // However its status line is spaced or its reason written, as
        // long as it reads as a 2xx, and though the server reads the rest.
        Framing { "storedEarly", { storedEarly("HTTP/1.1 200 OK") }, std::nullopt, {}, 32 * 1024 * 1024 },
        Framing { "storedEarlyTwoSpacesIn", { storedEarly("HTTP/1.1  200 OK") }, std::nullopt, {}, 32 * 1024 * 1024 },
        Framing { "storedEarlyATabIn", { storedEarly("HTTP/1.1\t200 OK") }, std::nullopt, {}, 32 * 1024 * 1024 },
        Framing {
            "storedEarlyInLowerCase", { storedEarly("HTTP/1.1 201 created") }, std::nullopt, {}, 32 * 1024 * 1024 },
        Framing { "notHttp", { { "SSH-2.0-x\r\n\r\n" } }, std::nullopt },
        Framing {
            "aChunkWithoutASize", { { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" } }, std::nullopt },
        Framing {
            "twoLengths", { { "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab" } }, std::nullopt },
        Framing {
            "aFoldedFirstLine", { { "HTTP/1.1 200 OK\r\n X-Note: a\r\nContent-Length: 0\r\n\r\n" } }, std::nullopt },
        Framing { "cutShort", { { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, true } }, std::nullopt },
        Framing { "endlessInterimAnswers",
            { { "", false, false, false, false, false, "HTTP/1.1 100 Continue\r\n\r\n" } }, std::nullopt },
        Framing { "anEndlessHead", { { "HTTP/1.1 200 OK\r\n", false, false, false, false, false, "X-Field: a\r\n" } },
            std::nullopt },
        Framing { .name = "anEndlessHeadLine",
            .replies = { { "HTTP/1.1 200 OK\r\nX-Long: ", false, false, false, false, false, QByteArray(4096, 'a') } },
            .status = std::nullopt,
            .reason = "the answer's head is too long" },
        Framing { "endlessTrailers",
            { { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n", false, false, false, false,
                false, "X-Trailer: t\r\n" } },
            std::nullopt },
        Framing { "closedUnanswered", { { "", false, true } }, std::nullopt }),
    [](const ::testing::TestParamInfo<Framing>& info) {
        std::string name = info.param.name;
        // Test names may not hold punctuation, so "HTTP/1.0" becomes "HTTP10"; rows must still
        // differ once stripped. The cast matters because isalnum is undefined for negative values.
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

// Four PUTs use up five replies, because "/3" takes two: the close without an answer, then
// `closing` on the connection it is sent again on. That connection then ends as announced, so "/4"
// needs a third.
TEST_F(Put, keepsAnAnsweredConnectionAndSendsAgainOnANewOneWhenTheServerHadClosedIt)
{
    const Reply closing { "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", false, true };
    // The third PUT's connection closes on its head, unanswered, as a server
    // closes a connection it kept while the PUT was on its way.
    ScriptedServer server({ stored, stored, { "", true, true }, closing, stored });
    for (const char* path : { "/1", "/2", "/3", "/4" }) {
        const Outcome put = finish(transport.upload(server.url(path), {}, file(8 * 1024 * 1024), {}));
        ASSERT_TRUE(put.exchange) << path;
        EXPECT_EQ(put.exchange->response.status, 200) << path;
    }
    std::vector<std::pair<int, QByteArray>> seen;
    for (const ScriptedServer::Received& request : server.received()) {
        // The full size for "/3" shows that the second attempt started from the beginning of the
        // body, not from where the first broke off.
        EXPECT_EQ(request.body.size(), 8 * 1024 * 1024);
        // The second word of the request line is the path: "PUT /1 HTTP/1.1" gives "/1".
        seen.emplace_back(request.connection, request.head.split(' ')[1]);
    }
    // The kept connection was still open when "/3" went on it: it went again,
    // whole, on a new one.
    const std::vector<std::pair<int, QByteArray>> expected { { 1, "/1" }, { 1, "/2" }, { 2, "/3" }, { 3, "/4" } };
    EXPECT_EQ(seen, expected);
}

// What reaches a kept connection between two PUTs, when no request is waiting for an answer.
struct IdleCase {
    const char* name;
    QByteArray bytes; // written on the kept connection while it idles
    bool close; // and then it closes
};

void PrintTo(const IdleCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhileIdle : public Put, public ::testing::WithParamInterface<IdleCase> { };

// If the connection were used again, the client would take the unasked bytes for the answer to
// "/2": a 404 for a PUT never judged, or a success for a file never stored. The second scripted
// reply is a 201 with a body of its own, so the genuine answer can be told from either.
TEST_P(WhileIdle, aKeptConnectionThatReceivedBytesIsNotUsedAgain)
{
    ScriptedServer server({ stored, { "HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\nmine" } });
    ASSERT_TRUE(finish(transport.upload(server.url("/1"), {}, file(4 * 1024 * 1024), {})).exchange);
    // Comes after the first PUT has finished, so the bytes belong to no request.
    server.writeUnasked(GetParam().bytes, GetParam().close);
    const Outcome put = finish(transport.upload(server.url("/2"), {}, file(4 * 1024 * 1024), {}));
    ASSERT_TRUE(put.exchange) << put.reason;
    ASSERT_EQ(put.exchange->response.status, 201) << "the server's own answer";
    EXPECT_EQ(put.exchange->body->bytes, "mine");
    std::vector<std::pair<int, QByteArray>> seen;
    for (const ScriptedServer::Received& request : server.received()) {
        EXPECT_EQ(request.body.size(), 4 * 1024 * 1024);
        seen.emplace_back(request.connection, request.head.split(' ')[1]);
    }
    const std::vector<std::pair<int, QByteArray>> expected { { 1, "/1" }, { 2, "/2" } };
    EXPECT_EQ(seen, expected);
    // The server notices the close on its own schedule, hence the wait. The count stays at 1
    // because the second connection is still kept.
    EXPECT_TRUE(veltrin::testing::waitUntil([&] { return server.closed() == 1; })) << "the first is closed";
}

// The success is the row a status check alone would miss, since a stale 200 looks like a stored
// file.
INSTANTIATE_TEST_SUITE_P(Put, WhileIdle,
    ::testing::Values(IdleCase { "anUnaskedAnswer", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false },
        IdleCase { "anUnaskedSuccess", stored.bytes, false },
        IdleCase { "aTimeOutAndTheClose",
            "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", true }),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

// With an empty script the server still answers, so the first PUT succeeds and leaves a connection
// to be kept.
TEST_F(Put, quittingClosesTheConnectionsKeptAndSendsNoMore)
{
    ScriptedServer server({});
    ASSERT_TRUE(finish(transport.upload(server.url("/1"), {}, file(1024), {})).exchange);
    EXPECT_EQ(server.closed(), 0) << "kept for the next PUT";
    // Quitting has no effect before the event loop runs, so it is queued to happen inside exec().
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec(); // returns at once, and the application says it is about to quit
    EXPECT_TRUE(veltrin::testing::waitUntil([&] { return server.closed() == 1; }));
    // A new upload after the quit fails as cancelled, and the count below shows that it never
    // reached the server.
    EXPECT_EQ(finish(transport.upload(server.url("/2"), {}, file(1024), {})).error, TransportError::Code::cancelled);
    EXPECT_EQ(server.received().size(), 1u);
}

// Both servers are on this machine and both proxy variables are set. The plain PUT succeeds only
// if it goes direct; the https one fails because it is sent to the dead proxy.
TEST_F(Put, httpsTakesTheEnvironmentsProxyAndThisMachineNone)
{
    using veltrin::testing::EnvironmentVariable;
    // A proxy where nothing listens.
    const EnvironmentVariable http("http_proxy", "http://127.0.0.1:1");
    const EnvironmentVariable https("https_proxy", "http://127.0.0.1:1");
    // Both spellings are overridden, so an exemption set outside the test cannot let the https PUT
    // past the proxy.
    const EnvironmentVariable exempt("no_proxy", QByteArray());
    const EnvironmentVariable exemptToo("NO_PROXY", QByteArray());
    ScriptedServer direct({});
    EXPECT_TRUE(finish(transport.upload(direct.url("/t"), {}, file(1024), {})).exchange);
    ScriptedServer storage({}, true);
    // Trusts the test authority, so an unknown certificate cannot be what makes the next PUT fail.
    NetworkTransport trusting(NetworkTimeouts { 30s, 60s }, QByteArray(testAuthority));
    EXPECT_EQ(finish(trusting.upload(storage.url("/t", true), {}, file(1024), {})).error, TransportError::Code::other);
    EXPECT_TRUE(storage.received().empty());
}

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests: it answers
// `answer` (with a field of its own), and when that is a 200 relays both
// ways between the client and the host and port asked for. Records each
// CONNECT's head. Runs on a thread of its own.
class TunnellingProxy {
public:
    // Returns once the server listens: the blocking call writes m_port on the proxy's thread
    // before this one goes on, so url() can read it without the lock.
    explicit TunnellingProxy(QByteArray answer)
        : m_answer(std::move(answer))
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        // The server is created inside the call so that it, and the sockets it accepts, belong to
        // m_thread. A blocking call made from m_thread itself would deadlock.
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server = new QTcpServer();
                QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, [this] {
                    // One signal may stand for several connections, so the queue is emptied each
                    // time.
                    while (QTcpSocket* client = m_server->nextPendingConnection())
                        serve(client);
                });
                // Port 0 lets the system choose a free one. If listening fails the port stays 0
                // and no client gets through.
                if (m_server->listen(QHostAddress::LocalHost, 0))
                    m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~TunnellingProxy()
    {
        // The server has to be deleted on its own thread, and its sockets go with it as children.
        // Only then may the thread stop, and it must have finished before the QThread is
        // destroyed.
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // The connected lambdas hold `this`, so the object must stay where it was built; deleting the
    // copies rules out moves too.
    TunnellingProxy(const TunnellingProxy&) = delete;
    TunnellingProxy& operator=(const TunnellingProxy&) = delete;

    [[nodiscard]] QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }
    // Returns a copy made under the lock, since the proxy's thread may be adding to the list.
    [[nodiscard]] std::vector<QByteArray> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Works in three stages: gather the CONNECT's head, record and answer it, then, for a 200,
    // connect to the host asked for and pass bytes both ways. Runs on m_thread.
    void serve(QTcpSocket* client)
    {
        client->setParent(m_server);
        // Shared so that the buffer outlasts a single readyRead, as the head may arrive in pieces.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, head] {
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // What follows the head is the tunnel's data and must not be parsed as a request.
            // Until the relay is set up it waits in the socket's buffer.
            QObject::disconnect(client, &QTcpSocket::readyRead, client, nullptr);
            {
                // Recorded before the answer is written, so a client that has its answer can count
                // on finding the request here.
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(head->first(end));
            }
            // The answer comes without its last line end: the first CR LF closes that line, Via
            // follows, and the blank line ends the head. An answer that already ended in CR LF
            // would cut the head off before Via.
            client->write(m_answer + "\r\nVia: 1.1 tunnelling-proxy\r\n\r\n");
            const QList<QByteArray> request = head->first(head->indexOf("\r\n")).split(' ');
            if (!m_answer.startsWith("HTTP/1.1 200") || request.size() != 3 || request[0] != "CONNECT")
                return;
            const qsizetype colon = request[1].lastIndexOf(':');
            // Owned by the client's socket, so both ends of the tunnel go together.
            auto* host = new QTcpSocket(client);
            // Carries one direction, so it is called once each way. With `to` as the context the
            // connections end when that socket is deleted, and disconnectFromHost() still sends
            // what is waiting to be written.
            const auto relay = [](QTcpSocket* from, QTcpSocket* to) {
                QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
                QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
            };
            // The order keeps the client's stream intact: first what came along with the CONNECT's
            // head, past its 4-byte blank line, and then what arrived while the host was being
            // connected.
            QObject::connect(host, &QTcpSocket::connected, client, [client, host, relay, rest = head->mid(end + 4)] {
                host->write(rest);
                relay(client, host);
                relay(host, client);
                // These bytes were announced before the relay was listening. Without this read the
                // start of the TLS handshake could sit here with neither side going on.
                host->write(client->readAll());
            });
            host->connectToHost(QString::fromLatin1(request[1].first(colon)), request[1].sliced(colon + 1).toUShort());
        });
        // Deferred because the socket is still emitting the signal at this point.
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    QByteArray m_answer;
    QThread m_thread;
    QObject m_context;
    QTcpServer* m_server = nullptr; // lives on m_thread
    quint16 m_port = 0;
    // Mutable so that requests(), which is const, can lock it.
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_requests; // guarded by m_mutex
};

struct ProxyCase {
    const char* name;
    // Given without the last line end, which the proxy adds before its own field.
    QByteArray answer; // the proxy's to CONNECT
    bool stored; // the storage's answer comes through the tunnel
};

class ThroughProxy : public Put, public ::testing::WithParamInterface<ProxyCase> { };

TEST_P(ThroughProxy, theProxysAnswerToConnectIsNoneOfTheStorages)
{
    using veltrin::testing::EnvironmentVariable;
    // Made before the variable is set, because the URL needs the port the system chose.
    TunnellingProxy proxy(GetParam().answer);
    const EnvironmentVariable https("https_proxy", proxy.url());
    const EnvironmentVariable exempt("no_proxy", QByteArray());
    const EnvironmentVariable exemptToo("NO_PROXY", QByteArray());
    ScriptedServer storage({ { "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nETag: \"e1\"\r\n\r\nstored" } }, true);
    NetworkTransport trusting(NetworkTimeouts { 30s, 60s }, QByteArray(testAuthority));
    const Outcome put = finish(trusting.upload(storage.url("/b/t?sig=1", true), {}, file(300 * 1024), {}));

    // Exactly one, also where the proxy refuses: the client does not ask again.
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_TRUE(proxy.requests()[0].startsWith("CONNECT 127.0.0.1:" + QByteArray::number(storage.port()) + " HTTP/1.1"))
        << proxy.requests()[0].toStdString();
    // A refusal must surface as a failure of the transport, not as an exchange with status 407
    // that would pass for the storage's answer.
    if (!GetParam().stored) {
        EXPECT_EQ(put.error, TransportError::Code::other);
        EXPECT_TRUE(storage.received().empty());
        return;
    }
    ASSERT_TRUE(put.exchange);
    EXPECT_EQ(put.exchange->response.status, 200);
    EXPECT_EQ(put.exchange->response.fields.value(QStringLiteral("etag")), QStringLiteral("\"e1\""));
    EXPECT_FALSE(put.exchange->response.fields.value(QStringLiteral("via")))
        << "the proxy's field is not the storage's";
    EXPECT_EQ(put.exchange->body->bytes, "stored");
    ASSERT_EQ(storage.received().size(), 1u);
    // Inside the tunnel the request names only the path and query, as it would on a direct
    // connection; the scheme and host went into the CONNECT.
    EXPECT_TRUE(storage.received()[0].head.startsWith("PUT /b/t?sig=1 HTTP/1.1\r\n"));
    EXPECT_EQ(storage.received()[0].body, content);
}

INSTANTIATE_TEST_SUITE_P(Put, ThroughProxy,
    ::testing::Values(ProxyCase { "tunnelled", "HTTP/1.1 200 Connection established", true },
        ProxyCase { "wantsCredentials",
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
            "Content-Length: 0",
            false }),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });

// Both time-outs, 300ms and 20s, are below the 30s given in finish(), so the transport's own error
// is what ends the wait.
TEST_F(Put, aSilentServerTimesOut)
{
    ScriptedServer server({ { "", false, false, false, true } });
    NetworkTransport impatient(NetworkTimeouts { 300ms, 20s });
    EXPECT_EQ(finish(impatient.upload(server.url("/t"), {}, file(1024), {})).error, TransportError::Code::timedOut);
}

// Trusting the test authority or not (only the system's authorities).
class OverTls : public Put, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter can already be read here because googletest sets it before it constructs the
    // fixture.
    NetworkTransport verifying { NetworkTimeouts { 30s, 60s }, GetParam() ? QByteArray(testAuthority) : QByteArray() };
};

TEST_P(OverTls, aPutGoesOnlyToAServerWhoseCertificateHoldsForItsName)
{
    const bool trusted = GetParam();
    ScriptedServer server({}, true);
    for (const char* host : { "https://127.0.0.1:", "https://localhost:" }) {
        const QUrl url = QUrl::fromEncoded(host + QByteArray::number(server.port()) + "/t");
        const Outcome put = finish(verifying.upload(url, {}, file(300 * 1024), {}));
        if (!trusted) {
            EXPECT_EQ(put.error, TransportError::Code::other) << host;
            continue;
        }
        ASSERT_TRUE(put.exchange) << host;
        EXPECT_EQ(put.exchange->response.status, 200);
        ASSERT_FALSE(server.received().empty());
        EXPECT_TRUE(server.received().back().body == content);
    }
    // Untrusted, the count is 0: the client gives up in the handshake, before any of the request
    // is sent.
    EXPECT_EQ(server.received().size(), trusted ? 2u : 0u);
    // A certificate of an authority trusted, for names other than the one asked for.
    ScriptedServer elsewhere({}, true, QHostAddress(QStringLiteral("127.0.0.2")));
    // Fails in both runs. In the trusted one only the name can be the cause, since the same
    // authority was accepted just above.
    EXPECT_EQ(
        finish(verifying.upload(elsewhere.url("/t", true), {}, file(1024), {})).error, TransportError::Code::other);
    EXPECT_TRUE(elsewhere.received().empty());
}

// Runs the test with false and then true, and names the two runs in words.
INSTANTIATE_TEST_SUITE_P(Put, OverTls, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "trusted" : "untrusted"; });

} // namespace
