#pragma once
// Two takes of the built program into the editor in front of a session of
// the test's own (WaylandSession.hpp, SessionProgram.hpp): the first arrives
// whole, the second as a new sentence after it.

#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include <gtest/gtest.h>

namespace veltrin::testing {

inline void expectTwoTakesInTheEditor(WaylandSession& session, SessionProgram& program)
{
    (void)program.take();
    EXPECT_TRUE(session.waitForEditor(QStringLiteral("Hello there")))
        << session.editorText().value_or(QStringLiteral("(unread)")).toStdString();
    (void)program.take();
    EXPECT_TRUE(session.waitForEditor(QStringLiteral("Hello there. Hello there")))
        << session.editorText().value_or(QStringLiteral("(unread)")).toStdString();
}

} // namespace veltrin::testing
