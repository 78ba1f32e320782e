// The uploader against a store written through the dataset and the fake
// service on loopback, which answers "/samples" and takes the PUTs; passes
// are driven by a fake continuous clock, so every wait is a state: the
// worker asleep after its pass.

#include "personal/Sending.hpp"

#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/http/tests/ScriptedServer.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "service/tests/ServiceTesting.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/RecordingFileSystem.hpp"
#include "tests/support/RecordingTelemetry.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ostream>

using namespace veltrin;
using namespace veltrin::testing;
using namespace std::chrono_literals;
using Answer = FakeService::Answer;
namespace Schemas = veltrin::Components::Schemas;

namespace {

// `uploads` is the inside of the JSON array, already serialized, with commas between several
// entries put in by the caller. Left empty it gives "uploads":[].
QByteArray status(const char* status, const QByteArray& uploads = "")
{
    return QByteArray(R"({"status":")") + status + R"(","uploads":[)" + uploads + "]}";
}

// The arguments go into the JSON unescaped, so they must not hold quotes or backslashes.
QByteArray upload(const char* track, const QByteArray& url)
{
    return QByteArray(R"({"track":")") + track + R"(","url":")" + url + R"("})";
}

Answer uploaded()
{
    return Answer::json(200, status("uploaded"));
}

// A body that is not a JSON object gives an empty one, so a lookup in it yields a default value
// and the comparison fails instead of the test crashing.
QJsonObject json(const FakeService::Recorded& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Runs one real uploader over a real store in a temporary folder, with the clock, the service, the
// tokens and the telemetry faked. A test keeps takes, scripts answers, calls `start`, and then
// looks at the requests and the store while the worker sleeps.
class Uploading : public ::testing::Test {
protected:
    void SetUp() override
    {
        tokens->current = QStringLiteral("t1");
        tokens->renewed = QStringLiteral("t2");
        // A store that did not open would make the later checks fail for a misleading reason, so
        // the test ends here.
        ASSERT_TRUE(dataset.container());
    }

    void TearDown() override
    {
        // The worker's callbacks use members of this fixture, so it has to be finished, not merely
        // asked to stop, before they are destroyed.
        serving.cancel();
        EXPECT_TRUE(waitUntil([&] { return serving.isFinished(); }));
    }

    // A take kept through the store: `audio` bytes of sound (none: no
    // "audio.wav") and a movie of `video` (absent: none).
    QString keep(int second, QByteArray audio = QByteArray(4800, 'a'), std::optional<QByteArray> video = {},
        QString mode = QStringLiteral("Audio"))
    {
        Dataset::Take take;
        // `second` sets the age of the take and also goes into its output and the movie's file
        // name, so a test uses a different one for each take. Second 1 gives 1767225601000 ms.
        take.recordedAt = QDateTime::fromMSecsSinceEpoch(1767225600000 + second * 1000LL, Qt::UTC);
        take.duration = 2.5;
        take.offset = 0.25;
        take.mode = std::move(mode);
        take.output = QStringLiteral("take %1").arg(second);
        take.audio = std::move(audio);
        // An absent video and an empty one differ: the empty array still writes a movie file, of
        // zero bytes.
        if (video) {
            const QString movie = home.filePath(QStringLiteral("movie-%1.mov").arg(second));
            QFile file(movie);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(*video) == video->size());
            take.video = movie;
        }
        auto kept = dataset.keep(std::move(take));
        const std::optional<QString> identifier = platform::complete(kept);
        EXPECT_TRUE(identifier);
        // A failed keep has already been recorded above; the empty identifier lets the helper
        // return, and later lookups with it find no take.
        return identifier.value_or(QString());
    }

    // Reads the record through the dataset at the time of the call. The result is null when no
    // take has this identifier, for example after a conflict has renamed it.
    std::shared_ptr<Sample> sample(const QString& identifier)
    {
        for (const auto& sample : dataset.page(std::nullopt)) {
            if (sample->identifier() == identifier)
                return sample;
        }
        return nullptr;
    }
    std::shared_ptr<Sample> only()
    {
        const auto samples = dataset.page(std::nullopt);
        return samples.size() == 1 ? samples.front() : nullptr;
    }
    QString folder(const Sample& sample) const { return dataset.samples() + u'/' + sample.folder(); }

    // Starts serving `over` and waits for the first pass to end.
    void start() { start(dataset); }
    // Also starts a second run over another store. The earlier worker must be finished by then,
    // because `sending` is replaced here while its coroutine would still be using the old object.
    void start(Dataset& over)
    {
        // Retries are off, so a scripted failure reaches the uploader at once and is not used up
        // by repeats inside the client. The account is read through a callback, which lets a test
        // change `person` between passes.
        sending = std::make_unique<Sending>(over,
            Sending::Services { Client(service.url(), tokens, Retry::none(), transport, APILog::none()), uploads,
                [this](const APIError& error) { reported.push_back(error); }, &telemetry, clock,
                [this] { return person; } });
        serving = platform::spawn(
            platform::MainQueue::shared(), [this](std::stop_token token) { return sending->serve(token); });
        awaitPass();
    }
    void awaitPass()
    {
        // With one worker, one sleeper means that its pass is over. A failed ASSERT leaves just
        // this helper, so the calling test goes on to its own checks.
        ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
    }
    // Whether the worker still sleeps `seconds` − 1 s after its last pass (it
    // backed off); the next pass is not run, as it would offer the take again.
    [[nodiscard]] bool backsOffFor(int seconds)
    {
        // For 60 the clock moves 59 s: a worker on the ordinary 30 s wait would have woken, so one
        // that still sleeps has backed off. The upper end of the wait is not checked here.
        clock.advance(std::chrono::seconds(seconds) - 1s);
        return clock.sleepers() == 1;
    }
    // Whether the worker slept exactly `seconds` after its last pass; runs the next pass.
    [[nodiscard]] bool sleptFor(int seconds)
    {
        // Checks the wait from both sides: for 30, the worker must still sleep after 29 s and be
        // awake after one more. A longer or shorter wait returns false.
        clock.advance(std::chrono::seconds(seconds) - 1s);
        if (clock.sleepers() != 1)
            return false;
        clock.advance(1s);
        if (clock.sleepers() != 0)
            return false;
        // The next pass has run to its end when this returns, so answers for it must be scripted
        // before the call.
        awaitPass();
        return true;
    }

    // Returns copies in order of arrival, so the result stays valid when more requests come in.
    std::vector<FakeService::Recorded> requests(const QByteArray& method) const
    {
        std::vector<FakeService::Recorded> found;
        for (const auto& request : service.requests()) {
            if (request.method == method)
                found.push_back(request);
        }
        return found;
    }
    // The statuses of the warnings "sample upload failed".
    std::vector<QString> warnings() const
    {
        std::vector<QString> found;
        for (const auto& record : telemetry.records()) {
            if (record.verb == RecordingTelemetry::Verb::log && record.name == u"sample upload failed") {
                // The level is checked here for each matching record, so a test that compares the
                // statuses covers it too.
                EXPECT_EQ(record.level, TelemetrySink::Level::warning);
                found.push_back(statusOf(record));
            }
        }
        return found;
    }
    // A missing status, or one that is not text, becomes an empty string. It then shows up as an
    // entry in `warnings` and does not vanish from the comparison.
    static QString statusOf(const RecordingTelemetry::Record& record)
    {
        const auto status = record.properties.find(QStringLiteral("status"));
        return status == record.properties.end() ? QString() : status->second.json().toString().value_or(QString());
    }
    // Tracks are PUT to the same fake service that takes the offers, so both kinds of request land
    // in one list and their order can be compared.
    QByteArray putUrl(const char* path) const { return service.url().toEncoded() + path; }

    // Members are destroyed in reverse order, so the store goes before the folder it lives in.
    QTemporaryDir home;
    Dataset dataset { home.path() };
    FakeService service;
    FakeClock clock;
    RecordingTelemetry telemetry;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    // The tracks go through a transport of their own, with its own timeouts, apart from the one
    // the API client uses.
    std::shared_ptr<platform::http::NetworkTransport> uploads
        = std::make_shared<platform::http::NetworkTransport>(platform::http::NetworkTimeouts { 60s, 120s });
    std::optional<Schemas::Account> person = Schemas::Account { QStringLiteral("u-1") };
    std::vector<APIError> reported;
    // The task handle is declared after the uploader it runs, so it is destroyed first.
    std::unique_ptr<Sending> sending;
    platform::TaskHandle serving;
};

// An offer answered "uploaded" is the whole exchange: the record is marked and kept, and the
// take's folder is deleted.
TEST_F(Uploading, aTakeTheServiceAlreadyHasIsFinishedWithoutAPut)
{
    const QString id = keep(1);
    const QString takeFolder = folder(*sample(id));
    ASSERT_TRUE(QFile::exists(takeFolder + QStringLiteral("/audio.wav")));
    service.script("/samples", { uploaded() });
    start();

    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(requests("PUT").empty());
    EXPECT_FALSE(QFile::exists(takeFolder));
    // Just the take's own folder may go; the folder that holds the takes stays for the others.
    EXPECT_TRUE(QDir(dataset.samples()).exists());
    ASSERT_TRUE(sample(id));
    EXPECT_TRUE(sample(id)->isUploaded());
    EXPECT_TRUE(sleptFor(30));
    EXPECT_EQ(service.requests().size(), 1u) << "an uploaded take is not offered again";
}

// The whole exchange of one take: an offer, a PUT for each listed track, and the same offer again,
// which the service now answers with "uploaded".
TEST_F(Uploading, pendingTracksArePutInTheListedOrderThenConfirmed)
{
    const QByteArray movie(70000, 'v');
    const QString id = keep(1, QByteArray(9600, 's'), movie);
    const QString takeFolder = folder(*sample(id));
    QFile audio(takeFolder + QStringLiteral("/audio.wav"));
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    // The file is read before the start because the pass deletes the folder. The expected hash is
    // that of the file on disk, not of the bytes handed to `keep`.
    const QByteArray wave = audio.readAll();
    // The video is listed before the audio, so the order of the PUTs can be seen to come from the
    // answer. The "%2B" in the query must arrive as it is: decoding it would change a signed
    // address.
    service.script("/samples",
        { Answer::json(200,
              status("pending",
                  upload("video", putUrl("/bucket/v.mov?X-Amz-Signature=a%2Bb&X-Amz-Date=20260101")) + ","
                      + upload("audio", putUrl("/bucket/a.wav?sig=2")))),
            uploaded() });
    service.script("/bucket/v.mov", { Answer { 200 } });
    service.script("/bucket/a.wav", { Answer { 200 } });
    start();

    const auto& all = service.requests();
    // Fatal, because the lines below index four entries.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].method + all[1].method + all[2].method + all[3].method, "POSTPUTPUTPOST");
    EXPECT_EQ(all[1].path, "/bucket/v.mov");
    EXPECT_EQ(all[1].query, "X-Amz-Signature=a%2Bb&X-Amz-Date=20260101");
    EXPECT_EQ(all[2].path, "/bucket/a.wav");
    EXPECT_EQ(all[2].query, "sig=2");
    EXPECT_EQ(all[1].body, movie);
    EXPECT_EQ(all[2].body, wave);
    for (const auto* put : { &all[1], &all[2] }) {
        EXPECT_EQ(put->header("x-amz-checksum-sha256"),
            QCryptographicHash::hash(put->body, QCryptographicHash::Sha256).toBase64());
        // The bearer token belongs to the API; the upload address carries its own signature in the
        // query.
        EXPECT_EQ(put->header("authorization"), std::nullopt);
    }
    EXPECT_EQ(all[0].header("authorization"), "Bearer t1");
    const QJsonObject offered = json(all[0]);
    EXPECT_EQ(offered[QStringLiteral("video")].toObject()[QStringLiteral("bytes")].toInteger(), movie.size());
    EXPECT_EQ(offered[QStringLiteral("audio")].toObject()[QStringLiteral("sha256")].toString(),
        QString::fromLatin1(QCryptographicHash::hash(wave, QCryptographicHash::Sha256).toBase64()));
    // The offset of 0.25 s is sent as 250 ms because this take has a movie; without one, 0 is
    // sent.
    EXPECT_EQ(offered[QStringLiteral("offsetMs")].toInteger(), 250);
    EXPECT_EQ(json(all[3]), offered) << "the confirmation offers the same take";
    EXPECT_FALSE(QFile::exists(takeFolder));
    EXPECT_TRUE(sample(id)->isUploaded());
    EXPECT_TRUE(warnings().empty());
}

// The second "pending" answers the confirmation after a PUT that succeeded. Asking again in this
// run could repeat that without end, so the take is left until the next one, with its record
// unmarked and its files in place.
TEST_F(Uploading, stillPendingAfterItsTracksSetsTheTakeAsideForTheRun)
{
    const QString id = keep(1);
    const Answer pending = Answer::json(200, status("pending", upload("audio", putUrl("/bucket/a"))));
    service.script("/samples", { pending, pending });
    service.script("/bucket/a", { Answer { 200 } });
    start();

    // The three requests are the offer, the PUT and the confirmation.
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_TRUE(sleptFor(30)) << "a take set aside is no failed pass";
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_FALSE(sample(id)->isUploaded());
    EXPECT_TRUE(QFile::exists(folder(*sample(id))));
}

// After a 409 the take gets a fresh identifier, stored in its record, but it is not offered under
// it in this run: a second pass adds no request.
TEST_F(Uploading, aConflictSavesANewIdentifierForTheNextLaunch)
{
    const QString id = keep(1);
    service.script("/samples", { Answer { 409 } });
    start();

    // The old identifier no longer finds the take, so it is read from the page.
    const auto samples = dataset.page(std::nullopt);
    ASSERT_EQ(samples.size(), 1);
    const QString renamed = samples.front()->identifier();
    EXPECT_NE(renamed, id);
    // A QUuid can be parsed from either case, so the lower-case form needs a check of its own.
    EXPECT_EQ(renamed, renamed.toLower());
    EXPECT_FALSE(QUuid::fromString(renamed).isNull());
    EXPECT_TRUE(sleptFor(30));
    EXPECT_EQ(service.requests().size(), 1u);
}

struct RefusalCase {
    const char* name;
    std::vector<Answer> answers; // of one offer
    bool setAside; // the take waits for the next launch; otherwise the pass failed
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// the type. Without it a failure would print the raw bytes of the case.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfferRefused : public Uploading, public ::testing::WithParamInterface<RefusalCase> { };

// Tells the two outcomes apart by the wait that follows: 30 s after a take was set aside, 60 s
// after a failed pass.
TEST_P(OfferRefused, setsTheTakeAsideOrFailsThePass)
{
    const QString id = keep(1);
    service.script("/samples", GetParam().answers);
    // Queued behind the answers of the case. A pass that failed offers the take again and gets
    // this one; a take that was set aside leaves it unused.
    service.script("/samples", { uploaded() });
    start();
    const std::size_t offered = GetParam().answers.size();
    ASSERT_EQ(service.requests().size(), offered);
    if (GetParam().setAside) {
        EXPECT_TRUE(sleptFor(30));
        EXPECT_EQ(service.requests().size(), offered);
    } else {
        EXPECT_TRUE(sleptFor(60)) << "a failed pass backs off";
        EXPECT_EQ(service.requests().size(), offered + 1);
        EXPECT_TRUE(sample(id)->isUploaded());
    }
    EXPECT_TRUE(requests("PUT").empty());
    // Warnings are for tracks that could not be sent, so a refused offer gives none.
    EXPECT_TRUE(warnings().empty());
}

// A 403 or 404 concerns this take, so the others need not wait for it. The other cases end the
// pass, including a 200 whose body does not fit, here a number where a list is expected. The 401
// case holds two answers because one offer uses up both.
INSTANTIATE_TEST_SUITE_P(Sending, OfferRefused,
    ::testing::Values(RefusalCase { "unauthenticated401", { Answer { 401 }, Answer { 401 } }, false },
        RefusalCase { "forbidden403", { Answer { 403 } }, true },
        RefusalCase { "notFound404", { Answer { 404 } }, true },
        RefusalCase { "timeout408", { Answer { 408 } }, false },
        RefusalCase { "tooMany429", { Answer { 429 } }, false }, RefusalCase { "server500", { Answer { 500 } }, false },
        RefusalCase { "server503", { Answer { 503 } }, false },
        RefusalCase { "undocumented202", { Answer { 202 } }, false },
        RefusalCase { "brokenBody", { Answer::json(200, R"({"uploads":3})") }, false }),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(Uploading, aBrokenContractGoesToTheCrashReporter)
{
    keep(1);
    service.script("/samples", { Answer::json(200, R"({"uploads":3})") });
    start();
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind(), APIError::Case::contract);
}

// The failed PUT ends the exchange: the take stays unmarked with its folder, and the pass counts
// as failed.
TEST_F(Uploading, aRefusedPutWarnsWithItsStatusAndKeepsTheTake)
{
    const QString id = keep(1);
    service.script(
        "/samples", { Answer::json(200, status("pending", upload("audio", putUrl("/bucket/a?sig=s3cr3t")))) });
    service.script("/bucket/a", { Answer { 403, {}, "<Error>expired</Error>" } });
    start();

    EXPECT_EQ(warnings(), std::vector<QString> { QStringLiteral("403") });
    EXPECT_EQ(requests("POST").size(), 1u) << "no confirmation after a failed PUT";
    EXPECT_TRUE(QFile::exists(folder(*sample(id))));
    // The next pass is not run, as no answer is scripted for another offer.
    EXPECT_TRUE(backsOffFor(60));
}

// A 200 alone does not prove that a track is stored: the body must also have been sent in full.
TEST_F(Uploading, aPutAnsweredStoredBeforeItsBodyWentKeepsTheTake)
{
    // Storage that answers 200 to the PUT's head and reads no more of it:
    // it cannot hold the track.
    namespace http = platform::http::testing;
    http::ScriptedServer storage({ { http::stored.bytes, true, false, false, false, true } });
    // At 16 MiB the body is still on its way when the early answer arrives. A small one could fit
    // into the socket buffers and look fully sent.
    const QString id = keep(1, QByteArray(16 * 1024 * 1024, 'a'));
    service.script("/samples",
        { Answer::json(200, status("pending", upload("audio", storage.url("/bucket/a?sig=s3cr3t").toEncoded()))) });
    start();

    // The warning names a transport failure, not the status 200 that storage gave.
    EXPECT_EQ(warnings(), std::vector<QString> { QStringLiteral("unreachable") });
    EXPECT_EQ(requests("POST").size(), 1u) << "no confirmation after a failed PUT";
    EXPECT_FALSE(sample(id)->isUploaded());
    EXPECT_TRUE(QFile::exists(folder(*sample(id)) + QStringLiteral("/audio.wav")));
    EXPECT_TRUE(backsOffFor(60));
}

// The connection fails before there is any HTTP status. The query of the address holds a marker,
// which must not turn up in the status of a telemetry record.
TEST_F(Uploading, aPutThatCannotBeMadeWarnsWithoutTheAddress)
{
    keep(1);
    QUrl closed = service.url();
    // A connection to port 1 is expected to be refused, as hardly anything listens there.
    closed.setPort(1);
    service.script("/samples",
        { Answer::json(200, status("pending", upload("audio", closed.toEncoded() + "/bucket/a?sig=s3cr3t"))) });
    start();

    EXPECT_EQ(warnings(), std::vector<QString> { QStringLiteral("unreachable") });
    for (const auto& record : telemetry.records())
        EXPECT_FALSE(statusOf(record).contains(QStringLiteral("s3cr3t")));
    EXPECT_TRUE(backsOffFor(60));
}

// A PUT cut off by the application's quitting is no fault of storage, so no warning is logged. The
// pass still counts as failed, which the 60 s wait shows.
TEST_F(Uploading, aPutStoppedByQuittingWarnsOfNothing)
{
    keep(1);
    service.script("/samples", { Answer::json(200, status("pending", upload("audio", putUrl("/bucket/a")))) });
    // The delayed answer keeps the PUT open long enough for the quit to come in the middle of it.
    service.script("/bucket/a", { Answer { 200, {}, {}, 5s } });
    // `start` would wait for the end of the pass, but this test has to act while the PUT is under
    // way, so it starts the worker itself.
    sending = std::make_unique<Sending>(dataset,
        Sending::Services { Client(service.url(), tokens, Retry::none(), transport, APILog::none()), uploads, nullptr,
            &telemetry, clock, [this] { return person; } });
    serving = platform::spawn(
        platform::MainQueue::shared(), [this](std::stop_token token) { return sending->serve(token); });
    ASSERT_TRUE(waitUntil([&] { return !requests("PUT").empty(); }));
    // The quit is queued first because it has to be delivered inside the event loop that `exec`
    // starts; called directly before `exec`, it would have no loop to end.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec(); // returns at once; the transports end their loads as cancelled
    awaitPass();
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(backsOffFor(60));
}

// A case of text that the service answers with.
struct AnswerCase {
    // The name becomes part of the test's name, so it holds just letters and digits and is unique
    // within its suite.
    const char* name;
    // For `RefusedAddress` this is the upload address; for `MissingTrack` it is the inside of the
    // "uploads" list.
    QByteArray text;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string caseName(const ::testing::TestParamInfo<AnswerCase>& info)
{
    return info.param.name;
}

class RefusedAddress : public Uploading, public ::testing::WithParamInterface<AnswerCase> { };

// An address the uploader does not accept fails the pass without a PUT and without a warning. The
// take keeps its folder and waits out the back-off.
TEST_P(RefusedAddress, failsThePassBeforeAnyRequest)
{
    const QString id = keep(1);
    const QString target = home.filePath(QStringLiteral("written-by-put"));
    QByteArray url = GetParam().text;
    // The temporary folder does not exist yet when the table is built, so the case holds a
    // placeholder. Texts without it pass through unchanged.
    url.replace("TARGET", QUrl::fromLocalFile(target).toEncoded());
    service.script("/samples", { Answer::json(200, status("pending", upload("audio", url))) });
    start();

    EXPECT_EQ(service.requests().size(), 1u);
    // A PUT to a file address could write to the local disk, which no HTTP request count would
    // show; hence the look at the file itself.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(QFile::exists(folder(*sample(id))));
    EXPECT_TRUE(backsOffFor(60));
}

// Plain HTTP is refused for another host, while the other tests send to the service on loopback by
// plain HTTP.
INSTANTIATE_TEST_SUITE_P(Sending, RefusedAddress,
    ::testing::Values(AnswerCase { "fileUrl", "TARGET" }, AnswerCase { "plainHttpElsewhere", "http://192.0.2.1/a" },
        AnswerCase { "ftp", "ftp://127.0.0.1/a" }, AnswerCase { "notAUrl", "::not a url::" },
        AnswerCase { "empty", "" }),
    caseName);

// The service asks for a track the take does not have, or one it does not know.
class MissingTrack : public Uploading, public ::testing::WithParamInterface<AnswerCase> { };

// Such a take is set aside rather than failing the pass, so the wait stays at 30 s and the take is
// not offered again in this run.
TEST_P(MissingTrack, setsTheTakeAsideBeforeAnyOfItsTracksGoes)
{
    keep(1);
    QByteArray uploads = GetParam().text;
    // The port of the fake service is known only at run time, so the table holds a placeholder for
    // the address.
    uploads.replace("URL", putUrl("/bucket/t"));
    service.script("/samples", { Answer::json(200, status("pending", uploads)) });
    start();
    EXPECT_TRUE(requests("PUT").empty());
    EXPECT_TRUE(sleptFor(30));
    EXPECT_EQ(service.requests().size(), 1u);
}

// In the last case the audio exists and is listed first, yet it is not sent either: the whole list
// is checked before the first PUT.
INSTANTIATE_TEST_SUITE_P(Sending, MissingTrack,
    ::testing::Values(AnswerCase { "notInTheTake", upload("video", "URL") },
        AnswerCase { "unknownName", upload("subtitles", "URL") },
        AnswerCase { "afterOneItHas", upload("audio", "URL") + "," + upload("video", "URL") }),
    caseName);

// The take with the other mode is the older one, so it would be first in line if it were not
// passed over. Its presence does not hold up the take behind it.
TEST_F(Uploading, aModeOtherThanAudioOrVideoIsNeverOffered)
{
    keep(1, QByteArray(4800, 'a'), {}, QStringLiteral("Auto"));
    const QString video = keep(2, QByteArray(4800, 'a'), {}, QStringLiteral("Video"));
    service.script("/samples", { uploaded() });
    start();
    ASSERT_EQ(service.requests().size(), 1u);
    // The source follows the mode of the take, in lower case, not its tracks: this take has no
    // movie.
    EXPECT_EQ(json(service.requests()[0])[QStringLiteral("source")].toString(), QStringLiteral("video"));
    EXPECT_TRUE(sample(video)->isUploaded());
}

// The two tracks are treated differently when empty: a take can go without its movie, but not
// without its sound.
TEST_F(Uploading, anEmptyMovieIsLeftOutAndAnEmptyRecordingWaits)
{
    const QString filmless = keep(1, QByteArray(4800, 'a'), QByteArray());
    const QString silent = keep(2);
    QFile audio(folder(*sample(silent)) + QStringLiteral("/audio.wav"));
    // The file is emptied after the take was kept, so the take still has its "audio.wav", now of
    // zero bytes.
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly | QIODevice::Truncate));
    audio.close();
    service.script("/samples", { uploaded() });
    start();

    ASSERT_EQ(service.requests().size(), 1u);
    const QJsonObject offered = json(service.requests()[0]);
    EXPECT_FALSE(offered.contains(QStringLiteral("video")));
    EXPECT_TRUE(offered.contains(QStringLiteral("audio")));
    // The offset is that of the movie, so once the movie is left out the stored 0.25 s becomes 0.
    EXPECT_EQ(offered[QStringLiteral("offsetMs")].toInteger(), 0);
    EXPECT_TRUE(sample(filmless)->isUploaded());
    EXPECT_TRUE(sleptFor(30));
    EXPECT_EQ(service.requests().size(), 1u) << "the empty recording is skipped every pass";
    EXPECT_TRUE(QFile::exists(folder(*sample(silent))));
}

// Joined to the samples folder, an empty name gives that folder itself and ".." gives its parent.
// Reading or deleting through either would reach beyond the take.
TEST_F(Uploading, aFolderNameThatIsNoSinglePathComponentIsNeverReadOrDeleted)
{
    const QString empty = keep(1);
    const QString parent = keep(2);
    // This file lies where the audio of the ".." take would be looked up, so following that name
    // would find something to offer.
    QFile outside(home.filePath(QStringLiteral("audio.wav")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly) && outside.write("RIFF") == 4);
    outside.close();
    sample(empty)->setFolder(QString());
    sample(parent)->setFolder(QStringLiteral(".."));
    dataset.container()->mainContext().save();
    // Counted after both changes are saved and before the start, so a folder deleted by the pass
    // shows as a difference.
    const qsizetype kept = QDir(dataset.samples()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
    start();

    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(outside.exists());
    EXPECT_EQ(QDir(dataset.samples()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), kept);
    EXPECT_TRUE(sleptFor(30));
    EXPECT_TRUE(service.requests().empty());
}

// The file behind the link is the take's own audio, unchanged, so the link is the one thing that
// can keep the take from being offered.
TEST_F(Uploading, aTrackLinkedElsewhereIsUnreadable)
{
    const QString id = keep(1);
    const QString wave = folder(*sample(id)) + QStringLiteral("/audio.wav");
    // The rename comes first because a link cannot be made at a path that is still taken.
    ASSERT_TRUE(QFile::rename(wave, home.filePath(QStringLiteral("elsewhere.wav"))));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere.wav")), wave));
    start();
    EXPECT_TRUE(service.requests().empty());
}

// The service holds the offer's answer, so what the test does on seeing the
// offer happens before the answer leaves.
class ChangedBeforeThePut : public Uploading {
protected:
    void offerThen(const std::function<void(Sample&)>& change)
    {
        id = keep(1);
        service.script(
            "/samples", { Answer::json(200, status("pending", upload("audio", putUrl("/bucket/a")))), uploaded() });
        // The hold has to be in place before the worker starts, or the first offer could be
        // answered before the test sees it.
        service.hold("/samples");
        startWithoutWaiting();
        // At this point the take has been read and offered but no PUT has begun, which is the
        // moment the tests want.
        ASSERT_TRUE(waitUntil([&] { return service.held() == 1; }));
        // The change runs to its end before the answer is released. An ASSERT inside it leaves
        // only the change, so the release below still happens and the worker is not left waiting.
        change(*sample(id));
        service.release();
        awaitPass();
    }
    // Waiting for the pass here would never succeed, because the pass cannot end while its answer
    // is held.
    void startWithoutWaiting()
    {
        sending = std::make_unique<Sending>(dataset,
            Sending::Services { Client(service.url(), tokens, Retry::none(), transport, APILog::none()), uploads,
                nullptr, &telemetry, clock, [this] { return person; } });
        serving = platform::spawn(
            platform::MainQueue::shared(), [this](std::stop_token token) { return sending->serve(token); });
    }
    QString id;
};

// A track that went missing after the offer is the user's or the store's doing, not a failed
// upload: no PUT, no warning, and the ordinary wait.
TEST_F(ChangedBeforeThePut, aRemovedTrackIsSkippedSilently)
{
    offerThen([&](Sample& take) { ASSERT_TRUE(QFile::remove(folder(take) + QStringLiteral("/audio.wav"))); });
    EXPECT_TRUE(requests("PUT").empty());
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(sleptFor(30)) << "no failed pass";
}

// The new content has the old size, so the size alone does not reveal the change.
TEST_F(ChangedBeforeThePut, aRewrittenTrackIsSkippedSilently)
{
    offerThen([&](Sample& take) {
        QFile wave(folder(take) + QStringLiteral("/audio.wav"));
        // The size is taken before opening, which truncates the file to zero.
        const qint64 size = wave.size();
        ASSERT_TRUE(wave.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(wave.write(QByteArray(size, 'z')), size);
        // Flushed first, because bytes written after the time is set would change it again.
        wave.flush();
        // Five seconds ahead makes the time differ even where the file system stores times
        // coarsely or the test runs fast.
        ASSERT_TRUE(wave.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    });
    EXPECT_TRUE(requests("PUT").empty());
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(sleptFor(30));
}

// The take is discarded between its offer and its PUT. The single request at the end is that
// offer, so no confirmation is sent for it either.
TEST_F(ChangedBeforeThePut, aDiscardedTakeIsSkippedSilently)
{
    offerThen([&](Sample&) { (void)dataset.discard(sample(id)); });
    EXPECT_TRUE(requests("PUT").empty());
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(sleptFor(30));
    EXPECT_EQ(service.requests().size(), 1u);
}

// Several takes with tracks, against a service that answers each take by its
// id, as the real one does: pending with an upload of its audio to
// "/bucket/<id>" until it holds that track, then uploaded. `special` may
// answer the n-th offer of a take otherwise. Takes overlap, so the answers
// cannot be scripted in the order of arrival.
class Overlapping : public Uploading {
protected:
    void keepTakes(int count)
    {
        // Takes are kept oldest first, so a lower index in `ids` means an older take.
        for (int second = 1; second <= count; ++second) {
            ids.push_back(keep(second));
            // A standing handler rather than a script: it answers any number of PUTs to this path.
            service.answer(
                "/bucket/" + ids.back().toLatin1(), [](const FakeService::Recorded&) { return Answer { 200 }; });
        }
        // Installed once and consulted for each offer, so a test may set `special` after this
        // call, as long as it does so before the start.
        service.answer("/samples", [this](const FakeService::Recorded& request) {
            const QString id = json(request)[QStringLiteral("id")].toString();
            // Counted before `special` is asked, so the first offer has number 1 and the
            // confirmation after a PUT normally has number 2.
            const int offer = ++offers[id];
            if (special) {
                if (std::optional<Answer> answer = special(id, offer))
                    return *answer;
            }
            if (stored(id))
                return uploaded();
            return Answer::json(200, status("pending", upload("audio", putUrl("/bucket/") + id.toLatin1())));
        });
    }
    // Whether the service holds the take's track: a PUT of it was answered 200.
    bool stored(const QString& id) const { return puts(id) > refusedPuts[id]; }
    // Counts refused PUTs as well; `stored` subtracts those.
    int puts(const QString& id) const
    {
        return int(std::ranges::count_if(service.requests(), [&](const FakeService::Recorded& request) {
            return request.method == "PUT" && request.path == "/bucket/" + id.toLatin1();
        }));
    }
    // What the service saw of each take, in order: "O" an offer, "P" a PUT.
    QString steps(const QString& id) const
    {
        // For example, "OPO" is an offer, its PUT and the confirmation, and "OPOO" shows a further
        // offer without a second PUT.
        QString seen;
        for (const auto& request : service.requests()) {
            if (request.method == "PUT" && request.path == "/bucket/" + id.toLatin1())
                seen += u'P';
            else if (request.method == "POST" && json(request)[QStringLiteral("id")].toString() == id)
                seen += u'O';
        }
        return seen;
    }
    // `kept` and `sent` both look at the mark and at the folder. A take that is marked but still
    // has its folder is neither, so a half-finished end state fails both checks.
    bool kept(const QString& id) { return !sample(id)->isUploaded() && QFile::exists(folder(*sample(id))); }
    bool sent(const QString& id) { return sample(id)->isUploaded() && !QFile::exists(folder(*sample(id))); }

    std::vector<QString> ids;
    std::map<QString, int> offers;
    // The recorded requests do not tell how they were answered, so a test that scripts a refusal
    // enters it here. With 1 refused, the first PUT gives 1 > 1, not stored, and the second 2 > 1,
    // stored. It is mutable because the lookup in the const `stored` inserts a zero for a new
    // take.
    mutable std::map<QString, int> refusedPuts; // PUTs of a take that were refused
    // Returning no value falls back to the ordinary answer.
    std::function<std::optional<Answer>(const QString& id, int offer)> special;
};

TEST_F(Overlapping, everyTakeIsOfferedPutOnceAndConfirmedOldestFirst)
{
    keepTakes(20);
    // Every third take the service holds already, between takes whose tracks go.
    const auto held = [this](const QString& id) { return (std::ranges::find(ids, id) - ids.begin()) % 3 == 2; };
    special = [held](const QString& id, int) { return held(id) ? std::optional(uploaded()) : std::nullopt; };
    start();
    std::vector<QByteArray> putOrder;
    for (const auto& request : requests("PUT"))
        putOrder.push_back(request.path);
    std::vector<QByteArray> expected;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!held(ids[i]))
            expected.push_back("/bucket/" + ids[i].toLatin1());
        // A held take is done after its first offer, so it shows no PUT and no confirmation.
        EXPECT_EQ(steps(ids[i]), held(ids[i]) ? QStringLiteral("O") : QStringLiteral("OPO")) << i;
        EXPECT_TRUE(sent(ids[i])) << i;
    }
    // Offers may overlap, but the tracks go in the order of the takes' age, without the held ones.
    EXPECT_EQ(putOrder, expected);
    EXPECT_TRUE(sleptFor(30));
    EXPECT_EQ(requests("PUT").size(), expected.size()) << "nothing is sent again";
}

// The failure of the second take must neither undo the first nor let tracks of the later ones go.
TEST_F(Overlapping, aRefusedPutFailsThePassAndLosesNothing)
{
    keepTakes(4);
    // The scripted 403 is used for the first PUT; later ones get the standing 200.
    service.script("/bucket/" + ids[1].toLatin1(), { Answer { 403 } });
    // Entered before the start, because the service's handler reads it as soon as offers arrive.
    refusedPuts[ids[1]] = 1;
    start();

    EXPECT_TRUE(sent(ids[0])) << "the take before is confirmed and its mark saved";
    EXPECT_TRUE(kept(ids[1]));
    EXPECT_TRUE(kept(ids[2]));
    // The offers overlap, so whether this take was already offered depends on timing; the test
    // leaves that open and checks just the PUTs.
    EXPECT_EQ(puts(ids[2]), 0) << "the next take was at most offered";
    EXPECT_TRUE(kept(ids[3]));
    EXPECT_EQ(steps(ids[3]), QString());
    EXPECT_EQ(warnings(), std::vector<QString> { QStringLiteral("403") });

    ASSERT_TRUE(sleptFor(60));
    for (const QString& id : ids)
        EXPECT_TRUE(sent(id));
    EXPECT_EQ(steps(ids[0]), QStringLiteral("OPO"));
    // The first "OP" ended with the 403; the second pass begins anew with an offer and completes
    // it.
    EXPECT_EQ(steps(ids[1]), QStringLiteral("OPOPO"));
    EXPECT_EQ(puts(ids[2]), 1);
    EXPECT_EQ(steps(ids[3]), QStringLiteral("OPO"));
}

// While the first take's confirmation is under way, the tracks of the second go. When that
// confirmation fails, the second is still confirmed, so its upload is not wasted, and the third
// sends nothing.
TEST_F(Overlapping, aFailedConfirmationStillConfirmsTheTakeWhoseTracksWentMeanwhile)
{
    keepTakes(3);
    special = [this](const QString& id, int offer) -> std::optional<Answer> {
        // The second offer of the first take is its confirmation, which comes after the PUT.
        if (id == ids[0] && offer == 2)
            return Answer { 500 };
        return std::nullopt;
    };
    start();

    EXPECT_TRUE(kept(ids[0])) << "its tracks went, but the service has not confirmed it";
    EXPECT_EQ(steps(ids[1]), QStringLiteral("OPO"));
    EXPECT_TRUE(sent(ids[1]));
    EXPECT_TRUE(kept(ids[2]));
    EXPECT_EQ(puts(ids[2]), 0);

    ASSERT_TRUE(sleptFor(60));
    // The third offer finds the track already stored, so the answer is "uploaded" and no PUT
    // follows.
    EXPECT_EQ(steps(ids[0]), QStringLiteral("OPOO")) << "the service holds it: no second PUT";
    for (const QString& id : ids) {
        EXPECT_TRUE(sent(id));
        EXPECT_EQ(puts(id), 1);
    }
}

// A run killed at one step of its pass, and the next run, over what the
// disk then held, against the same service: no kept take loses its record
// or its files, and no track the service holds goes to it again. The disk a
// kill leaves is copied at that step (the store's file with its
// write-ahead log, and the take folders); nothing writes to the store then.
// The file system that records calls (with whole paths) outlives both stores,
// whose folder removals go on after a test's body.
struct RecordedCalls {
    RecordingFileSystem files { QStringLiteral("/") };
};

// Bases are destroyed in reverse order, so with the recorder first it outlives the store in
// `Overlapping`. The members here, with the second store, go before either base.
class Interrupted : protected RecordedCalls, public Overlapping {
protected:
    // Runs inside a callback of the pass, so the pass stands still at that step while the files
    // are copied.
    void copyDisk()
    {
        const QString from = home.path();
        // Hidden and system entries are included so that no file of the store or of a take is left
        // out of the copy.
        for (QDirIterator items(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                 QDirIterator::Subdirectories);
             items.hasNext();) {
            const QString item = items.next();
            // Cutting off the length of the old root leaves a path that begins with a slash, so it
            // can be appended to the new root.
            const QString target = afterKill.path() + item.mid(from.size());
            if (items.fileInfo().isDir())
                EXPECT_TRUE(QDir().mkpath(target)) << target.toStdString();
            else
                EXPECT_TRUE(QDir().mkpath(QFileInfo(target).path()) && QFile::copy(item, target))
                    << target.toStdString();
        }
    }
    // Ends the killed run (its own disk is not looked at again) and opens the
    // copy as the next run's store.
    void reopen()
    {
        // The old worker is stopped and destroyed before the copy is opened, so it can send
        // nothing more that would count towards the next run.
        serving.cancel();
        ASSERT_TRUE(waitUntil([&] { return serving.isFinished(); }));
        sending.reset();
        next.emplace(afterKill.path());
        ASSERT_TRUE(next->container());
        for (const QString& id : ids)
            ASSERT_TRUE(resumed(id)) << "every record is there";
        // Taken after the old run has ended, so whatever lies beyond this index comes from the
        // next one.
        seen = service.requests().size();
    }
    // The same lookup as `sample`, over the reopened store; the records of the killed run's store
    // may say something else by now.
    std::shared_ptr<Sample> resumed(const QString& id)
    {
        for (const auto& sample : next->page(std::nullopt)) {
            if (sample->identifier() == id)
                return sample;
        }
        return nullptr;
    }
    // The record holds a folder name, not a whole path, so it can be joined to the samples folder
    // of the copy.
    [[nodiscard]] QString folderAfterKill(const QString& id) { return next->samples() + u'/' + resumed(id)->folder(); }

    // Declared before `next`, so the store over this folder is closed before the folder is
    // deleted.
    QTemporaryDir afterKill;
    // Empty until `reopen`, because the store must not be opened before the copy is there.
    std::optional<Dataset> next;
    std::size_t seen = 0; // requests before the next run
};

// Losing the marks costs one more offer per take, but no track is sent twice and no file is
// missing.
TEST_F(Interrupted, beforeTheMarksAreSavedTheConfirmedTakesAreOfferedAgainWithTheirFiles)
{
    keepTakes(2);
    std::map<QString, QByteArray> audio;
    // Read before the start, because the first run deletes the original folders when it ends
    // normally.
    for (const QString& id : ids)
        audio[id] = readFile(folder(*sample(id)) + QStringLiteral("/audio.wav"));
    // Makes sure that the copy is taken once, and that it was taken at all.
    bool copied = false;
    special = [&](const QString& id, int offer) -> std::optional<Answer> {
        // The last take's confirmation: the take before is confirmed and
        // marked, and the pass has saved no mark yet.
        if (id == ids[1] && offer == 2 && !std::exchange(copied, true))
            copyDisk();
        return std::nullopt;
    };
    // The first run goes on to its normal end after the copy. That changes the original store and
    // not the copy, which stands for the killed run's disk.
    start();
    ASSERT_TRUE(copied);
    reopen();
    for (const QString& id : ids) {
        EXPECT_FALSE(resumed(id)->isUploaded());
        EXPECT_EQ(readFile(folderAfterKill(id) + QStringLiteral("/audio.wav")), audio[id]) << "kept with its files";
    }

    start(*next);
    for (const QString& id : ids) {
        EXPECT_EQ(steps(id), QStringLiteral("OPOO")) << "offered again; the service holds its track";
        EXPECT_TRUE(resumed(id)->isUploaded());
        EXPECT_FALSE(QFile::exists(folderAfterKill(id)));
    }
    // One request for each take: the second run gets its "uploaded" from the offer itself.
    ASSERT_EQ(service.requests().size(), seen + ids.size());
    for (std::size_t i = seen; i < service.requests().size(); ++i) {
        const QJsonObject offered = json(service.requests()[i]);
        // An unknown id would insert an empty entry here, whose hash would not match, so a wrong
        // id fails the check too.
        const QByteArray& kept = audio[offered[QStringLiteral("id")].toString()];
        EXPECT_EQ(offered[QStringLiteral("audio")].toObject()[QStringLiteral("sha256")].toString(),
            QString::fromLatin1(QCryptographicHash::hash(kept, QCryptographicHash::Sha256).toBase64()))
            << "offered with the files it was kept with";
    }
}

// Once the marks are on disk they decide: the next run asks the service nothing and just finishes
// deleting the folders.
TEST_F(Interrupted, onceTheMarksAreSavedNothingIsOfferedAgainAndTheFoldersGo)
{
    keepTakes(2);
    // Shared and atomic because folder removals can go on after the test's body, when a local flag
    // would be gone.
    const auto copied = std::make_shared<std::atomic<bool>>(false);
    // Moving a folder out of the samples folder is the first step of its removal, so this call
    // marks the point between the saved marks and the first lost folder.
    files.before([this, copied, leaving = QStringLiteral("rename ") + dataset.samples() + u'/'](const QString& call) {
        // The first uploaded take's folder leaving the samples folder: the
        // pass's marks are saved, and no folder has gone yet.
        if (call.startsWith(leaving) && !copied->exchange(true))
            copyDisk();
    });
    start();
    ASSERT_TRUE(*copied);
    reopen();
    for (const QString& id : ids) {
        EXPECT_TRUE(resumed(id)->isUploaded());
        EXPECT_EQ(steps(id), QStringLiteral("OPO"));
    }

    // Shows that the copy was taken early enough: the folders are still whole, so their absence
    // later is the next run's work.
    for (const QString& id : ids)
        ASSERT_TRUE(QFile::exists(folderAfterKill(id) + QStringLiteral("/audio.wav")));

    start(*next);
    EXPECT_EQ(service.requests().size(), seen) << "nothing is offered or sent again";
    for (const QString& id : ids) {
        EXPECT_TRUE(resumed(id)->isUploaded());
        EXPECT_FALSE(QFile::exists(folderAfterKill(id))) << "the next run removes what the kill left";
    }
}

TEST_F(Uploading, anUploadedTakesFolderThatAWaitingTakeSharesStays)
{
    // Two takes that share a folder, as two of one millisecond did in
    // stores of older versions; the first is marked uploaded, as a run that
    // ended before removing the folder leaves it.
    const QString first = keep(1);
    const QString second = keep(2);
    // Both records now name one folder, so deleting it for the uploaded take would take the audio
    // of the waiting one.
    sample(second)->setFolder(sample(first)->folder());
    sample(first)->setUploaded(true);
    dataset.container()->mainContext().save();
    // The failure keeps the second take waiting; an "uploaded" would let the folder go rightly and
    // hide the case.
    service.script("/samples", { Answer { 500 } });
    start();

    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(json(service.requests()[0])[QStringLiteral("id")].toString(), second);
    EXPECT_TRUE(QFile::exists(folder(*sample(second)) + QStringLiteral("/audio.wav")));
}

// Two takes check the body from both sides: one with the optional values set, one with them left
// out.
TEST_F(Uploading, theBodyCarriesTheTakeInMillisecondsAndTheContextCut)
{
    const QString id = keep(1, QByteArray(4800, 'a'), QByteArray(100, 'v'));
    auto take = sample(id);
    // These values are exact in binary, so they are true halves: 2062.5 rounds to 2063 and -62.5
    // to -63, away from zero.
    take->setDuration(2.0625);
    take->setOffset(-0.0625);
    take->setZone(QStringLiteral("Europe/Berlin"));
    take->setAppId(QStringLiteral("org.kde.kate"));
    take->setModel(QStringLiteral("audio/v3"));
    // An empty text counts as absent, so the key is left out of the body.
    take->setFormatted(QString());
    QString context;
    // Each round adds two visible characters made of several code units: the emoji is 5 UTF-16
    // units long, the accented letter 2. A cut by units could fall inside one of them.
    for (int i = 0; i < 10000; ++i)
        context += QStringLiteral("👩‍💻") + QStringLiteral("e\u0301");
    take->setContext(context);
    dataset.container()->mainContext().save();
    const QString second = keep(2);
    // The store keeps no NaN (SQLite makes it NULL); an infinity stands for a duration that is no number.
    sample(second)->setDuration(std::numeric_limits<double>::infinity());
    dataset.container()->mainContext().save();
    service.script("/samples", { uploaded(), uploaded() });
    start();

    ASSERT_EQ(service.requests().size(), 2u);
    const QJsonObject first = json(service.requests()[0]);
    EXPECT_EQ(first[QStringLiteral("id")].toString(), id);
    EXPECT_EQ(first[QStringLiteral("recordedAt")].toInteger(), 1767225601000);
    EXPECT_EQ(first[QStringLiteral("durationMs")].toInteger(), 2063);
    EXPECT_EQ(first[QStringLiteral("offsetMs")].toInteger(), -63);
    EXPECT_EQ(first[QStringLiteral("source")].toString(), QStringLiteral("audio"));
    EXPECT_EQ(first[QStringLiteral("tz")].toString(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(first[QStringLiteral("appId")].toString(), QStringLiteral("org.kde.kate"));
    EXPECT_EQ(first[QStringLiteral("model")].toString(), QStringLiteral("audio/v3"));
    EXPECT_EQ(first[QStringLiteral("output")].toString(), QStringLiteral("take 1"));
    EXPECT_FALSE(first.contains(QStringLiteral("formatted")));
    // The cut comes after 16000 visible characters, that is 8000 rounds of two, or 40000 + 16000 =
    // 56000 UTF-16 units, out of the 20000 characters given.
    EXPECT_EQ(first[QStringLiteral("context")].toString(), context.left(8000 * 5 + 8000 * 2));
    const QJsonObject next = json(service.requests()[1]);
    EXPECT_EQ(next[QStringLiteral("durationMs")].toInteger(), 0);
    EXPECT_FALSE(next.contains(QStringLiteral("context")));
    EXPECT_FALSE(next.contains(QStringLiteral("appId")));
    EXPECT_EQ(next[QStringLiteral("offsetMs")].toInteger(), 0);
}

TEST_F(Uploading, failedPassesBackOffUpToHalfAnHourAndAGoodOneResets)
{
    for (int second = 1; second <= 5; ++second)
        keep(second);
    // The third answer fails the pass, so the two youngest takes are not offered in it.
    service.script("/samples", { uploaded(), uploaded(), Answer { 500 } });
    start();
    EXPECT_EQ(service.requests().size(), 3u) << "takes four and five wait";
    // The wait doubles from 60 to 960, and the next step, 1920, is capped at 1800. Each answer is
    // scripted before the wait because `sleptFor` runs the pass that uses it.
    for (const int seconds : { 60, 120, 240, 480, 960, 1800 }) {
        service.script("/samples", { Answer { 500 } });
        ASSERT_TRUE(sleptFor(seconds)) << seconds;
    }
    service.script("/samples", { uploaded(), uploaded(), uploaded() });
    // The seventh failure in a row again waits 1800 s, so the cap holds. This pass then succeeds.
    ASSERT_TRUE(sleptFor(1800));
    // Three requests in the first pass, one in each of the six failed ones, and three in the last,
    // which sends what was left.
    EXPECT_EQ(service.requests().size(), 3u + 6 + 3);
    // A good pass brings the wait back to 30 s.
    ASSERT_TRUE(sleptFor(30));
    for (const auto& sample : dataset.page(std::nullopt))
        EXPECT_TRUE(sample->isUploaded());
}

TEST_F(Uploading, nobodySignedInReadsNothingAndLooksAgainEveryHalfMinute)
{
    keep(1);
    // Without an account the worker keeps running and still sleeps after its look, so `start`
    // returns as usual.
    person.reset();
    start();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(sleptFor(30));
    EXPECT_TRUE(service.requests().empty());
    // The worker asks for the account again in its next pass, so signing in needs no restart.
    person = Schemas::Account { QStringLiteral("u-1") };
    service.script("/samples", { uploaded() });
    EXPECT_TRUE(sleptFor(30));
    EXPECT_EQ(service.requests().size(), 1u);
}

// The store is empty, so the worker goes straight to sleep. Cancelling has to end that sleep by
// itself, because the test does not move the clock.
TEST_F(Uploading, stoppingEndsTheSleepAndTheLoop)
{
    start();
    serving.cancel();
    EXPECT_TRUE(waitUntil([&] { return serving.isFinished(); }));
    // A sleeper left behind would mean that the clock still holds on to the finished worker.
    EXPECT_EQ(clock.sleepers(), 0);
}

struct MillisecondsCase {
    const char* name;
    double seconds;
    qint64 milliseconds;
};

void PrintTo(const MillisecondsCase& c, std::ostream* os)
{
    *os << c.name;
}

class Milliseconds : public ::testing::TestWithParam<MillisecondsCase> { };

// Converting a double that does not fit into an integer is undefined in C++, so the range matters
// as much as the rounding.
TEST_P(Milliseconds, roundHalvesAwayFromZeroAndStayIn64Bits)
{
    EXPECT_EQ(Sending::milliseconds(GetParam().seconds), GetParam().milliseconds);
}

constexpr qint64 most = std::numeric_limits<qint64>::max();
constexpr qint64 least = std::numeric_limits<qint64>::min();

// Values that are no finite number give 0, while finite ones out of range stop at the nearest
// limit. The limit is about 9.223e18 ms: 9.3e15 s would be 9.3e18 and is cut to it, 9.2e15 s gives
// 9.2e18 and fits.
INSTANTIATE_TEST_SUITE_P(Sending, Milliseconds,
    ::testing::Values(MillisecondsCase { "halfUp", 2.0625, 2063 }, MillisecondsCase { "halfDown", -0.0625, -63 },
        MillisecondsCase { "zero", 0, 0 }, MillisecondsCase { "notANumber", std::nan(""), 0 },
        MillisecondsCase { "infinite", std::numeric_limits<double>::infinity(), 0 },
        MillisecondsCase { "negativeInfinite", -std::numeric_limits<double>::infinity(), 0 },
        MillisecondsCase { "huge", 1e300, most }, MillisecondsCase { "hugeNegative", -1e300, least },
        MillisecondsCase { "past64Bits", 9.3e15, most },
        MillisecondsCase { "withinRange", 9.2e15, 9200000000000000000 }),
    [](const ::testing::TestParamInfo<MillisecondsCase>& info) { return std::string(info.param.name); });

} // namespace
