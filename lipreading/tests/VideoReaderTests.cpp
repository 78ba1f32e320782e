// The takes' lip-reading reader, over tiny model folders.

#include "lipreading/VideoReader.hpp"

#include "lipreading/VideoTake.hpp"
#include "lipreading/tests/VideoFolders.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::finish;

class Reader : public ::testing::Test {
protected:
    // Waits for work left on the global pool, so that none of it runs on while the members and the
    // temporary home are torn down.
    ~Reader() override { QThreadPool::globalInstance()->waitForDone(); }

    // Writes a complete model that can read helloWorld(). The name matters, because it comes back
    // as the second field of Lips.
    QString folder(const QString& name)
    {
        const QString path = home.path() + u'/' + name;
        testing::writeFolder(path);
        return path;
    }

    testing::TemporaryHome home;
    VideoReader reader;
};

TEST_F(Reader, LoadsAFolderOnceKeepsItOverAFailingOneAndForgetsIt)
{
    EXPECT_EQ(finish(reader.read(testing::helloWorld(), nullptr)), VideoReader::Lips {}) << "nothing cached";
    const QString first = folder(QStringLiteral("first"));
    ASSERT_TRUE(finish(reader.warm(first)));
    // With the files gone, a second warm-up can succeed only from what is already loaded.
    QDir(first).removeRecursively();
    EXPECT_TRUE(finish(reader.warm(first))) << "the folder is not read again";
    EXPECT_FALSE(finish(reader.warm(home.path() + QStringLiteral("/missing"))));
    EXPECT_EQ(finish(reader.read(testing::helloWorld(), nullptr)),
        (VideoReader::Lips { QStringLiteral("hello world"), QStringLiteral("first") }))
        << "the failed folder left the cached one";

    // Taken before forget(), so it holds the recogniser of that moment; afterwards streamingTake()
    // has none to give.
    const std::shared_ptr<VideoTake> running = reader.streamingTake();
    ASSERT_TRUE(running);
    reader.forget();
    EXPECT_FALSE(reader.streamingTake());
    EXPECT_EQ(finish(reader.read(testing::helloWorld(), nullptr)), VideoReader::Lips {});
    EXPECT_EQ(finish(reader.read(testing::helloWorld(), running)),
        (VideoReader::Lips { QStringLiteral("hello world"), QStringLiteral("first") }))
        << "a running take keeps its recogniser";
}

// The task must not depend on the reader that started it, since that reader is destroyed before
// the task is awaited.
TEST_F(Reader, AWarmUpOutlivesItsReader)
{
    const QString lips = folder(QStringLiteral("lips"));
    auto gone = std::make_unique<VideoReader>();
    QCoro::Task<bool> warming = gone->warm(lips);
    gone.reset();
    EXPECT_TRUE(finish(std::move(warming)));
}

} // namespace
} // namespace veltrin
