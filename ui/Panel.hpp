#pragma once
// A rounded panel of two layers: `base` (the body with its shadow and edge)
// and `wash` (an accent tint over it, invisible until lit). The owner adds
// both to its tree. place() sets frames and colours directly, so the owner
// decides whether they animate; light() shows or hides the wash, with a
// 0.3 s ease-in-ease-out from what is on screen when animated. Main thread.

#include "platform/layers/Layer.hpp"
#include "ui/Palette.hpp"

#include <QRectF>

#include <memory>

namespace veltrin {

class Panel {
public:
    Panel();

    void place(const QRectF& rect, const Palette& palette);
    void light(bool on, bool animated);

    [[nodiscard]] const std::shared_ptr<platform::Layer>& base() const { return m_base; }
    [[nodiscard]] const std::shared_ptr<platform::Layer>& wash() const { return m_wash; }

private:
    std::shared_ptr<platform::Layer> m_base;
    std::shared_ptr<platform::Layer> m_wash;
};

} // namespace veltrin
