/*
 * Keeps the state the welcome step's QML binds to and turns an inviter's record into a name and
 * picture address fit to show. The setters return early on an unchanged value, so a signal means
 * something changed. Changes of `shown` and of reduce motion both lead to `resweep`, which hands a
 * keyed task a coroutine that raises `m_shines` after each delay until it is stopped.
 */
#include "onboarding/welcome/WelcomeContent.hpp"

#include "onboarding/welcome/WelcomeMotion.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/text/Words.hpp"
#include "ui/BrandMark.hpp"

#include <QRectF>
#include <QRegularExpression>

namespace veltrin {

namespace {

std::chrono::nanoseconds seconds(double s)
{
    // 1.2 s becomes 1,200,000,000 ns. Rounding keeps a product that lands just below a whole
    // number from losing a nanosecond.
    return std::chrono::nanoseconds(std::llround(s * 1e9));
}

} // namespace

WelcomeContent::WelcomeContent(QObject* parent)
    : QObject(parent)
{
}

WelcomeContent::~WelcomeContent() = default;

std::optional<WelcomeContent::Invitation> WelcomeContent::invitation(
    const std::optional<Components::Schemas::Inviter>& inviter)
{
    if (!inviter)
        return std::nullopt;
    Invitation result;
    result.name = inviter->name.value_or(QString()).trimmed();
    if (result.name.isEmpty())
        result.name = QStringLiteral("A friend");
    if (inviter->imageUrl) {
        // Strict parsing makes a malformed address invalid instead of repairing it. A refused
        // address costs the picture alone; the name stays.
        const QUrl url(*inviter->imageUrl, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty())
            result.imageUrl = url;
    }
    return result;
}

QString WelcomeContent::initials(const QString& name)
{
    QString result;
    int words = 0;
    for (const QString& word : name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // The count is compared before it is raised, so the third word finds 2 and ends the loop:
        // "Ada Byron King" gives "AB".
        if (words++ == 2)
            break;
        result += platform::text::firstGraphemes(word, 1);
    }
    return result;
}

QVariantList WelcomeContent::strokes()
{
    QVariantList result;
    for (const BrandMark::Stroke& stroke : BrandMark::strokes)
        result.append(QRectF(stroke.x - stroke.width / 2, stroke.y - stroke.height / 2, stroke.width, stroke.height));
    return result;
}

void WelcomeContent::setInvitation(const std::optional<Invitation>& invitation)
{
    if (m_invitation == invitation)
        return;
    m_invitation = invitation;
    Q_EMIT invitationChanged();
}

QUrl WelcomeContent::imageUrl() const
{
    return m_invitation && m_invitation->imageUrl ? *m_invitation->imageUrl : QUrl();
}

void WelcomeContent::setFailure(const QString& failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    Q_EMIT failureChanged();
}

void WelcomeContent::setLink(const QString& link)
{
    if (m_link == link)
        return;
    m_link = link;
    // A new link has not been copied yet. The flag is cleared before the signal because `copied`
    // has no signal of its own and is read again on `linkChanged`.
    m_copied = false;
    Q_EMIT linkChanged();
}

void WelcomeContent::setCopied()
{
    if (m_copied || m_link.isEmpty())
        return;
    m_copied = true;
    Q_EMIT linkChanged();
}

void WelcomeContent::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    resweep();
}

void WelcomeContent::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    Q_EMIT reduceMotionChanged();
    resweep();
}

void WelcomeContent::resweep()
{
    // The key is the combined condition, so turning `shown` on under reduce motion leaves it
    // false.
    m_sweeps.run(QVariant(m_shown && !m_reduceMotion), [this](std::stop_token token) { return sweep(token); });
}

QCoro::Task<> WelcomeContent::sweep(std::stop_token token)
{
    // The coroutine is also handed over when the condition is false; it then ends at once and the
    // count keeps its value.
    if (!m_shown || m_reduceMotion)
        co_return;
    try {
        co_await platform::ContinuousClock::shared().sleep(seconds(WelcomeMotion::firstSweep), token);
        while (!token.stop_requested()) {
            ++m_shines;
            Q_EMIT shinesChanged();
            co_await platform::ContinuousClock::shared().sleep(seconds(WelcomeMotion::sweepInterval), token);
        }
    } catch (const platform::CancellationError&) {
    }
}

} // namespace veltrin
