#pragma once
// The UI layer's QML types ("Veltrin.Platform.Ui"), which the chin's button
// needs, registered once for the test program.

#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"

namespace veltrin::testing {

inline void registerUiTypes()
{
    static platform::ReduceMotion reduceMotion;
    static platform::Appearance appearance;
    static const bool registered = [] {
        platform::registerUiQmlTypes(appearance, reduceMotion);
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace veltrin::testing
