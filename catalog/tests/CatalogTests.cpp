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
    EXPECT_EQ(Catalog::lists(), Catalog::builtIn());
    EXPECT_EQ(Catalog::engine(QStringLiteral("audio/v3")), Engine::parakeet);
    EXPECT_EQ(Catalog::engine(QStringLiteral("audio/nemotron-v1")), Engine::nemotron);
    EXPECT_EQ(Catalog::engine(QStringLiteral("video/v4")), std::nullopt);
    EXPECT_EQ(Catalog::engine(QStringLiteral("audio/v9")), std::nullopt);
}

// The first read of the catalogue, with a defaults observer that reads it too
// and a change of another process waiting on disk; the exit code says how it went.
int firstReadWithAnObserverThatReadsToo()
{
    testing::TemporaryHome home;
    platform::Defaults& standard = platform::Defaults::standard();
    (void)standard.value(Catalog::key());
    QObject::connect(&standard, &platform::Defaults::changed, [](const QString&) { (void)Catalog::lists(); });
    platform::Defaults(standard.file()).set(QStringLiteral("spokenLanguages"), QStringLiteral("de"));

    auto read = std::make_shared<std::promise<Catalog::Lists>>();
    std::future<Catalog::Lists> lists = read->get_future();
    std::thread([read] { read->set_value(Catalog::lists()); }).detach();
    if (lists.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        std::_Exit(1); // stuck: the reader cannot be cleaned up after
    return lists.get() == Catalog::builtIn() ? 0 : 2;
}

TEST(Catalog, aDefaultsObserverMayReadTheCatalogueDuringItsFirstRead)
{
    // In a child process, where nothing has read the catalogue yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(firstReadWithAnObserverThatReadsToo()), ::testing::ExitedWithCode(0), "");
}

TEST(Catalog, listsSurviveTheirJSONFormAndOmitAbsentAddressAndEngine)
{
    const QByteArray text = json::write(Catalog::builtIn().encode());
    EXPECT_FALSE(text.contains("\"url\""));
    EXPECT_EQ(Catalog::Lists::decode(json::parse(text)), Catalog::builtIn());

    CatalogModel signed_ { QStringLiteral("audio/v3"), QUrl(QStringLiteral("https://cdn.example/a.zip?sig=x")),
        Engine::parakeet, { QStringLiteral("en") }, true };
    EXPECT_EQ(CatalogModel::decode(json::parse(json::write(signed_.encode()))), signed_);
}

TEST(Catalog, enginesAreStoredUnderTheirRawValues)
{
    const CatalogModel model { QStringLiteral("audio/v3"), std::nullopt, Engine::parakeet, {}, false };
    EXPECT_EQ(model.encode().object()->at(QStringLiteral("engine")), json::Value(QStringLiteral("parakeet")));
    const auto read
        = CatalogModel::decode(json::parse(R"({"id":"a","engine":"nemotron","languages":[],"personal":false})"));
    EXPECT_EQ(read.engine, Engine::nemotron);
}

struct BadCatalog {
    const char* name;
    const char* json;
};

class CatalogDecoding : public ::testing::TestWithParam<BadCatalog> { };

TEST_P(CatalogDecoding, aCatalogueThatDoesNotDecodeIsRefusedWhole)
{
    EXPECT_THROW((void)Catalog::Lists::decode(json::parse(GetParam().json)), CatalogDecodingError);
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogDecoding,
    ::testing::Values(BadCatalog { "unknown_engine",
                          R"({"speech":[{"id":"a","engine":"whisper","languages":[],"personal":false}],"video":[]})" },
        BadCatalog { "missing_video", R"({"speech":[]})" },
        BadCatalog { "missing_id", R"({"speech":[{"languages":[],"personal":false}],"video":[]})" },
        BadCatalog { "personal_not_a_flag", R"({"speech":[{"id":"a","languages":[],"personal":"no"}],"video":[]})" },
        BadCatalog { "language_not_text", R"({"speech":[{"id":"a","languages":[1],"personal":false}],"video":[]})" },
        BadCatalog { "not_an_object", R"([])" }),
    [](const auto& info) { return std::string(info.param.name); });

// The store cases run in child processes, where nothing has filled the cache
// yet; each answers 0 when it held, else the number of the first check that
// failed.
int storingTheBuiltInListsWritesNothing()
{
    testing::TemporaryHome home;
    if (Catalog::store(Catalog::builtIn()))
        return 1;
    if (platform::Defaults::standard().contains(Catalog::key()))
        return 2;
    return Catalog::lists() == Catalog::builtIn() ? 0 : 3;
}

int aChangedAddressAloneIsStoredOnce()
{
    testing::TemporaryHome home;
    Catalog::Lists signed_ = Catalog::builtIn();
    signed_.speech[0].url = QUrl(QStringLiteral("https://cdn.example/audio-v3.zip?sig=1"));
    if (!Catalog::store(signed_))
        return 1;
    if (Catalog::lists() != signed_)
        return 2;
    if (Catalog::store(signed_))
        return 3;
    const auto data = platform::Defaults(platform::Defaults::standard().file()).data(Catalog::key());
    if (!data || Catalog::Lists::decode(json::parse(*data)) != signed_)
        return 4;
    // The entries without address or engine keep neither key in the stored form.
    return data->count("\"url\"") == 1 && data->count("\"engine\"") == 2 ? 0 : 5;
}

int twoThreadsStoringTheSameListsSeeOneChange()
{
    testing::TemporaryHome home;
    for (int round = 0; round < 50; ++round) {
        Catalog::Lists next = Catalog::builtIn();
        next.video[0].languages = { QString::number(round) };
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        auto storeOnce = [&] {
            started.wait();
            return Catalog::store(next);
        };
        auto first = std::async(std::launch::async, storeOnce);
        auto second = std::async(std::launch::async, storeOnce);
        go.set_value();
        if (int(first.get()) + int(second.get()) != 1)
            return 1;
    }
    return 0;
}

int aFailedWriteKeepsTheListsAsTheyWere()
{
    testing::TemporaryHome home;
    // A file where the settings folder should be: no settings can be written.
    const QString folder = QFileInfo(platform::Defaults::standard().file()).absolutePath();
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    if (!blocker.open(QIODevice::WriteOnly))
        return 1;
    blocker.close();
    Catalog::Lists next = Catalog::builtIn();
    next.video[0].languages = { QStringLiteral("xx") };
    if (Catalog::store(next))
        return 2;
    if (Catalog::lists() != Catalog::builtIn())
        return 3;
    blocker.remove();
    if (!Catalog::store(next))
        return 4;
    return Catalog::lists() == next ? 0 : 5;
}

struct StoreCase {
    const char* name;
    int (*run)();
};

class CatalogStore : public ::testing::TestWithParam<StoreCase> { };

TEST_P(CatalogStore, holds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(GetParam().run()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogStore,
    ::testing::Values(StoreCase { "builtInListsWriteNothing", storingTheBuiltInListsWritesNothing },
        StoreCase { "aChangedAddressAloneIsStoredOnce", aChangedAddressAloneIsStoredOnce },
        StoreCase { "twoThreadsStoringTheSameListsSeeOneChange", twoThreadsStoringTheSameListsSeeOneChange },
        StoreCase { "aFailedWriteKeepsTheListsAsTheyWere", aFailedWriteKeepsTheListsAsTheyWere }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin
