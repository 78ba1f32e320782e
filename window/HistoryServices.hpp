#pragma once
// What the history page needs beyond the main window's state, made once by
// the composition root and handed to every history page it shows: the menu
// tracking, the announcer and the clipboard the rows use, the clocks, the
// appearance, the signed-in person's name and the locale of labels and
// numbers. Holds references only; everything must outlive it. Main thread.

#include "insights/Announcer.hpp"
#include "insights/MenuTracking.hpp"
#include "insights/TimelineRowModel.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace veltrin {

namespace platform {
class Appearance;
class ContinuousClock;
class WallClock;
}

class HistoryServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(veltrin::MenuTracking* menus READ menus CONSTANT)
public:
    struct World {
        MenuTracking& menus;
        Announcer& announcer;
        TimelineRowModel::Pasteboard pasteboard; // plain text only
        platform::ContinuousClock& clock; // the rows' copied confirmation
        const platform::WallClock& wallClock; // the groups' and the greeting's present
        platform::Appearance& appearance;
        std::function<std::optional<QString>()> name; // none while nobody is signed in
        QString locale; // an ICU locale name; empty: the application's
    };

    explicit HistoryServices(World world, QObject* parent = nullptr)
        : QObject(parent)
        , m_world(std::move(world))
    {
    }

    [[nodiscard]] const World& world() const { return m_world; }
    [[nodiscard]] MenuTracking* menus() const { return &m_world.menus; }

Q_SIGNALS:
    // The signed-in person changed: the greeting reads the name again.
    void nameChanged();

private:
    World m_world;
};

} // namespace veltrin
