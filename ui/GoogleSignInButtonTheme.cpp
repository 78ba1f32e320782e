/*
 * Chooses the sign-in button's colours from the followed appearance and supplies its two label
 * texts.
 */
#include "ui/GoogleSignInButtonTheme.hpp"

namespace veltrin {

// One signal covers the colours as well, since their properties all notify through darkChanged.
GoogleSignInButtonTheme::GoogleSignInButtonTheme(QObject* parent)
    : QObject(parent)
    , m_appearance(*this, nullptr, [this] { emit darkChanged(); })
{
}

void GoogleSignInButtonTheme::setSigningIn(bool signingIn)
{
    // Setting the same value again emits nothing, so bindings are not evaluated needlessly.
    if (m_signingIn == signingIn)
        return;
    m_signingIn = signingIn;
    emit signingInChanged();
}

QColor GoogleSignInButtonTheme::fill() const
{
    return QColor::fromRgb(isDark() ? 0x131314 : 0xFFFFFF);
}

QColor GoogleSignInButtonTheme::border() const
{
    return QColor::fromRgb(isDark() ? 0x8E918F : 0x747775);
}

QColor GoogleSignInButtonTheme::text() const
{
    return QColor::fromRgb(isDark() ? 0xE3E3E3 : 0x1F1F1F);
}

QString GoogleSignInButtonTheme::idleLabel()
{
    return QStringLiteral("Continue with Google");
}

QString GoogleSignInButtonTheme::signingInLabel()
{
    return QStringLiteral("Opening Google\u2026");
}

} // namespace veltrin
