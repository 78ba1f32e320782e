/*
 * Ties the dropdown of one capture input to its stored setting. A pick only writes the setting;
 * the selection moves in the handler of Defaults::changed, so picks here and changes made
 * elsewhere take one path.
 */
#include "window/controls/DeviceRow.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin {

// m_dropdown has to stay declared after the other members: its initialiser calls choices() and
// stored(), which read them.
DeviceRow::DeviceRow(Input input, Devices& devices, platform::Defaults& defaults, QObject* parent)
    : QObject(parent)
    , m_input(std::move(input))
    , m_devices(devices)
    , m_defaults(defaults)
    , m_dropdown(choices(), stored(), [this](const QString& id) { m_defaults.store(m_input.id(), id); })
{
    const auto relist = [this] { m_dropdown.setChoices(choices()); };
    connect(&m_devices, m_input == Input::camera ? &Devices::cameraChanged : &Devices::microphoneChanged, this, relist);
    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == m_input.id())
            m_dropdown.setSelection(stored());
    });
}

QString DeviceRow::icon() const
{
    return m_input == Input::camera ? QStringLiteral("video") : QStringLiteral("mic");
}

QString DeviceRow::title() const
{
    return m_input == Input::camera ? QStringLiteral("Camera") : QStringLiteral("Microphone");
}

QString DeviceRow::stored() const
{
    return m_defaults.string(m_input.id()).value_or(Input::automatic);
}

QList<Choice> DeviceRow::choices() const
{
    // Auto has to come first, because the dropdown falls back to the first choice's name when the
    // stored id matches none.
    QList<Choice> choices { { Input::automatic, QStringLiteral("Auto"), std::nullopt, std::nullopt } };
    for (const Device& device : m_devices.list(m_input))
        choices.append({ device.id, device.name, std::nullopt, std::nullopt });
    return choices;
}

} // namespace veltrin
