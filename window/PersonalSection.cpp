/*
 * Keeps the personal-model row in step with the model and carries the row's actions back to it.
 * Every watched signal, and a change of the spoken-language setting, leads to one update that
 * reads everything again and pushes it into the row, whose setters drop what is unchanged. While a
 * switch made by the user is being carried out, the pending value stands in for the model's own
 * choice.
 */
#include "window/PersonalSection.hpp"

#include "core/SpokenLanguage.hpp"
#include "models/Model.hpp"
#include "personal/PersonalModel.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"

#include <QPointer>

namespace veltrin {

PersonalSection::PersonalSection(World world, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
    , m_row(m_world.clock)
{
    PersonalModel& personal = m_world.personal;
    for (auto signal : { &PersonalModel::stageChanged, &PersonalModel::remoteChanged, &PersonalModel::readyChanged,
             &PersonalModel::choiceChanged, &PersonalModel::switchingChanged, &PersonalModel::failureChanged,
             &PersonalModel::introducedChanged })
        connect(&personal, signal, this, &PersonalSection::update);
    connect(&m_world.defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == SpokenLanguage::key())
            update();
    });
    connect(&m_row, &PersonalRow::switched, this, &PersonalSection::flip);
    connect(&m_row, &PersonalRow::retry, this, [this] {
        platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> {
            if (self)
                co_await self->m_world.personal.retry();
        });
    });
    connect(&m_row, &PersonalRow::introduce, this, [this] { m_world.personal.setShowing(true); });
    update();
}

bool PersonalSection::canSwitch(bool switching, bool speechReady, bool routes, AudioChoice choice)
{
    if (switching || !speechReady)
        return false;
    // A personal choice can still be turned off when the chosen languages no longer lead to the
    // ready model; turning it on needs that route.
    return routes || choice == AudioChoice::personal;
}

bool PersonalSection::routesToReady() const
{
    const Model* ready = m_world.personal.ready();
    if (!ready)
        return false;
    QStringList codes;
    for (const SpokenLanguage& language :
        SpokenLanguage::chosen(m_world.catalog, m_world.defaults.string(SpokenLanguage::key())))
        codes.append(language.code());
    return Model::chooses(m_world.catalog, ready->entry(), codes, ModelKind::speech);
}

void PersonalSection::update()
{
    const PersonalModel& personal = m_world.personal;
    const auto stage = personal.stage();
    m_row.setStage(stage);
    const auto remote = personal.remote();
    m_row.setReport(remote ? remote->report : std::nullopt);
    m_row.setFailure(personal.failure());
    m_row.setNew(!personal.introduced());
    // The pending value wins, so updates arriving during a switch do not throw the toggle back.
    m_row.setOn(m_pending.value_or(personal.choice() == AudioChoice::personal));
    m_row.setCanSwitch(canSwitch(personal.switching(), m_world.speechReady(), routesToReady(), personal.choice()));
    // Only gaining or losing a stage is announced, after the row has its new values; moving
    // between stages is not.
    if (stage.has_value() != m_shown) {
        m_shown = stage.has_value();
        Q_EMIT shownChanged();
    }
}

void PersonalSection::flip(bool on)
{
    // Set before the update so the toggle moves at once, ahead of the model's answer.
    m_pending = on;
    update();
    platform::spawn([self = QPointer(this), on](std::stop_token) -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->m_world.personal.choose(on ? AudioChoice::personal : AudioChoice::_public);
        // The section may have been destroyed during the wait, so the pointer is tested again.
        if (!self)
            co_return;
        // Cleared before updating, so the row settles on the choice the model now reports, even if
        // that differs from the request.
        self->m_pending.reset();
        self->update();
    });
}

} // namespace veltrin
