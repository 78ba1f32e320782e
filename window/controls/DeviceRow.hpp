#pragma once
// The settings row that picks the device of one capture input: the input's
// symbol and title, its subtitle, and a dropdown of "Auto" (the automatic
// choice, stored as "") and the input's present devices, bound to the
// setting under the input's id ("microphone", "camera").
//
// - The list follows Devices: plugging or unplugging rebuilds the choices.
// - The selection follows the setting, changed here or elsewhere; a stored
//   device that is not listed shows "Auto" and stays stored until a pick.
// - A pick stores the device's id ("" for Auto).
// Main thread; Devices and the defaults outlive the row.

#include "dictation/Devices.hpp"
#include "window/controls/Dropdown.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

namespace platform {
class Defaults;
}

class DeviceRow final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeviceRowModel)
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(veltrin::Dropdown* dropdown READ dropdown CONSTANT)

public:
    DeviceRow(Input input, Devices& devices, platform::Defaults& defaults, QObject* parent = nullptr);

    [[nodiscard]] QString icon() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const { return m_input.subtitle; }
    [[nodiscard]] Dropdown* dropdown() { return &m_dropdown; }
    [[nodiscard]] const Input& input() const { return m_input; }

private:
    [[nodiscard]] QList<Choice> choices() const;
    [[nodiscard]] QString stored() const;

    Input m_input;
    Devices& m_devices;
    platform::Defaults& m_defaults;
    Dropdown m_dropdown;
};

} // namespace veltrin
