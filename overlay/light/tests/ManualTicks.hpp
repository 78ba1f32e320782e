#pragma once
// A frame ticker the test fires by hand: `frame` holds the callback of the
// running link, and is cleared when the link is invalidated.

#include "ui/FrameTicker.hpp"

#include <functional>
#include <memory>

namespace veltrin::testing {

class ManualTicks final : public FrameTickerSource {
public:
    class Link final : public FrameTicker {
    public:
        explicit Link(ManualTicks& owner)
            : m_owner(owner)
        {
        }
        void invalidate() override { m_owner.frame = nullptr; }

    private:
        ManualTicks& m_owner;
    };
    std::unique_ptr<FrameTicker> link(std::function<void(double)> callback) override
    {
        frame = std::move(callback);
        return std::make_unique<Link>(*this);
    }
    std::function<void(double)> frame;
};

} // namespace veltrin::testing
