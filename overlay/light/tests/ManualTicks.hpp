#pragma once
// A frame ticker the test fires by hand: fire() calls every running link
// once with the given target time; a link that is invalidated (also from
// inside its own call) stops being called.

#include "ui/FrameTicker.hpp"

#include <functional>
#include <map>
#include <memory>

namespace veltrin::testing {

class ManualTicks final : public FrameTickerSource {
public:
    class Link final : public FrameTicker {
    public:
        Link(ManualTicks& owner, int id)
            : m_owner(owner)
            , m_id(id)
        {
        }
        ~Link() override { invalidate(); }
        void invalidate() override { m_owner.m_links.erase(m_id); }

    private:
        ManualTicks& m_owner;
        int m_id;
    };

    std::unique_ptr<FrameTicker> link(std::function<void(double)> callback) override
    {
        const int id = m_next++;
        m_links[id] = std::move(callback);
        return std::make_unique<Link>(*this, id);
    }

    [[nodiscard]] bool running() const { return !m_links.empty(); }

    void fire(double time)
    {
        const auto links = m_links; // a call may invalidate its link
        for (const auto& [id, callback] : links)
            if (m_links.contains(id))
                callback(time);
    }

private:
    std::map<int, std::function<void(double)>> m_links;
    int m_next = 0;
};

} // namespace veltrin::testing
