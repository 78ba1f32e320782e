// A Parakeet model as the service ships it: packages in a zip at a signed
// storage address, fetched, unpacked and compiled by the model downloader,
// then loaded into the recogniser, which reads a take with it.

#include "models/Bucket.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Parakeet.hpp"
#include "speech/tests/ParakeetScript.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/FakeStorage.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/ZipWriter.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace veltrin {
namespace {

// Each call makes a new transport, so the client and the bucket in the test do not share one.
std::shared_ptr<platform::http::NetworkTransport> transport()
{
    return std::make_shared<platform::http::NetworkTransport>(
        platform::http::NetworkTimeouts { std::chrono::minutes(10), std::chrono::minutes(10) });
}

// The archive: one package per model and the vocabulary.
QByteArray archive(const testing::ParakeetScript& script)
{
    // The folder is deleted when this function returns, so each file is read into its entry before
    // then.
    const QTemporaryDir packages;
    std::vector<testing::ZipEntry> entries;
    for (const auto& [name, model] : testing::parakeetModels(script)) {
        const QString package = name + QStringLiteral(".mlpackage");
        testing::writePackage(packages.filePath(package), model);
        // The trailing slash is how a zip names a folder; the package's files follow under the
        // same prefix.
        entries.push_back(testing::ZipEntry::folder(package + QLatin1Char('/')));
        for (const char* file : { "model.pt", "description.json" }) {
            QFile written(packages.filePath(package + QLatin1Char('/') + QLatin1StringView(file)));
            EXPECT_TRUE(written.open(QIODevice::ReadOnly));
            entries.push_back(
                testing::ZipEntry::file(package + QLatin1Char('/') + QLatin1StringView(file), written.readAll()));
        }
    }
    // The vocabulary sits at the top of the archive, beside the packages and not inside one.
    entries.push_back(
        testing::ZipEntry::file(QStringLiteral("parakeet_v3_vocab.json"), testing::vocabularyJson(script.vocabulary)));
    return testing::zip(entries);
}

QByteArray modelList(const QUrl& address)
{
    // Full encoding keeps the query of a signed address intact and leaves no bare quote that would
    // end the JSON string early. Only the audio entry gets this address; the others name an
    // archive the test does not ask for.
    const QString url = address.toString(QUrl::FullyEncoded);
    const QString other = QStringLiteral("https://models.example.org/other.zip");
    return (QStringLiteral(R"({"audio": {"public": {"id": "audio/v3", "url": ")") + url
        + QStringLiteral(R"("}}, "video": {"public": {"id": "video/v4", "url": ")") + other
        + QStringLiteral(R"("}}, "format": {"id": "format/v1", "url": ")") + other
        + QStringLiteral(R"("}, "nemotron": {"id": "audio/nemotron-v1", "url": ")") + other + QStringLiteral("\"}}"))
        .toUtf8();
}

// The bucket is held by reference and must outlive the task, while the path is taken by value and
// so lives in the coroutine itself.
QCoro::Task<> fetch(Bucket& bucket, QString into)
{
    co_await bucket.fetch(
        Downloader::Kind::audio, QStringLiteral("audio/v3"), std::move(into), std::nullopt, [](double) {}, {});
}

// Two seconds of a 440 Hz tone as the microphone gives it, in 20 ms buffers.
std::vector<QByteArray> captured()
{
    std::vector<QByteArray> buffers;
    for (int b = 0; b < 100; ++b) {
        QByteArray bytes(480 * 2, Qt::Uninitialized);
        for (int i = 0; i < 480; ++i) {
            // The phase counts on across buffers through b * 480 + i. A buffer holds 440 * 0.02 =
            // 8.8 periods, so starting each at zero would put a jump at every seam.
            const auto sample = qint16(std::lround(6000 * std::sin(2 * M_PI * 440 * (b * 480 + i) / 24000.0)));
            std::memcpy(bytes.data() + 2 * i, &sample, 2);
        }
        buffers.push_back(bytes);
    }
    return buffers;
}

TEST(DownloadedParakeet, aFetchedPackageReadsItsScriptedText)
{
    const testing::TemporaryHome home;
    testing::ParakeetScript script;
    // The scripted tokens 7 and 8 join to " hello world", and the reading is expected without the
    // leading space.
    script.vocabulary
        = { { QStringLiteral("7"), QStringLiteral(" hello") }, { QStringLiteral("8"), QStringLiteral(" world") } };
    script.steps = { { 0, Parakeet::blank, { 7 }, { 0 } }, { 1, 7, { 8 }, { 0 } } };
    testing::FakeStorage storage(archive(script));
    testing::FakeService service;
    // The storage must exist by now, since the model list carries its address.
    service.script("/models", { testing::FakeService::Answer::json(200, modelList(storage.url())) });
    Bucket bucket(Client(service.url(), nullptr, Retry::none(), transport(), APILog::none()), transport());
    const QString folder = home.path() + QStringLiteral("/audio-v3");
    testing::finish(fetch(bucket, folder));
    // The fetch has to leave the compiled model in the folder and remove the package it was
    // compiled from.
    EXPECT_TRUE(QDir(folder + QStringLiteral("/Encoder.mlmodelc")).exists());
    EXPECT_FALSE(QDir(folder + QStringLiteral("/Encoder.mlpackage")).exists());

    const testing::TestRouting routed(platform::Defaults::standard());
    // No factory is passed here, so the recogniser builds its own reader from the fetched folder
    // instead of a fake one.
    AudioRecognition audio { platform::Defaults::standard(), routed.routing };
    testing::finish(audio.use(folder, platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("audio/v3")));
    testing::finish(audio.open());
    // Each buffer is finished before the next is sent, which keeps the tone in order.
    for (const QByteArray& buffer : captured())
        testing::finish(audio.hear(buffer));
    const AudioRecognition::Reading reading = testing::finish(audio.read());
    EXPECT_EQ(reading,
        (AudioRecognition::Reading {
            QStringLiteral("hello world"), QStringLiteral("hello world"), QStringLiteral("audio/v3") }));
    // The same folder must also pass a check with accelerated compute units, as the load above
    // used the CPU only.
    EXPECT_NO_THROW(
        testing::finish(AudioRecognition::check(folder, platform::ComputeUnits::accelerated, Engine::parakeet)));
}

} // namespace
} // namespace veltrin
