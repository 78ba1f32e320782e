#pragma once
// Small helpers of the system layer's tests: writing fixture files and
// reading back what the operations left on disk.

#include "tests/support/FixtureFiles.hpp"

#include <QString>

namespace veltrin::platform::testing {

using veltrin::testing::modeOf;
using veltrin::testing::readFile;
using veltrin::testing::writeFile;

// A bundle folder <path> with an Info.plist carrying `identifier`.
void writeBundle(const QString& path, const QString& identifier);

} // namespace veltrin::platform::testing
