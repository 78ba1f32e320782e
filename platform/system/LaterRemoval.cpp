#include "platform/system/LaterRemoval.hpp"

#include "platform/core/Log.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"

#include <QDir>
#include <QUuid>

namespace veltrin::platform {

namespace {

const Log& log()
{
    static const Log log(QStringLiteral("files"));
    return log;
}

} // namespace

LaterRemoval::LaterRemoval(QString holding)
    : m_holding(std::move(holding))
    , m_run(QUuid::createUuid().toString(QUuid::Id128))
{
    m_removing.setMaxThreadCount(1);
    m_removing.setObjectName(QStringLiteral("files.removal"));
    const QStringList left
        = QDir(m_holding).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : left)
        removeHeld(m_holding + u'/' + name);
}

LaterRemoval::~LaterRemoval()
{
    m_removing.waitForDone();
}

void LaterRemoval::remove(const QString& path)
{
    // Made only for this user; already there after the first move.
    (void)QDir().mkdir(m_holding, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString held = m_holding + u'/' + m_run + u'-' + QString::number(m_moved.fetch_add(1));
    Files::move(path, held);
    removeHeld(held);
}

void LaterRemoval::removeHeld(const QString& path)
{
    m_removing.start([path] {
        try {
            Files::removeTree(path);
        } catch (const FileError& error) {
            log().error(QStringLiteral("A folder set aside for removal stays: %1").arg(error.description()));
        }
    });
}

} // namespace veltrin::platform
