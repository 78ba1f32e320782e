#pragma once
// The named interface colours whose value differs between the light and
// the dark appearance. Every member but `page` and `label` is a grey of level
// `white` in light (1 − white in dark) at the member's alpha; `page` is the
// named text-background colour and `label` the named label colour, for text
// on these surfaces. For views, a Surface object carries the ten colours for
// the appearance it follows and re-resolves them when that changes. Main
// thread only.

#include "platform/ui/FollowedAppearance.hpp"
#include <QColor>

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class Surface : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QColor page READ page NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor control READ control NOTIFY changed)
    Q_PROPERTY(QColor tile READ tile NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)
    Q_PROPERTY(QColor rim READ rim NOTIFY changed)
    Q_PROPERTY(QColor selection READ selection NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    Q_PROPERTY(QColor edge READ edge NOTIFY changed)
    Q_PROPERTY(QColor label READ label NOTIFY changed)
public:
    enum class Name { page, fill, control, tile, track, rim, selection, hover, edge, label };

    // As QML makes it: following its engine's appearance.
    explicit Surface(QObject* parent = nullptr);
    explicit Surface(platform::Appearance& appearance, QObject* parent = nullptr);

    // The colour of `name` in the light or the dark appearance.
    [[nodiscard]] static QColor color(Name name, bool dark);
    // The grey of level `white` at alpha `light`, or of 1 − white at `darkAlpha`.
    [[nodiscard]] static QColor dynamic(double white, double light, double darkAlpha, bool dark);

    [[nodiscard]] QColor page() const { return color(Name::page, dark()); }
    [[nodiscard]] QColor fill() const { return color(Name::fill, dark()); }
    [[nodiscard]] QColor control() const { return color(Name::control, dark()); }
    [[nodiscard]] QColor tile() const { return color(Name::tile, dark()); }
    [[nodiscard]] QColor track() const { return color(Name::track, dark()); }
    [[nodiscard]] QColor rim() const { return color(Name::rim, dark()); }
    [[nodiscard]] QColor selection() const { return color(Name::selection, dark()); }
    [[nodiscard]] QColor hover() const { return color(Name::hover, dark()); }
    [[nodiscard]] QColor edge() const { return color(Name::edge, dark()); }
    [[nodiscard]] QColor label() const { return color(Name::label, dark()); }

    void classBegin() override { m_appearance.begin(); }
    void componentComplete() override { }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool dark() const { return m_appearance.isDark(); }

    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
