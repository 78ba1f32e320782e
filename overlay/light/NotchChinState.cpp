/*
 * Derives what the chin shows from four stored inputs: the layout, the offer, the pressed flag and
 * the chin's opening. Each setter drops an equal value and otherwise emits the one shared
 * changed() signal, so a single change makes QML read every non-constant property again. Nothing
 * derived is cached: texts, widths and opacity are worked out on each read, with the measuring
 * left to NotchMeasure.
 */
#include "overlay/light/NotchChinState.hpp"

#include "overlay/light/NotchMeasure.hpp"
#include "ui/Ease.hpp"

namespace veltrin {

NotchChinState::NotchChinState(QObject* parent)
    : QObject(parent)
{
}

void NotchChinState::setLayout(const NotchLayout& layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    emit changed();
}

void NotchChinState::setLayoutValue(const QVariant& value)
{
    setLayout(value.value<NotchLayout>());
}

void NotchChinState::setOfferContent(const std::optional<NotchOfferContent>& content)
{
    if (content == m_offer)
        return;
    m_offer = content;
    emit changed();
}

QVariant NotchChinState::offerContentValue() const
{
    return m_offer ? QVariant::fromValue(*m_offer) : QVariant();
}

// A value that does not hold exactly a NotchOfferContent, such as undefined from QML, clears the
// offer; the metatype test turns away values that are merely convertible.
void NotchChinState::setOfferContentValue(const QVariant& value)
{
    if (value.canConvert<NotchOfferContent>() && value.metaType() == QMetaType::fromType<NotchOfferContent>())
        setOfferContent(value.value<NotchOfferContent>());
    else
        setOfferContent(std::nullopt);
}

void NotchChinState::setOfferPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    emit changed();
}

void NotchChinState::setChin(double chin)
{
    if (chin == m_chin)
        return;
    m_chin = chin;
    emit changed();
}

// The stored offer survives while a badge shows, so it reappears once a layout without a badge is
// set.
NotchChinState::Kind NotchChinState::kind() const
{
    if (m_layout.badge)
        return Kind::badge;
    return m_offer ? Kind::offer : Kind::none;
}

QString NotchChinState::heading() const
{
    switch (kind()) {
    case Kind::badge:
        return NotchMeasure::badgeHeading();
    case Kind::offer:
        // Kind::offer implies that m_offer holds a value, so the dereference needs no check of its
        // own.
        return m_offer->heading;
    case Kind::none:
        break;
    }
    return {};
}

QString NotchChinState::emojiRun() const
{
    return m_layout.badge ? NotchMeasure::badgeEmojiRun(*m_layout.badge) : QString();
}

QString NotchChinState::title() const
{
    switch (kind()) {
    case Kind::badge:
        return m_layout.badge->title;
    case Kind::offer:
        return m_offer->title;
    case Kind::none:
        break;
    }
    return {};
}

QString NotchChinState::subtitleRun() const
{
    return m_layout.badge ? NotchMeasure::badgeSubtitleRun(*m_layout.badge) : QString();
}

QString NotchChinState::button() const
{
    return showsOffer() ? m_offer->button : QString();
}

double NotchChinState::buttonWidth() const
{
    return showsOffer() ? NotchMeasure::offerButton(*m_offer) : 0.0;
}

double NotchChinState::rowWidth() const
{
    return showsOffer() ? NotchMeasure::offerWidth(*m_offer) : 0.0;
}

double NotchChinState::canvasHeight() const
{
    return m_layout.notch.height() + NotchLayout::chinHeight + NotchLayout::margin;
}

// Below a chin of 0.6 the argument is negative, so clear text there depends on ease::quintic
// holding it at 0.
double NotchChinState::opacity() const
{
    // (chin − 0.6) / 0.4, written so that a chin of 0.8 gives exactly one half.
    return ease::quintic((m_chin * 10 - 6) / 4);
}

QFont NotchChinState::headingFont()
{
    return NotchMeasure::headingFont();
}
QFont NotchChinState::emojiFont()
{
    return NotchMeasure::emojiFont();
}
QFont NotchChinState::badgeTitleFont()
{
    return NotchMeasure::badgeTitleFont();
}
QFont NotchChinState::badgeSubtitleFont()
{
    return NotchMeasure::badgeSubtitleFont();
}
QFont NotchChinState::offerFont()
{
    return NotchMeasure::offerFont();
}

// The negated test also turns NaN away. A glint of 0.5 gives 0.5 · 1.4 − 0.2 = 0.5, the middle of
// the heading.
std::optional<double> NotchChinState::shineCentre(double glint)
{
    if (!(glint > 0 && glint < 1))
        return std::nullopt;
    return glint * 1.4 - 0.2;
}

} // namespace veltrin
