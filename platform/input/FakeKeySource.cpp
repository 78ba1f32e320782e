/*
 * Models an Escape grab as a pointer to the live grab's callback: Grab sets it when made and
 * clears it when destroyed, and swallowEscape calls through it. The source has to outlive its
 * grab.
 */
#include "platform/input/FakeKeySource.hpp"

#include <cassert>

namespace veltrin::platform {

class FakeKeySource::Grab final : public EscapeGrab {
public:
    Grab(FakeKeySource& source, std::function<void()> swallowed)
        : m_source(source)
        , m_swallowed(std::move(swallowed))
    {
        assert(!m_source.m_swallowed && "one Escape grab at a time");
        m_source.m_swallowed = &m_swallowed;
    }
    ~Grab() override { m_source.m_swallowed = nullptr; }

private:
    FakeKeySource& m_source;
    std::function<void()> m_swallowed;
};

bool FakeKeySource::swallowEscape()
{
    if (!m_swallowed)
        return false;
    // Without the copy, a callback that destroys the grab would destroy itself while running.
    const std::function<void()> swallowed = *m_swallowed; // the call may end the grab
    swallowed();
    return true;
}

std::unique_ptr<EscapeGrab> FakeKeySource::grabEscape(std::function<void()> swallowed)
{
    if (m_refuses)
        return nullptr;
    return std::make_unique<Grab>(*this, std::move(swallowed));
}

} // namespace veltrin::platform
