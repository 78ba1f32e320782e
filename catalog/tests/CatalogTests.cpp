/*
 * Checks the catalogue from its built-in lists through the JSON form to storing and reading under
 * several threads. Tests that touch the defaults first make a TemporaryHome and then build a
 * Catalog over Defaults::standard() or over a file of their own. The CatalogDecoding cases feed
 * broken JSON to the decoder, and the CatalogStore tests share a fixture with a fresh catalogue.
 * What was stored is checked through a second Defaults object on the same file, so the catalogue's
 * cache cannot hide a missing write.
 */
#include "catalog/Catalog.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace veltrin {
namespace {

namespace json = platform::json;

TEST(Catalog, builtInListsAreTheEuropeanAndTheStreamingSpeechModelsAndOneVideoModel)
{
    const Catalog::Lists& lists = Catalog::builtIn();
    ASSERT_EQ(lists.speech.size(), 2);
    EXPECT_EQ(lists.speech[0].id, QStringLiteral("audio/v3"));
    EXPECT_EQ(lists.speech[0].languages, Catalog::european());
    EXPECT_EQ(lists.speech[1].id, QStringLiteral("audio/nemotron-v1"));
    // The 25 European codes and eight more; the next two checks take the list apart at index 25.
    EXPECT_EQ(lists.speech[1].languages.size(), 33);
    EXPECT_EQ(lists.speech[1].languages.mid(0, 25), Catalog::european());
    EXPECT_EQ(lists.speech[1].languages.mid(25).join(QLatin1Char(',')), QStringLiteral("ar,hi,ja,ko,zh,vi,tr,nb"));
    ASSERT_EQ(lists.video.size(), 1);
    EXPECT_EQ(lists.video[0].id, QStringLiteral("video/v4"));
    EXPECT_FALSE(lists.video[0].engine.has_value());
    EXPECT_EQ(Catalog::european().join(QLatin1Char(',')),
        QStringLiteral("bg,cs,da,de,el,en,es,et,fi,fr,hr,hu,it,lt,lv,mt,nl,pl,pt,ro,ru,sk,sl,sv,uk"));
}

TEST(Catalog, withNothingStoredTheListsAreTheBuiltInOnesAndEnginesComeFromTheSpeechList)
{
    testing::TemporaryHome home;
    const Catalog catalog(platform::Defaults::standard());
    EXPECT_EQ(catalog.lists(), Catalog::builtIn());
    EXPECT_EQ(catalog.engine(QStringLiteral("audio/v3")), Engine::parakeet);
    EXPECT_EQ(catalog.engine(QStringLiteral("audio/nemotron-v1")), Engine::nemotron);
    // The video entry exists in the built-in lists, yet gives no engine because only the speech
    // list is searched.
    EXPECT_EQ(catalog.engine(QStringLiteral("video/v4")), std::nullopt);
    EXPECT_EQ(catalog.engine(QStringLiteral("audio/v9")), std::nullopt);
}

TEST(Catalog, readsTheListsStoredInItsOwnDefaults)
{
    testing::TemporaryHome home;
    Catalog::Lists stored = Catalog::builtIn();
    // One list is emptied so that the stored catalogue differs from the built-in one; otherwise
    // the fallback would pass as a successful read.
    stored.video.clear();
    platform::Defaults own(home.path() + QStringLiteral("/own.json"));
    own.set(Catalog::key(), json::write(stored.encode()));
    EXPECT_EQ(Catalog(own).lists(), stored);
    // The standard defaults hold nothing under the key, so a catalogue over them must not see what
    // was written to own.json.
    EXPECT_EQ(Catalog(platform::Defaults::standard()).lists(), Catalog::builtIn());
}

// The first read of the catalogue, with a defaults observer that reads it too
// and a change of another process waiting on disk; the exit code says how it went.
int firstReadWithAnObserverThatReadsToo()
{
    testing::TemporaryHome home;
    platform::Defaults& standard = platform::Defaults::standard();
    const Catalog catalog(standard);
    (void)standard.value(Catalog::key());
    // Connected before the file changes, so the observer is in place when the catalogue's first
    // read comes upon the change. It then calls lists() again from within that read.
    QObject::connect(&standard, &platform::Defaults::changed, [&catalog](const QString&) { (void)catalog.lists(); });
    // A second object over the same file plays the other process: it changes the file without
    // going through the standard object.
    platform::Defaults(standard.file()).set(QStringLiteral("spokenLanguages"), QStringLiteral("de"));

    // Shared with the thread because get() below may return while the thread is still inside
    // set_value(); its own share keeps the promise alive until then.
    auto read = std::make_shared<std::promise<Catalog::Lists>>();
    std::future<Catalog::Lists> lists = read->get_future();
    std::thread([read, &catalog] { read->set_value(catalog.lists()); }).detach();
    if (lists.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        std::_Exit(1); // stuck: the reader cannot be cleaned up after
    // The exit code is 0 for the expected lists, 2 for other lists and 1 for a read that did not
    // end within 30 seconds.
    return lists.get() == Catalog::builtIn() ? 0 : 2;
}

TEST(Catalog, aDefaultsObserverMayReadTheCatalogueDuringItsFirstRead)
{
    // In a child process, which a reader stuck for good cannot keep from ending.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function returns before std::exit() is called, so its locals, the temporary home among
    // them, are destroyed first.
    EXPECT_EXIT(std::exit(firstReadWithAnObserverThatReadsToo()), ::testing::ExitedWithCode(0), "");
}

TEST(Catalog, listsSurviveTheirJSONFormAndOmitAbsentAddressAndEngine)
{
    const QByteArray text = json::write(Catalog::builtIn().encode());
    // No built-in entry has an address, so the key must not appear at all, not even with null.
    EXPECT_FALSE(text.contains("\"url\""));
    EXPECT_EQ(Catalog::Lists::decode(json::parse(text)), Catalog::builtIn());

    // Sets the address and the personal flag, which no built-in entry does, so these take part in
    // the round trip too. The underscore is there because signed is a keyword.
    CatalogModel signed_ { QStringLiteral("audio/v3"), QUrl(QStringLiteral("https://cdn.example/a.zip?sig=x")),
        Engine::parakeet, { QStringLiteral("en") }, true };
    EXPECT_EQ(CatalogModel::decode(json::parse(json::write(signed_.encode()))), signed_);
}

TEST(Catalog, enginesAreStoredUnderTheirRawValues)
{
    const CatalogModel model { QStringLiteral("audio/v3"), std::nullopt, Engine::parakeet, {}, false };
    EXPECT_EQ(model.encode().object()->at(QStringLiteral("engine")), json::Value(QStringLiteral("parakeet")));
    // Written by hand instead of with encode(), so that the stored spelling is checked on its own;
    // it also shows that "url" may be left out.
    const auto read
        = CatalogModel::decode(json::parse(R"({"id":"a","engine":"nemotron","languages":[],"personal":false})"));
    EXPECT_EQ(read.engine, Engine::nemotron);
}

// Each text is well-formed JSON with one fault in its content, so the expected exception comes
// from the catalogue's decoder and not from the parser.
struct BadCatalog {
    const char* name;
    const char* json;
};

class CatalogDecoding : public ::testing::TestWithParam<BadCatalog> { };

TEST_P(CatalogDecoding, aCatalogueThatDoesNotDecodeIsRefusedWhole)
{
    EXPECT_THROW((void)Catalog::Lists::decode(json::parse(GetParam().json)), CatalogDecodingError);
}

// The last argument makes the case name a part of the test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CatalogDecoding,
    ::testing::Values(BadCatalog { "unknown_engine",
                          R"({"speech":[{"id":"a","engine":"whisper","languages":[],"personal":false}],"video":[]})" },
        BadCatalog { "missing_video", R"({"speech":[]})" },
        BadCatalog { "missing_id", R"({"speech":[{"languages":[],"personal":false}],"video":[]})" },
        BadCatalog { "personal_not_a_flag", R"({"speech":[{"id":"a","languages":[],"personal":"no"}],"video":[]})" },
        BadCatalog { "language_not_text", R"({"speech":[{"id":"a","languages":[1],"personal":false}],"video":[]})" },
        BadCatalog { "not_an_object", R"([])" }),
    [](const auto& info) { return std::string(info.param.name); });

class CatalogStore : public ::testing::Test {
protected:
    // Declared before the catalogue, so it is set up before the standard defaults are asked for
    // and is destroyed after the catalogue.
    testing::TemporaryHome home;
    Catalog catalog { platform::Defaults::standard() };
};

TEST_F(CatalogStore, storingTheBuiltInListsWritesNothing)
{
    // With nothing stored the current lists are the built-in ones, so store() finds no difference
    // and returns before writing.
    EXPECT_FALSE(catalog.store(Catalog::builtIn()));
    EXPECT_FALSE(platform::Defaults::standard().contains(Catalog::key()));
    EXPECT_EQ(catalog.lists(), Catalog::builtIn());
}

TEST_F(CatalogStore, aChangedAddressAloneIsStoredOnce)
{
    Catalog::Lists signed_ = Catalog::builtIn();
    signed_.speech[0].url = QUrl(QStringLiteral("https://cdn.example/audio-v3.zip?sig=1"));
    EXPECT_TRUE(catalog.store(signed_));
    EXPECT_EQ(catalog.lists(), signed_);
    EXPECT_FALSE(catalog.store(signed_));
    // A new object on the same file shows what reached the disk.
    const auto data = platform::Defaults(platform::Defaults::standard().file()).data(Catalog::key());
    ASSERT_TRUE(data);
    EXPECT_EQ(Catalog::Lists::decode(json::parse(*data)), signed_);
    // The entries without address or engine keep neither key in the stored form.
    EXPECT_EQ(data->count("\"url\""), 1);
    // Both speech entries name an engine and the video entry does not, which makes two; only the
    // first speech entry was given an address.
    EXPECT_EQ(data->count("\"engine\""), 2);
}

TEST_F(CatalogStore, twoThreadsStoringTheSameListsSeeOneChange)
{
    for (int round = 0; round < 50; ++round) {
        Catalog::Lists next = Catalog::builtIn();
        // The round number makes the lists differ from those of the round before, so every round
        // has exactly one change to store.
        next.video[0].languages = { QString::number(round) };
        std::promise<void> go;
        // Both threads wait on this one future, so that they start as close together as possible.
        std::shared_future<void> started = go.get_future().share();
        auto storeOnce = [&] {
            started.wait();
            return catalog.store(next);
        };
        auto first = std::async(std::launch::async, storeOnce);
        auto second = std::async(std::launch::async, storeOnce);
        go.set_value();
        // One thread must report a change and the other none: 1 + 0. If both compared before
        // either had saved, the sum would be 2.
        ASSERT_EQ(int(first.get()) + int(second.get()), 1) << "round " << round;
    }
}

TEST_F(CatalogStore, aFailedWriteKeepsTheListsAsTheyWere)
{
    // A file where the settings folder should be: no settings can be written.
    const QString folder = QFileInfo(platform::Defaults::standard().file()).absolutePath();
    QDir(folder).removeRecursively();
    // The parent must exist for the blocking file to be created, whether or not the settings
    // folder was there before.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Catalog::Lists next = Catalog::builtIn();
    next.video[0].languages = { QStringLiteral("xx") };
    EXPECT_FALSE(catalog.store(next));
    EXPECT_EQ(catalog.lists(), Catalog::builtIn());
    blocker.remove();
    // The same lists are accepted once the file is gone. Had the failed attempt left them in the
    // cache, store() would find no difference and return false.
    EXPECT_TRUE(catalog.store(next));
    EXPECT_EQ(catalog.lists(), next);
}

} // namespace
} // namespace veltrin
