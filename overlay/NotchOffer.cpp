/*
 * Holds the current offer and its life cycle: present() shows it, beginDismissal() marks it
 * closing, dismiss() clears it. The countdown below is separate and is advanced by its owner.
 */
#include "overlay/NotchOffer.hpp"

#include <algorithm>

namespace veltrin {

std::optional<QString> NotchOffer::label() const
{
    if (!m_content)
        return std::nullopt;
    return m_content->label;
}

std::optional<QString> NotchOffer::help() const
{
    if (!m_content)
        return std::nullopt;
    return m_content->help;
}

void NotchOffer::present(const Content& content, double time)
{
    // Resets an offer still open or closing, so its flags do not carry over to the new one.
    dismiss();
    setContent(content);
    setBegan(time);
}

void NotchOffer::dismiss()
{
    setContent(std::nullopt);
    setBegan(std::nullopt);
    setClosing(false);
    setInteractive(false);
    setHovered(false);
    setPressed(false);
}

void NotchOffer::beginDismissal()
{
    if (!isVisible() || m_closing)
        return;
    // Content and start time stay, so the offer can still be drawn while it closes.
    setClosing(true);
    setInteractive(false);
    setHovered(false);
    setPressed(false);
}

void NotchOffer::setContent(const std::optional<Content>& content)
{
    if (m_content == content)
        return;
    m_content = content;
    emit contentChanged();
    emit textsChanged();
}

void NotchOffer::setBegan(std::optional<double> began)
{
    if (m_began == began)
        return;
    m_began = began;
    emit beganChanged();
}

void NotchOffer::setClosing(bool closing)
{
    if (m_closing == closing)
        return;
    m_closing = closing;
    emit closingChanged();
}

void NotchOfferCountdown::advance(double now, bool paused)
{
    if (!paused) {
        const double elapsed = now - previous;
        if (elapsed >= 0)
            remaining = std::max(remaining - elapsed, 0.0);
    }
    // Moves on even when paused, so paused time is never charged: 3.15 s left before a two-second
    // pause is 3.15 s after it.
    previous = now;
}

} // namespace veltrin
