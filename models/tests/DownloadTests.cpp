/*
 * Drives the downloader through whole fetches against the fake service and storage, and checks
 * both the byte ranges it asked for and what it left on disk. Most tests follow one path: serve an
 * archive, script the answers for chosen ranges, fetch, then compare. A range without a scripted
 * answer left gets the real bytes, so a script describes just the disturbance. The state of an
 * unfinished download is model.json and model.zip in the ".partial" folder, which several tests
 * write by hand. The last two tests cover the model list's catalogue, which a refresh stores and a
 * download leaves alone.
 */
#include "models/tests/DownloadTesting.hpp"

#include "catalog/Catalog.hpp"
#include "models/ModelDownloadError.hpp"
#include "models/ModelList.hpp"
#include "models/Routing.hpp"
#include "platform/core/Notifications.hpp"
#include "platform/ml/PackageCompiler.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/ZipWriter.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::FakeStorage;
using testing::ZipEntry;
using Code = ModelDownloadError::Code;

// Small enough to be fetched as a single part, so that one scripted range covers the whole body.
const QByteArray smallArchive = testing::zip({ ZipEntry::file(QStringLiteral("vocab.json"), "{\"a\":1}") });

// The type of a stored exception can be had only by rethrowing it. Success and a failure of
// another type both give none, so a test that expects success must also compare the pointer with
// null.
std::optional<Code> downloadCode(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ModelDownloadError& error) {
        return error.code();
    } catch (...) {
    }
    return std::nullopt;
}

// Refused is told apart from ModelDownloadError because it carries the meaning that the address
// was turned down, even after a renewal.
bool isRefused(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const Bucket::Refused&) {
        return true;
    } catch (...) {
    }
    return false;
}

// A file that is missing or cannot be opened reads as empty, so an empty result does not prove
// that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that; a failed open ends this helper, not the test that
// called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Joins the harness to the fixture, so that the tests call serve() and fetch() directly and each
// gets its own service, storage, clock and home.
class Downloading : public ::testing::Test, public testing::Downloads { };

TEST_F(Downloading, aSmallArchiveIsProbedFetchedInOnePartAndUnpacked)
{
    serve(smallArchive);
    ASSERT_EQ(fetch(), nullptr);
    // Both ends of a byte range are inclusive: an archive of 100 bytes ends at "bytes=0-99".
    const QByteArray last = "bytes=0-" + QByteArray::number(smallArchive.size() - 1);
    // The probe asks for one byte, just to learn the total size and the ETag from the answer's
    // headers.
    EXPECT_EQ(storage->ranges(), (std::vector<QByteArray> { "bytes=0-0", last }));
    for (const auto& request : storage->requests()) {
        EXPECT_EQ(request.path, "/models/archive.zip?sig=1");
        // Ranges and sizes count the archive's own bytes, so the answer must not be compressed on
        // the way.
        EXPECT_EQ(request.acceptEncoding, QByteArray("identity"));
    }
    EXPECT_EQ(readFile(folder() + QStringLiteral("/vocab.json")), QByteArray("{\"a\":1}"));
    EXPECT_FALSE(QFileInfo::exists(partial()));
    // One part means no step between the start and the end.
    EXPECT_EQ(reports(), (std::vector<double> { 0.0, 1.0 }));
}

// One way the storage may answer the archive's only part, and what must follow. The answers are
// used up in order and the real bytes come after them: two scripted 503s with three expected
// requests mean that the third succeeded.
struct PartCase {
    const char* name;
    std::vector<FakeStorage::Answer> answers; // for the one part
    std::optional<Code> code; // none: success
    bool refused; // fails with Bucket::Refused
    int partRequests;
    int pausedSeconds;
};

class PartAnswers : public Downloading, public ::testing::WithParamInterface<PartCase> { };

TEST_P(PartAnswers, decideTheDownload)
{
    const PartCase& c = GetParam();
    serve(smallArchive);
    const QByteArray part = "bytes=0-" + QByteArray::number(smallArchive.size() - 1);
    // Scripts the body's range alone; the probe before it is answered normally, so each failure
    // here arises after the total and the ETag are known.
    storage->script(part, c.answers);
    const std::exception_ptr failure = fetch();
    EXPECT_EQ(downloadCode(failure), c.code);
    EXPECT_EQ(isRefused(failure), c.refused);
    // Neither helper recognises a failure of a third type, so the pointer itself is checked when
    // success is expected.
    if (!c.code && !c.refused) {
        EXPECT_EQ(failure, nullptr);
    }
    const auto ranges = storage->ranges();
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), part), c.partRequests);
    EXPECT_EQ(pausedSeconds(), c.pausedSeconds);
    if (failure) {
        // The description is written before the part is asked for, and a part that failed adds no
        // bytes. QFileInfo also gives size 0 for a missing file, so the check holds whether or not
        // model.zip was created.
        EXPECT_TRUE(QFileInfo::exists(partial() + QStringLiteral("/model.json")));
        EXPECT_EQ(QFileInfo(partial() + QStringLiteral("/model.zip")).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
}

FakeStorage::Answer status(int code)
{
    return FakeStorage::Answer { code };
}

// Server errors are retried, up to three requests in all; the pauses between them come to three
// virtual seconds, and the third error adds none. An answer that disagrees with the probe (whole
// file, other ETag, other range, short body) or a 404 fails at once. A 403 has its own path: the
// address is renewed without a pause and the part repeated, and a second 403 ends as Refused.
INSTANTIATE_TEST_SUITE_P(Cases, PartAnswers,
    ::testing::Values(PartCase { "twoServerErrorsThenThePart", { status(503), status(503) }, {}, false, 3, 3 },
        PartCase {
            "threeServerErrors", { status(503), status(503), status(503) }, Code::badServerResponse, false, 3, 3 },
        PartCase { "wholeFile", { FakeStorage::Answer { .wholeFile = true } }, Code::badServerResponse, false, 1, 0 },
        PartCase { "anotherETag", { FakeStorage::Answer { .etag = "\"v2\"" } }, Code::badServerResponse, false, 1, 0 },
        PartCase { "noETag", { FakeStorage::Answer { .etag = "" } }, Code::badServerResponse, false, 1, 0 },
        PartCase { "otherBytes", { FakeStorage::Answer { .contentRange = "bytes 1-2/9" } }, Code::badServerResponse,
            false, 1, 0 },
        PartCase { "shortBody", { FakeStorage::Answer { .shortBy = 1 } }, Code::badServerResponse, false, 1, 0 },
        PartCase { "notFound", { status(404) }, Code::badServerResponse, false, 1, 0 },
        PartCase { "expiredTwice", { status(403), status(403) }, {}, true, 2, 0 },
        PartCase { "expiredOnceRenews", { status(403) }, {}, false, 2, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

// A first answer from which no size, or no identity of the archive, can be taken.
struct ProbeCase {
    const char* name;
    FakeStorage::Answer answer;
};

class ProbeAnswers : public Downloading, public ::testing::WithParamInterface<ProbeCase> { };

TEST_P(ProbeAnswers, withoutAUsableTotalFailAndChangeNothing)
{
    serve(smallArchive);
    storage->script("bytes=0-0", { GetParam().answer });
    EXPECT_EQ(downloadCode(fetch()), Code::badServerResponse);
    // A 403 here also ends the fetch: the renewal that a part gets does not apply to the first
    // probe.
    EXPECT_EQ(storage->requests().size(), 1u) << "the probe is never retried";
    // The probe comes before anything is written, so a failure leaves no folder behind that would
    // look like a download to resume.
    EXPECT_FALSE(QFileInfo::exists(partial()));
}

// The total must be a positive number that fits: the twenty nines exceed 9223372036854775807, the
// largest signed 64-bit value. An unknown total ("*"), zero, a negative or a missing one is just
// as useless. Without an ETag, later parts could not be matched to this archive.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeAnswers,
    ::testing::Values(ProbeCase { "asterisk", { .contentRange = "bytes 0-0/*" } },
        ProbeCase { "zero", { .contentRange = "bytes 0-0/0" } },
        ProbeCase { "trailingSlash", { .contentRange = "bytes 0-0/" } },
        ProbeCase { "beyond64Bits", { .contentRange = "bytes 0-0/99999999999999999999" } },
        ProbeCase { "negative", { .contentRange = "bytes 0-0/-5" } },
        ProbeCase { "noContentRange", { .contentRange = "" } }, ProbeCase { "noETag", { .etag = "" } },
        ProbeCase { "expired", { .status = 403 } }, ProbeCase { "whole", { .wholeFile = true } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Downloading, aRenewalFindingAnotherArchiveFails)
{
    serve(smallArchive);
    // The refused part forces the renewal; without it there would be no second probe.
    storage->script("bytes=0-" + QByteArray::number(smallArchive.size() - 1), { status(403) });
    // The probe after the renewal sees another ETag.
    storage->script("bytes=0-0", { FakeStorage::Answer {}, FakeStorage::Answer { .etag = "\"v2\"" } });
    EXPECT_EQ(downloadCode(fetch()), Code::badServerResponse);
    // One request for the first address and one for the renewal. The failure comes from the
    // changed ETag, not from a lack of an address.
    EXPECT_EQ(modelListRequests(), 2);
}

TEST_F(Downloading, anExpiredAddressRenewsOnceAndRepeatsTheWholeBatch)
{
    // Just over one part, so that the archive takes two ranges, the second a short one.
    const QByteArray archive = testing::largeArchive(Bucket::partSize + 1000);
    serve(archive);
    const QByteArray second
        = "bytes=" + QByteArray::number(Bucket::partSize) + '-' + QByteArray::number(archive.size() - 1);
    storage->script(second, { status(403) });
    ASSERT_EQ(fetch(), nullptr);
    const auto ranges = storage->ranges();
    // The first part is asked for twice although its answer was good: the batch is the unit that
    // is repeated after a renewal, not the single part.
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "bytes=0-" + QByteArray::number(Bucket::partSize - 1)), 2);
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), second), 2);
    EXPECT_EQ(modelListRequests(), 2);
    // 0 first; after the renewal progress counts again from the batch's start.
    const auto fractions = reports();
    // Only the ends and the rough number are fixed; the fractions between them are left open.
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_LE(fractions.size(), 4u);
    // Empty here stands for gone as well: readFile() cannot tell the two apart.
    EXPECT_EQ(readFile(partial() + QStringLiteral("/model.zip")), QByteArray());
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/weights.bin")));
}

TEST_F(Downloading, aStoppedDownloadResumesFromTheBatchesOnDisk)
{
    // Four full parts and a short fifth. The zip's own headers make the archive a little larger
    // than the file in it, so the sizes below use archive.size() for the total.
    const QByteArray archive = testing::largeArchive(4 * Bucket::partSize + 5000);
    serve(archive);
    const QByteArray fifth
        = "bytes=" + QByteArray::number(4 * Bucket::partSize) + '-' + QByteArray::number(archive.size() - 1);
    // A 404 is not retried, so the first fetch stops exactly at the fifth part.
    storage->script(fifth, { status(404) });
    EXPECT_EQ(downloadCode(fetch()), Code::badServerResponse);
    // The four parts before the failure stay on disk as a finished batch, and they are what the
    // second fetch builds on.
    EXPECT_EQ(QFileInfo(partial() + QStringLiteral("/model.zip")).size(), 4 * Bucket::partSize);
    EXPECT_DOUBLE_EQ(*bucket.resumable(folder()), double(4 * Bucket::partSize) / double(archive.size()));

    const std::size_t before = storage->requests().size();
    ASSERT_EQ(fetch(), nullptr);
    const auto ranges = storage->ranges();
    // Skips the first fetch by its number of requests, which relies on ranges() holding one entry
    // for each request in the same order. The second fetch still probes, since the ETag must match
    // before the bytes on disk are used.
    EXPECT_EQ(std::vector<QByteArray>(ranges.begin() + qsizetype(before), ranges.end()),
        (std::vector<QByteArray> { "bytes=0-0", fifth }));
    // The resumed fetch has one part left, so its reports are the fraction already on disk and
    // then 1.0.
    EXPECT_EQ(reports()[reports().size() - 2], double(4 * Bucket::partSize) / double(archive.size()));
    EXPECT_EQ(QFileInfo(folder() + QStringLiteral("/weights.bin")).size(), 4 * Bucket::partSize + 5000);
    // After success the partial folder is gone, and with it the fraction.
    EXPECT_EQ(bucket.resumable(folder()), std::nullopt);
}

TEST_F(Downloading, aLeftoverIsResumedCutOrDiscarded)
{
    serve(smallArchive);
    const QByteArray size = QByteArray::number(smallArchive.size());
    // The quotes belong to the ETag's value, so they are escaped within the JSON string: the
    // stored value is "v1" with its quotes, as the storage sends it.
    const QByteArray same = "{\"bytes\":" + size + ",\"etag\":\"\\\"v1\\\"\"}";
    const struct {
        const char* name;
        QByteArray json;
        QByteArray zip;
        QByteArray expected; // the part's range; empty: nothing but the probe
    } cases[] = {
        { "halfResumes", same, smallArchive.left(10), "bytes=10-" + QByteArray::number(smallArchive.size() - 1) },
        { "overLongIsCut", same, smallArchive + "extra", "bytes=0-" + QByteArray::number(smallArchive.size() - 1) },
        { "otherETagIsDiscarded", "{\"bytes\":" + size + ",\"etag\":\"\\\"v0\\\"\"}", smallArchive.left(10),
            "bytes=0-" + QByteArray::number(smallArchive.size() - 1) },
        { "unreadableIsDiscarded", "{\"etag\":\"\\\"v1\\\"\"}", smallArchive.left(10),
            "bytes=0-" + QByteArray::number(smallArchive.size() - 1) },
        { "completeAsksNothingMore", same, smallArchive, {} },
    };
    // All cases share one storage, so each has to clear what the one before left and look at its
    // own requests alone.
    for (const auto& c : cases) {
        // Removes the previous case's result, so that the vocab.json read below was unpacked by
        // this case.
        QDir(folder()).removeRecursively();
        writeFile(partial() + QStringLiteral("/model.json"), c.json);
        writeFile(partial() + QStringLiteral("/model.zip"), c.zip);
        const std::size_t before = storage->requests().size();
        ASSERT_EQ(fetch(), nullptr) << c.name;
        auto ranges = storage->ranges();
        // Drops the ranges of earlier cases; `before` was taken just ahead of this fetch.
        ranges.erase(ranges.begin(), ranges.begin() + qsizetype(before));
        std::vector<QByteArray> expected;
        expected.push_back(QByteArrayLiteral("bytes=0-0"));
        // The complete leftover has every byte, so the probe is the sole request and unpacking
        // starts from the file on disk.
        if (!c.expected.isEmpty())
            expected.push_back(c.expected);
        EXPECT_EQ(ranges, expected) << c.name;
        EXPECT_EQ(readFile(folder() + QStringLiteral("/vocab.json")), QByteArray("{\"a\":1}")) << c.name;
    }
}

TEST_F(Downloading, resumableIsTheFractionOnDisk)
{
    EXPECT_EQ(bucket.resumable(folder()), std::nullopt);
    // The description alone is not enough: the bytes present are counted from model.zip.
    writeFile(partial() + QStringLiteral("/model.json"), "{\"bytes\":200,\"etag\":\"x\"}");
    EXPECT_EQ(bucket.resumable(folder()), std::nullopt) << "no model.zip";
    writeFile(partial() + QStringLiteral("/model.zip"), QByteArray(100, 'z'));
    // 100 of the 200 bytes described, hence 0.5. The content plays no part, so the filler need not
    // be a zip archive.
    EXPECT_EQ(bucket.resumable(folder()), 0.5);
}

TEST_F(Downloading, anUnknownIdOrAnAddressThatMayNotBeLoadedSendsNothingToStorage)
{
    // Set up by hand instead of through serve(), which would script good answers that the bad
    // addresses below must not meet.
    storage = std::make_unique<FakeStorage>(smallArchive);
    service.script("/models", { testing::FakeService::Answer::json(200, modelList(QStringLiteral("audio/v3"))) });
    // The list answers properly but has no entry with this id.
    EXPECT_EQ(downloadCode(fetch(QStringLiteral("audio/v9"))), Code::badServerResponse);
    // A scheme that is not for the web, plain http to a host that is not this machine, and text
    // that is no address.
    for (const char* address :
        { "ftp://127.0.0.1/archive.zip", "http://models.example.org/archive.zip", "not a url" }) {
        service.script("/models",
            { testing::FakeService::Answer::json(
                200, modelList(QStringLiteral("audio/v3"), QString::fromLatin1(address))) });
        EXPECT_EQ(downloadCode(fetch()), Code::badServerResponse) << address;
    }
    // Checked once at the end, for the unknown id and the three addresses together.
    EXPECT_TRUE(storage->requests().empty());
    EXPECT_FALSE(QFileInfo::exists(partial()));
}

TEST_F(Downloading, aRefusedArchiveIsCorruptAndItsUnfinishedDownloadGoes)
{
    // An entry that climbs out of its folder, and a symbolic link to a place outside it.
    const std::vector<std::vector<ZipEntry>> refused {
        { ZipEntry::file(QStringLiteral("../x"), "x") },
        { ZipEntry::link(QStringLiteral("l"), "/etc") },
    };
    for (const auto& entries : refused) {
        serve(testing::zip(entries));
        EXPECT_EQ(downloadCode(fetch()), Code::fileReadCorruptFile);
        // Keeping the archive would be pointless: it is complete, so the next fetch would unpack
        // the same bytes and fail again. It also matters to this loop, where the next archive has
        // the same ETag.
        EXPECT_FALSE(QFileInfo::exists(partial()));
        EXPECT_FALSE(QFileInfo::exists(folder()));
        // Where "../x" would land if it were unpacked from a folder directly under the support
        // directory.
        EXPECT_FALSE(QFileInfo::exists(testing::ModelsHome::support() + QStringLiteral("/x")));
    }
    // Bytes that are no archive at all end with the same code as a refused entry.
    serve("not a zip archive");
    EXPECT_EQ(downloadCode(fetch()), Code::fileReadCorruptFile);
    EXPECT_FALSE(QFileInfo::exists(partial()));
}

// Compiles a package into a folder beside it holding "model.pt".
class FakeCompiler final : public platform::PackageCompiler {
public:
    // Carries the package's weights over into "model.pt", so that a test can tell by the content
    // which package a compiled graph came from.
    QString compile(const QString& package) override
    {
        const QString compiled = package + QStringLiteral(".compiled");
        QDir().mkpath(compiled);
        QFile file(compiled + QStringLiteral("/model.pt"));
        file.open(QIODevice::WriteOnly);
        file.write(readFile(package + QStringLiteral("/weights.bin")));
        return compiled;
    }
};

TEST_F(Downloading, packagesAreCompiledAndOnlyTheGraphsAskedForStay)
{
    platform::PackageCompiler::setShared(std::make_shared<FakeCompiler>());
    // One package to compile, one compiled graph that is asked for, one that is not, and a plain
    // file.
    serve(testing::zip({ ZipEntry::file(QStringLiteral("Encoder.mlpackage/weights.bin"), "enc"),
        ZipEntry::file(QStringLiteral("FastEncoder.mlmodelc/model.pt"), "fast"),
        ZipEntry::file(QStringLiteral("Decoder.mlmodelc/model.pt"), "dec"),
        ZipEntry::file(QStringLiteral("vocab.json"), "{}") }));
    const std::exception_ptr failure
        = fetch(QStringLiteral("audio/v3"), QSet<QString> { QStringLiteral("FastEncoder.mlmodelc") });
    // Put back before the assertion, which leaves the test on failure; the fake would otherwise
    // stay in place for the tests after this one.
    platform::PackageCompiler::setShared(nullptr);
    ASSERT_EQ(failure, nullptr);
    // The decoder goes because its name is not in the set. The encoder stays although it is not
    // named either, since it came as a package, and its compiled folder takes the package's name
    // with the ending changed. Plain files are not graphs and stay.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList { QStringLiteral("Encoder.mlmodelc"), QStringLiteral("FastEncoder.mlmodelc"),
            QStringLiteral("vocab.json") }));
    EXPECT_EQ(readFile(folder() + QStringLiteral("/Encoder.mlmodelc/model.pt")), QByteArray("enc"));
}

TEST_F(Downloading, aPackageThatDoesNotCompileKeepsTheCompleteArchive)
{
    serve(testing::zip({ ZipEntry::file(QStringLiteral("Encoder.mlpackage/weights.bin"), "enc") }));
    // The compiler's own exception comes through unchanged instead of becoming a
    // ModelDownloadError.
    EXPECT_THROW(std::rethrow_exception(fetch()), platform::PackageCompileError);
    // Unlike a corrupt archive, this one is worth keeping: the bytes are good, so a later attempt
    // can go straight to unpacking after the probe.
    EXPECT_EQ(bucket.resumable(folder()), 1.0);
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(Downloading, aCatalogueRefreshStoresTheModelListsCatalogueAndSettlesOnlyOnAChange)
{
    int settled = 0;
    QObject context;
    // Bound to `context`, which is declared after the counter and so is destroyed first; the
    // observer never outlives `settled`.
    platform::Notifications::center().observe(Routing::changed(), &context, [&](const QVariantMap&) { ++settled; });
    // The argument is placed inside the outer object just before its closing brace, so it must be
    // empty or begin with a comma.
    const auto answer = [](const char* speech) {
        return testing::FakeService::Answer::json(200,
            QByteArray(
                R"({"audio":{"public":{"id":"audio/v3","url":"https://a"}},"video":{"public":{"id":"video/v4","url":"https://v"}},"format":{"id":"format/v1","url":"https://f"})")
                + speech + "}");
    };
    // The second speech entry names an engine that is not known here; it is left out while its
    // neighbour is kept.
    const char* withCatalog
        = R"(,"catalog":{"speech":[{"id":"audio/v5","url":"https://s/5","languages":["en"],"engine":"parakeet"},{"id":"audio/x","url":"https://s/x","languages":["en"],"engine":"whisper"}],"video":[{"id":"video/v6","url":"https://s/6","languages":["en"]}]})";
    // One answer for each refresh, in order: a new catalogue, the same again, none, and one whose
    // sole speech entry has an unknown engine.
    service.script("/models",
        { answer(withCatalog), answer(withCatalog), answer(""),
            answer(
                R"(,"catalog":{"speech":[{"id":"audio/x","url":"https://s/x","languages":["en"],"engine":"whisper"}],"video":[]})") });
    const auto refresh = [&] {
        bool done = false;
        // The lambda is named because its coroutine reaches the captures through it: a temporary
        // would be gone before the task resumes.
        auto body = [&]() -> QCoro::Task<> {
            co_await ModelList::refreshCatalog(client, home.catalog());
            done = true;
        };
        auto task = body();
        EXPECT_TRUE(testing::waitUntil([&] { return done; }));
        // Lets a posted notification reach the observer, so that the count is final when refresh()
        // returns.
        testing::drainEvents();
    };
    refresh();
    const Catalog::Lists lists = home.catalog().lists();
    ASSERT_EQ(lists.speech.size(), 1);
    EXPECT_EQ(lists.speech[0],
        (CatalogModel { QStringLiteral("audio/v5"), QUrl(QStringLiteral("https://s/5")), Engine::parakeet,
            { QStringLiteral("en") }, false }));
    ASSERT_EQ(lists.video.size(), 1);
    EXPECT_EQ(settled, 1);
    for (int i = 0; i < 3; ++i)
        refresh(); // the same catalogue, none, only unknown engines
    // Still 1: the same lists do not count as a change, and an answer with nothing usable neither
    // empties the stored catalogue nor signals.
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(home.catalog().lists(), lists);
}

// The downloader only looks addresses up: a download leaves the stored
// catalogue alone, whatever the model list's catalogue says.
TEST_F(Downloading, aDownloadDoesNotRefreshTheCatalogue)
{
    // Not serve(), whose model list carries no catalogue; the point here is that one is offered
    // and ignored.
    storage = std::make_unique<FakeStorage>(smallArchive);
    const QByteArray address = storage->url().toString(QUrl::FullyEncoded).toUtf8();
    service.script("/models",
        { testing::FakeService::Answer::json(200,
            R"({"audio":{"public":{"id":"audio/v3","url":")" + address
                + R"("}},"video":{"public":{"id":"video/v4","url":"https://v"}},"format":{"id":"format/v1","url":"https://f"},)"
                + R"("catalog":{"speech":[{"id":"audio/v5","url":"https://s/5","languages":["en"],"engine":"parakeet"}],"video":[]}})") });
    ASSERT_EQ(fetch(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/vocab.json")));
    EXPECT_EQ(home.catalog().lists(), Catalog::builtIn());
}

} // namespace
} // namespace veltrin
