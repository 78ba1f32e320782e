#pragma once
// The clock of every Qt Quick animation in the process, stepped by hand:
// while one of these lives, animations stand still until step() moves them
// on by the given milliseconds.

#include <QAnimationDriver>
#include <QCoreApplication>

namespace veltrin::testing {

class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations()
    {
        // Each run of the driver starts from zero.
        connect(this, &QAnimationDriver::started, this, [this] { m_elapsed = 0; });
        install();
    }
    ~SteppedAnimations() override { uninstall(); }

    // Lets animations that started since the last step join the clock, then
    // moves them on.
    void step(qint64 milliseconds)
    {
        QCoreApplication::processEvents();
        m_elapsed += milliseconds;
        advance();
    }
    [[nodiscard]] qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

} // namespace veltrin::testing
