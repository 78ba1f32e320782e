/*
 * Checks Fields and NetworkTransport against a FakeService that is scripted by path with the
 * answers to give and records the requests it receives. A test starts a task with send() or
 * upload(), and finish() turns its result or its TransportError into an Outcome to compare; the
 * service's records then show what was really sent. The fixtures build on one another: Transport
 * holds the service and the transport, Upload adds files and encoded URLs, Line adds one shared
 * line of uploads, and LineBreak runs Line's set-up over several ways to break it. Tests that act
 * in the middle of a load first wait until the service has recorded or held the request, so that a
 * stop or a release meets a running load.
 */
#include "platform/http/NetworkTransport.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/http/Fields.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/FakeService.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace veltrin::platform::http;
using veltrin::testing::FakeService;
using Answer = FakeService::Answer;
using namespace std::chrono_literals;

namespace {

TEST(Fields, namesIgnoreCaseAndSeveralFieldsReadAsOne)
{
    Fields fields;
    fields.append(QStringLiteral("Accept"), QStringLiteral("a"));
    fields.append(QStringLiteral("X-Other"), QStringLiteral("o"));
    fields.append(QStringLiteral("accept"), QStringLiteral("b"));
    // Both entries stay in the list; value() joins them in the order they were appended.
    EXPECT_EQ(fields.value(QStringLiteral("ACCEPT")), QStringLiteral("a, b"));
    EXPECT_TRUE(fields.contains(QStringLiteral("x-other")));
    // set() replaces all entries of the name with one, in the place of the first: Accept a,
    // X-Other o, accept b becomes Accept c, X-Other o, hence size 2 with c at the front. A name
    // not yet present goes to the end, as New does below.
    fields.set(QStringLiteral("aCCept"), QStringLiteral("c"));
    EXPECT_EQ(fields.all().size(), 2);
    EXPECT_EQ(fields.all().front().value, QStringLiteral("c"));
    fields.set(QStringLiteral("New"), QStringLiteral("n"));
    EXPECT_EQ(fields.all().back().name, QStringLiteral("New"));
    fields.remove(QStringLiteral("x-OTHER"));
    EXPECT_EQ(fields.value(QStringLiteral("X-Other")), std::nullopt);
}

// How a load ended: finish() fills exactly one of the two, so an empty exchange means that error
// is set, and the other way round.
struct Outcome {
    std::optional<Exchange> exchange;
    std::optional<TransportError::Code> error;
};

// Takes the task by value, so a caller with a named task must move it in and cannot use it again.
Outcome finish(QCoro::Task<Exchange> task)
{
    // Only TransportError becomes an Outcome. Any other exception leaves finish() and fails the
    // test in GoogleTest, so an unexpected type is not mistaken for a transport error.
    try {
        return { veltrin::platform::complete(task), std::nullopt };
    } catch (const TransportError& error) {
        return { std::nullopt, error.code() };
    }
}

class Transport : public ::testing::Test {
protected:
    // The default token has no stop source behind it, so a load started without one cannot be
    // stopped through it.
    QCoro::Task<Exchange> get(const char* path, Fields fields = {}, std::stop_token token = {})
    {
        return transport.send({ QStringLiteral("GET"), QString::fromLatin1(path), std::move(fields) }, nullptr,
            service.url(), QStringLiteral("test"), std::move(token));
    }

    // Members are destroyed in reverse order, so the transport goes before the service it talks
    // to. Keep the service first.
    FakeService service;
    // Time-outs far beyond any answer here, so a busy machine never ends a load early.
    NetworkTransport transport { NetworkTimeouts { 30s, 60s } };
};

TEST_F(Transport, answersEveryStatusWithItsFieldsAndBody)
{
    // Two answers for one path are given in turn: the first load gets 503, the second 400. An
    // error status is still an exchange, not a TransportError.
    service.script("/x", { Answer { 503, { { "Retry-After", "5" } }, "busy" }, Answer { 400, {}, "bad" } });
    const Outcome unavailable = finish(get("/x"));
    ASSERT_TRUE(unavailable.exchange);
    EXPECT_EQ(unavailable.exchange->response.status, 503);
    EXPECT_EQ(unavailable.exchange->response.fields.value(QStringLiteral("retry-after")), QStringLiteral("5"));
    EXPECT_EQ(unavailable.exchange->body->bytes, "busy");
    EXPECT_EQ(finish(get("/x")).exchange->response.status, 400);
}

TEST_F(Transport, followsNoRedirect)
{
    service.script("/old", { Answer { 302, { { "Location", "/new" } } } });
    const Outcome moved = finish(get("/old"));
    ASSERT_TRUE(moved.exchange);
    EXPECT_EQ(moved.exchange->response.status, 302);
    // A followed redirect would show as a second request, for /new.
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(Transport, neitherStoresNorSendsCookies)
{
    // Path=/ covers /a, so a client that kept cookies would send session=s1 with the second load.
    service.script("/a", { Answer { 200, { { "Set-Cookie", "session=s1; Path=/" } } } });
    (void)finish(get("/a"));
    (void)finish(get("/a"));
    // Stops the test here when a request is missing, since the next line reads the second one.
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[1].header("cookie"), std::nullopt);
}

TEST_F(Transport, idleAndTotalTimeOutsBothEndAsTimedOut)
{
    // Each time-out alone would let the load finish after 3 s.
    NetworkTransport idleOnly(NetworkTimeouts { 300ms, 20s });
    // The answer starts only after 3 s of silence. The 300 ms idle limit ends the load long before
    // that, while the 20 s total limit would have let it through.
    service.script("/silent", { Answer { 200, {}, "late", 3s } });
    EXPECT_EQ(finish(idleOnly.send({ QStringLiteral("GET"), QStringLiteral("/silent"), {} }, nullptr, service.url(),
                         QStringLiteral("test"), {}))
                  .error,
        TransportError::Code::timedOut);
    // A byte every 100 ms keeps the idle timer quiet, but the whole load takes too long.
    NetworkTransport totalOnly(NetworkTimeouts { 20s, 600ms });
    // 30 bytes at 100 ms each take about 3 s. The gaps are far below the 20 s idle limit, so only
    // the 600 ms total limit can end this load, after roughly six bytes.
    service.script("/slow", { Answer { 200, {}, QByteArray(30, 'x'), 0ms, 100ms } });
    EXPECT_EQ(finish(totalOnly.send({ QStringLiteral("GET"), QStringLiteral("/slow"), {} }, nullptr, service.url(),
                         QStringLiteral("test"), {}))
                  .error,
        TransportError::Code::timedOut);
    // The same trickle, shorter, within limits far from its pace (a loaded
    // machine stretches it): no time-out ends it.
    NetworkTransport roomy(NetworkTimeouts { 5s, 20s });
    // 5 bytes at 100 ms each take about half a second, against limits of 5 s idle and 20 s in
    // total.
    service.script("/steady", { Answer { 200, {}, QByteArray(5, 'x'), 0ms, 100ms } });
    const Outcome steady = finish(roomy.send(
        { QStringLiteral("GET"), QStringLiteral("/steady"), {} }, nullptr, service.url(), QStringLiteral("test"), {}));
    ASSERT_TRUE(steady.exchange);
    EXPECT_EQ(steady.exchange->body->bytes, QByteArray(5, 'x'));
}

// Qt reads only a bounded amount ahead of the transport, so a large body
// arrives in many rounds of reading and making room again; it must come whole,
// and two at once must not hold each other up.
TEST_F(Transport, bodiesManyTimesWhatIsReadAheadArriveWhole)
{
    // 25,165,837 bytes; the odd 13 leave a last piece that fills no round block. The array starts
    // uninitialised, so the loop below must write all of it.
    QByteArray first(24 * 1024 * 1024 + 13, Qt::Uninitialized);
    // The values vary with the position (0, 247, 238, …), so bytes lost or shifted inside the body
    // change the comparison. The product reaches about 2 × 10^11 and needs the 64-bit qsizetype;
    // an int would overflow.
    for (qsizetype i = 0; i < first.size(); ++i)
        first[i] = char((i * 7919) >> 5);
    // The copy detaches when it is reversed, so first keeps its order. Two different bodies also
    // reveal bytes that end up in the wrong load.
    QByteArray second = first;
    std::reverse(second.begin(), second.end());
    service.script("/first", { Answer { 200, {}, first } });
    service.script("/second", { Answer { 200, {}, second } });
    // A QCoro task starts running when it is created, so both loads are under way before the first
    // finish() waits. Calling finish(get(…)) twice would run them one after the other and test
    // nothing about sharing.
    auto one = get("/first");
    auto other = get("/second");
    const Outcome a = finish(std::move(one));
    const Outcome b = finish(std::move(other));
    ASSERT_TRUE(a.exchange && b.exchange);
    ASSERT_TRUE(a.exchange->body && b.exchange->body);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, 24 MiB each, on a
    // failure.
    EXPECT_TRUE(a.exchange->body->bytes == first);
    EXPECT_TRUE(b.exchange->body->bytes == second);
}

TEST_F(Transport, cancellationAbortsTheLoad)
{
    service.script("/wait", { Answer { 200, {}, "late", 3s } });
    std::stop_source stop;
    auto task = get("/wait", {}, stop.get_token());
    // The stop must meet a load that has reached the service and is waiting out its 3 s delay;
    // stopping sooner would test a load not yet sent.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !service.requests().empty(); }));
    stop.request_stop();
    // Were the stop ignored, the load would end with an exchange and error would be empty.
    EXPECT_EQ(finish(std::move(task)).error, TransportError::Code::cancelled);
}

TEST_F(Transport, quittingTheApplicationCancelsRunningAndLaterLoads)
{
    service.script("/wait", { Answer { 200, {}, "late", 3s } });
    auto running = get("/wait");
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !service.requests().empty(); }));
    // Posted to the event loop, since quit() has no effect before exec() is running.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec(); // returns at once, and the application says it is about to quit
    EXPECT_EQ(finish(std::move(running)).error, TransportError::Code::cancelled);
    // A load begun after the quit ends as cancelled too, and the count below stays at 1 because it
    // is not sent.
    EXPECT_EQ(finish(get("/wait")).error, TransportError::Code::cancelled);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(Transport, refusesPlainHttpElsewhereAndLineBreaksInFields)
{
    const Outcome elsewhere = finish(transport.send({ QStringLiteral("GET"), QStringLiteral("/"), {} }, nullptr,
        QUrl(QStringLiteral("http://example.org")), QStringLiteral("test"), {}));
    EXPECT_EQ(elsewhere.error, TransportError::Code::other);
    // Written out as it stands, the CR LF would end the x-service line and start a field of its
    // own, so the value is refused before anything is sent.
    const Outcome injected = finish(get("/", { { QStringLiteral("x-service"), QStringLiteral("a\r\nX-Evil: 1") } }));
    EXPECT_EQ(injected.error, TransportError::Code::other);
    EXPECT_TRUE(service.requests().empty());
}

class Upload : public Transport {
protected:
    // A file of `bytes` in a folder of the test's, open for reading.
    std::unique_ptr<QFile> file(const QByteArray& bytes)
    {
        // The counter gives each call its own file (track-1, track-2, …), so a later call cannot
        // overwrite one that an upload is still reading.
        const QString path = folder.filePath(QStringLiteral("track-%1").arg(++files));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        // Closing writes out what QFile still buffers; the reader opened next could otherwise find
        // a shorter file.
        out.close();
        auto in = std::make_unique<QFile>(path);
        EXPECT_TRUE(in->open(QIODevice::ReadOnly));
        return in;
    }

    // Joins the parts in encoded form and parses them strictly, so escapes such as %20 and %2B
    // stay as written. The argument must begin with a slash, as it is appended directly to the
    // service's address.
    QUrl at(const char* pathAndQuery) const
    {
        return QUrl::fromEncoded(service.url().toEncoded() + pathAndQuery, QUrl::StrictMode);
    }

    QTemporaryDir folder;
    int files = 0;
};

TEST_F(Upload, putsTheFilesBytesToTheWholeUrlWithItsFieldsOnly)
{
    QByteArray bytes(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes, so two swapped 4096-byte blocks would look the same. i
    // / 4096 shifts the pattern from block to block: byte 0 is 0, byte 4096 is 1.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    // Scripted by path alone; the query is not part of the key.
    service.script("/bucket/take%201/audio.wav", { Answer { 200, {}, "stored" } });
    Fields fields;
    fields.append(QStringLiteral("x-amz-checksum-sha256"), QStringLiteral("c2hh"));
    const Outcome put = finish(transport.upload(
        at("/bucket/take%201/audio.wav?X-Amz-Signature=ab%2Bcd&X-Amz-Expires=900"), fields, file(bytes), {}));
    ASSERT_TRUE(put.exchange);
    EXPECT_EQ(put.exchange->response.status, 200);
    EXPECT_EQ(put.exchange->body->bytes, "stored");
    ASSERT_EQ(service.requests().size(), 1u);
    const auto& received = service.requests()[0];
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.path, "/bucket/take%201/audio.wav");
    // The query must arrive character for character. Decoding %2B to + on the way would change the
    // signature's text.
    EXPECT_EQ(received.query, "X-Amz-Signature=ab%2Bcd&X-Amz-Expires=900");
    EXPECT_EQ(received.body, bytes);
    // The length is announced up front, here 3,145,735.
    EXPECT_EQ(received.header("content-length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(received.header("x-amz-checksum-sha256"), "c2hh");
    // Only the fields handed to upload() may go along; credentials or cookies must not be added to
    // a URL that already carries its signature.
    EXPECT_EQ(received.header("authorization"), std::nullopt);
    EXPECT_EQ(received.header("cookie"), std::nullopt);
}

TEST_F(Upload, putsBytesInMemoryWithTheirLength)
{
    const QByteArray bytes(300 * 1024 + 3, 'b');
    service.script("/bucket/a.wav", { Answer { 200 } });
    Fields fields;
    fields.append(QStringLiteral("x-amz-checksum-sha256"), QStringLiteral("c2hh"));
    const Outcome put = finish(transport.upload(at("/bucket/a.wav?sig=1"), fields, bytes, {}));
    ASSERT_TRUE(put.exchange);
    EXPECT_EQ(put.exchange->response.status, 200);
    ASSERT_EQ(service.requests().size(), 1u);
    const auto& received = service.requests()[0];
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.query, "sig=1");
    EXPECT_EQ(received.body, bytes);
    EXPECT_EQ(received.header("content-length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(received.header("x-amz-checksum-sha256"), "c2hh");
    // The overload for bytes in memory follows the same address rule as the one for files.
    EXPECT_EQ(finish(transport.upload(QUrl::fromEncoded("http://example.org/put"), {}, bytes, {})).error,
        TransportError::Code::other);
}

TEST_F(Upload, refusesFileUrlsPlainHttpElsewhereAndSequentialDevices)
{
    // In turn: a local file, plain HTTP to another host, a scheme other than HTTP even on this
    // machine, and a URL with neither scheme nor host.
    for (const char* url : { "file:///tmp/stolen", "http://example.org/put", "ftp://127.0.0.1/put", "relative/path" })
        EXPECT_EQ(
            finish(transport.upload(QUrl::fromEncoded(url), {}, file("x"), {})).error, TransportError::Code::other)
            << url;
    // A closed file cannot be read, so the upload ends as other instead of sending an empty body.
    auto closed = file("x");
    closed->close();
    EXPECT_EQ(finish(transport.upload(at("/put"), {}, std::move(closed), {})).error, TransportError::Code::other);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Upload, cancellationAbortsThePut)
{
    service.script("/slow", { Answer { 200, {}, "late", 3s } });
    std::stop_source stop;
    auto task = transport.upload(at("/slow"), {}, file("body"), stop.get_token());
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !service.requests().empty(); }));
    stop.request_stop();
    EXPECT_EQ(finish(std::move(task)).error, TransportError::Code::cancelled);
}

// Uploads in one line: what the service has seen once an unrelated load,
// started after them, has come back.
class Line : public Upload {
protected:
    // /line/1 is left out on purpose: each test gives the first upload its own answer or failure.
    void SetUp() override
    {
        for (const char* path : { "/line/2", "/line/3", "/line/4", "/elsewhere" })
            service.script(path, { Answer { 200 } });
    }

    // Counts by method, so the GET to /elsewhere made here does not add to the result and the
    // function can be called more than once.
    std::size_t seenAfterARoundTrip()
    {
        EXPECT_TRUE(finish(get("/elsewhere")).exchange);
        return std::ranges::count_if(
            service.requests(), [](const FakeService::Recorded& request) { return request.method == "PUT"; });
    }
    // Every upload made through this helper joins the fixture's line; one for another line must
    // call upload() itself.
    QCoro::Task<Exchange> put(const char* path, std::stop_token token = {})
    {
        return transport.upload(at(path), {}, QByteArray("body"), std::move(token), line);
    }

    std::shared_ptr<NetworkTransport::Line> line = NetworkTransport::line();
};

TEST_F(Line, sendsOneAtATimeEachTheMomentTheOneBeforeIsStored)
{
    service.script("/line/1", { Answer { 200 } });
    // Keeps the answer to /line/1 back until release(), so the first upload stays unfinished as
    // long as the test needs.
    service.hold("/line/1");
    auto first = put("/line/1");
    auto second = put("/line/2");
    // A file and bytes in memory share one line, so the order must hold across both overloads.
    auto third = transport.upload(at("/line/3"), {}, file("body"), {}, line);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return service.held() == 1; }));
    EXPECT_EQ(seenAfterARoundTrip(), 1u) << "the others wait for the first";
    service.release();
    // Pointers, because tasks can only be moved and an initializer list would have to copy them.
    for (auto* task : { &first, &second, &third }) {
        const Outcome put = finish(std::move(*task));
        ASSERT_TRUE(put.exchange);
        EXPECT_EQ(put.exchange->response.status, 200);
    }
    std::vector<QByteArray> paths;
    for (const auto& request : service.requests()) {
        // The GET from the round trip is among the requests and must not enter the order.
        if (request.method == "PUT")
            paths.push_back(request.path);
    }
    EXPECT_EQ(paths, (std::vector<QByteArray> { "/line/1", "/line/2", "/line/3" }));
}

// One way for the first upload of a line to end without being stored. A status means that the
// service answers; stopped without a status means that a slow answer is interrupted; neither means
// that the connection fails.
struct BreakCase {
    const char* name;
    const char* path; // of the first upload
    std::optional<int> status; // its answer; none: it fails
    bool stopped = false; // its token stops while it runs
};

void PrintTo(const BreakCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineBreak : public Line, public ::testing::WithParamInterface<BreakCase> { };

TEST_P(LineBreak, endsEveryUploadWaitingAndEveryLaterOneUnsent)
{
    const BreakCase& c = GetParam();
    QUrl first = at(c.path);
    if (c.status)
        service.script(c.path, { Answer { *c.status } });
    else if (c.stopped)
        service.script(c.path, { Answer { 200, {}, "late", 3s } });
    else
        first.setPort(1); // nothing listens there
    std::stop_source stop;
    // Both uploads are started before the first has ended, so the second is truly waiting when the
    // line breaks.
    auto running = transport.upload(first, {}, QByteArray("body"), stop.get_token(), line);
    auto waiting = put("/line/2");
    if (c.stopped) {
        ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !service.requests().empty(); }));
        stop.request_stop();
    }
    const Outcome ended = finish(std::move(running));
    // A refusal such as 403 still comes back as an exchange; it breaks the line all the same
    // because the upload was not stored. The 0 stands in when there is no exchange, so the check
    // fails instead of reading an empty optional.
    if (c.status)
        EXPECT_EQ(ended.exchange ? ended.exchange->response.status : 0, *c.status);
    else
        EXPECT_EQ(ended.error, c.stopped ? TransportError::Code::cancelled : TransportError::Code::other);
    // Whatever ended the first upload, the one waiting ends as cancelled, and so does one begun
    // after the break: a broken line does not recover.
    EXPECT_EQ(finish(std::move(waiting)).error, TransportError::Code::cancelled);
    EXPECT_EQ(finish(put("/line/3")).error, TransportError::Code::cancelled);
    // The 1 is the first upload itself. The unreachable one goes to port 1 and does not arrive at
    // the service, hence 0.
    EXPECT_EQ(seenAfterARoundTrip(), c.status || c.stopped ? 1u : 0u) << "nothing after the first was sent";
    // A new line on the same transport still works, so the break belongs to the line and not to
    // the transport.
    const Outcome another
        = finish(transport.upload(at("/line/4"), {}, QByteArray("body"), {}, NetworkTransport::line()));
    EXPECT_TRUE(another.exchange) << "another line goes on";
}

// The names become part of the test names, so GoogleTest needs them unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Upload, LineBreak,
    ::testing::Values(BreakCase { "refused", "/line/1", 403 }, BreakCase { "movedElsewhere", "/line/1", 307 },
        BreakCase { "unreachable", "/line/1", std::nullopt }, BreakCase { "stopped", "/line/1", std::nullopt, true }),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(Line, anUploadStoppedWhileItWaitsIsNeverSentAndBreaksTheLine)
{
    service.script("/line/1", { Answer { 200 } });
    service.hold("/line/1");
    auto first = put("/line/1");
    std::stop_source stop;
    auto second = put("/line/2", stop.get_token());
    auto third = put("/line/3");
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return service.held() == 1; }));
    // The second upload is stopped while the first is still held. Both waiting ones must end now,
    // before release(), the third although its own token was not stopped.
    stop.request_stop();
    EXPECT_EQ(finish(std::move(second)).error, TransportError::Code::cancelled);
    EXPECT_EQ(finish(std::move(third)).error, TransportError::Code::cancelled);
    service.release();
    // The upload already running is left alone and completes.
    EXPECT_TRUE(finish(std::move(first)).exchange);
    EXPECT_EQ(seenAfterARoundTrip(), 1u);
}

TEST_F(Transport, anUnreachableServiceFailsAsOther)
{
    QUrl closed = service.url();
    closed.setPort(1);
    const Outcome refused = finish(transport.send(
        { QStringLiteral("GET"), QStringLiteral("/"), {} }, nullptr, closed, QStringLiteral("test"), {}));
    EXPECT_EQ(refused.error, TransportError::Code::other);
}

// Two loads to one host that cannot be found, begun together (the first
// calls of a start with no network), both fail at once: neither waits for
// its idle time-out. The host is an alias (HOSTALIASES) of a name the
// resolver refuses at once, sending no query, as a lookup fails with no
// network at all. Each round is a fresh transport, whose first loads these are.
TEST(TransportLookup, twoLoadsToAHostThatCannotBeFoundBothFailAtOnce)
{
    QTemporaryDir folder;
    QFile aliases(folder.filePath(QStringLiteral("hosts")));
    ASSERT_TRUE(aliases.open(QIODevice::WriteOnly));
    // Each line of the file holds an alias and the name it stands for. The label of 64 letters is
    // one over the DNS limit of 63, so the resolver rejects the name without asking a server.
    aliases.write("veltrin-nowhere " + QByteArray(64, 'a') + ".invalid\n");
    // The line must be on disk before a lookup reads the file.
    aliases.close();
    const veltrin::testing::EnvironmentVariable alias("HOSTALIASES", aliases.fileName().toLocal8Bit());
    const QUrl nowhere(QStringLiteral("https://veltrin-nowhere"));
    // Repeated because a wait that depends on timing need not show in a single round.
    for (int round = 0; round < 200; ++round) {
        // An idle time-out far beyond a lookup that fails at once.
        NetworkTransport transport { NetworkTimeouts { 5s, 60s } };
        auto first = transport.send(
            { QStringLiteral("GET"), QStringLiteral("/models"), {} }, nullptr, nowhere, QStringLiteral("test"), {});
        auto second = transport.send(
            { QStringLiteral("GET"), QStringLiteral("/auth/me"), {} }, nullptr, nowhere, QStringLiteral("test"), {});
        const Outcome one = finish(std::move(first));
        const Outcome two = finish(std::move(second));
        // The code tells the two endings apart without a clock: a failed lookup gives other, while
        // a load left waiting would end after 5 s as timedOut. ASSERT stops at the first bad
        // round, so a failure does not cost 5 s in each of the 200.
        ASSERT_EQ(one.error, TransportError::Code::other) << "round " << round;
        ASSERT_EQ(two.error, TransportError::Code::other) << "round " << round << ": the twin waited";
    }
}

} // namespace
