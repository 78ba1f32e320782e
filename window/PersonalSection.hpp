#pragma once
// The personal-model section at the top of the Settings page: the one
// reader of PersonalModel for the window, feeding a PersonalRow.
//
// Contract
// - shown: a stage is present (someone signed in, and the state is theirs).
// - The row gets the stage, the remote release's report, the failure,
//   isNew = not introduced, and isOn = the pending choice while one runs,
//   else whether the choice is personal.
// - A flip makes the value pending at once, awaits PersonalModel::choose
//   (personal for on, public for off), then drops the pending value, so the
//   switch shows what took effect. retry() awaits PersonalModel::retry();
//   the link sets PersonalModel::showing.
// - canSwitch: false while switching or while the speech model is not
//   ready; else true when routing would pick the ready personal release for
//   the picked languages (speech), or when the personal model is the choice.
// - Follows every change of the personal model, of the speech model
//   (speechChanged()) and of the picked languages.
// Main thread; everything referenced outlives the section, which the
// window's owner makes beside the window and keeps while it shows.

#include "personal/AudioChoice.hpp"
#include "window/PersonalRow.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace veltrin {

class Catalog;
class PersonalModel;

namespace platform {
class ContinuousClock;
class Defaults;
}

class PersonalSection final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(veltrin::PersonalRow* row READ row CONSTANT)

public:
    struct World {
        PersonalModel& personal;
        std::function<bool()> speechReady; // the speech holder's state is ready
        const Catalog& catalog;
        platform::Defaults& defaults;
        platform::ContinuousClock& clock;
    };

    explicit PersonalSection(World world, QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] PersonalRow* row() { return &m_row; }
    [[nodiscard]] const std::optional<bool>& pending() const { return m_pending; }

    // The speech holder changed.
    void speechChanged() { update(); }

    // The rule behind canSwitch; `routes` is whether routing picks the ready
    // release (false when none is ready).
    [[nodiscard]] static bool canSwitch(bool switching, bool speechReady, bool routes, AudioChoice choice);

Q_SIGNALS:
    void shownChanged();

private:
    void update();
    void flip(bool on);
    [[nodiscard]] bool routesToReady() const;

    World m_world;
    PersonalRow m_row;
    std::optional<bool> m_pending;
    bool m_shown = false;
};

} // namespace veltrin
