#pragma once
// What the sign-in button shows for the light or dark appearance it follows
// (`dark`) and its one input, whether a sign-in is under way (`signingIn`).
// The view only lays these out. Main thread only.
//
// Both labels are always laid over each other so the button keeps the width
// of the wider one; `idleOpacity` and `signingInOpacity` say which one shows,
// and `accessibleLabel` is the one assistive technologies read.

#include "platform/ui/FollowedAppearance.hpp"
#include <QColor>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class GoogleSignInButtonTheme : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(bool signingIn READ isSigningIn WRITE setSigningIn NOTIFY signingInChanged)
    Q_PROPERTY(QColor fill READ fill NOTIFY darkChanged)
    Q_PROPERTY(QColor border READ border NOTIFY darkChanged)
    Q_PROPERTY(QColor text READ text NOTIFY darkChanged)
    Q_PROPERTY(QString idleLabel READ idleLabel CONSTANT)
    Q_PROPERTY(QString signingInLabel READ signingInLabel CONSTANT)
    Q_PROPERTY(double idleOpacity READ idleOpacity NOTIFY signingInChanged)
    Q_PROPERTY(double signingInOpacity READ signingInOpacity NOTIFY signingInChanged)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY signingInChanged)
public:
    // Follows the appearance of the engine that makes it.
    explicit GoogleSignInButtonTheme(QObject* parent = nullptr);

    [[nodiscard]] bool isDark() const { return m_appearance.isDark(); }
    [[nodiscard]] bool isSigningIn() const { return m_signingIn; }
    void setSigningIn(bool signingIn);

    [[nodiscard]] QColor fill() const;
    [[nodiscard]] QColor border() const;
    [[nodiscard]] QColor text() const;
    [[nodiscard]] static QString idleLabel();
    [[nodiscard]] static QString signingInLabel();
    [[nodiscard]] double idleOpacity() const { return m_signingIn ? 0.0 : 1.0; }
    [[nodiscard]] double signingInOpacity() const { return m_signingIn ? 1.0 : 0.0; }
    [[nodiscard]] QString accessibleLabel() const { return m_signingIn ? signingInLabel() : idleLabel(); }

    // Points; the QML lays the button out by the same figures.
    static constexpr double height = 36;
    static constexpr double padding = 12;
    static constexpr double spacing = 10;
    static constexpr double logoSize = 20;

    void classBegin() override { m_appearance.begin(); }
    void componentComplete() override { }

signals:
    void darkChanged();
    void signingInChanged();

private:
    platform::FollowedAppearance m_appearance;
    bool m_signingIn = false;
};

} // namespace veltrin
