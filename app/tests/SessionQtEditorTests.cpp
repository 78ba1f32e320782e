// Takes of the built program on sway into a Qt editor (featherpad) running
// as a native Wayland client: sway names it, so the paste is its editor's
// chord, and the text is read back from the editor through the
// accessibility bus.

#include "tests/support/EditorTakes.hpp"
#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <string>

namespace {

using veltrin::testing::SessionProgram;
using veltrin::testing::WaylandDesktop;
using veltrin::testing::WaylandSession;

TEST(SessionQtEditor, takesArriveInAQtEditorOnSway)
{
    if (const auto what = WaylandSession::missing(WaylandDesktop::sway); !what.empty())
        GTEST_SKIP() << what;
    if (QStandardPaths::findExecutable(QStringLiteral("featherpad")).isEmpty())
        GTEST_SKIP() << "featherpad is not installed";
    WaylandSession session(WaylandDesktop::sway);
    ASSERT_TRUE(session.start()) << session.error();
    SessionProgram program(QStringLiteral(" Hello there"));
    ASSERT_EQ(program.start(session.environment()), "") << program.errors().right(3000).toStdString();
    ASSERT_TRUE(session.startEditor(WaylandSession::Editor::qt)) << session.error();

    veltrin::testing::expectTwoTakesInTheEditor(session, program);
    EXPECT_TRUE(program.waitForError("Pastes with Ctrl+V: the application in front (featherpad) is no terminal."))
        << program.errors().right(3000).toStdString();
}

} // namespace
