/*
 * Models a pop-up list whose selection belongs to the caller: pick() hands over the id and closes
 * the list, and the check mark moves only once setSelection() is called. The highlight is a
 * separate row number, set by open(), shifted by move() and used by choose().
 */
#include "window/controls/Dropdown.hpp"

#include <algorithm>

namespace veltrin {

Dropdown::Dropdown(QList<Choice> choices, QString selection, Picked picked, QObject* parent)
    : QAbstractListModel(parent)
    , m_choices(std::move(choices))
    , m_selection(std::move(selection))
    , m_picked(std::move(picked))
{
}

int Dropdown::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_choices.size());
}

QVariant Dropdown::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Choice& choice = m_choices.at(index.row());
    switch (role) {
    case IdRole:
        return choice.id;
    case NameRole:
        return choice.name;
    case DetailRole:
        return choice.detail.value_or(QString());
    case DotRole:
        return choice.dot.value_or(QColor(Qt::transparent));
    case HasDotRole:
        return choice.dot.has_value();
    case CheckedRole:
        return choice.id == m_selection;
    default:
        return {};
    }
}

QHash<int, QByteArray> Dropdown::roleNames() const
{
    return {
        { IdRole, "choiceId" },
        { NameRole, "name" },
        { DetailRole, "detail" },
        { DotRole, "dot" },
        { HasDotRole, "hasDot" },
        { CheckedRole, "checked" },
    };
}

void Dropdown::setChoices(const QList<Choice>& choices)
{
    if (choices == m_choices)
        return;
    beginResetModel();
    m_choices = choices;
    endResetModel();
    emit choicesChanged();
    // The shown name and dot also depend on the choices and notify through this signal, so it is
    // emitted although the id is unchanged.
    emit selectionChanged();
    // Keeps the highlight inside a shorter list: row 4 becomes row 1 when two choices remain, and
    // -1 when none do.
    if (m_isOpen)
        highlight(std::min(m_highlighted, int(m_choices.size()) - 1));
}

void Dropdown::setSelection(const QString& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    // One row may lose its check while another gains it, so the whole range is reported.
    if (!m_choices.isEmpty())
        emit dataChanged(index(0), index(int(m_choices.size()) - 1), { CheckedRole });
    emit selectionChanged();
}

// The pointer leads into m_choices and holds only until the list is replaced; open() subtracts the
// list's start from it to get the row.
const Choice* Dropdown::chosen() const
{
    const auto it = std::find_if(
        m_choices.cbegin(), m_choices.cend(), [&](const Choice& choice) { return choice.id == m_selection; });
    return it == m_choices.cend() ? nullptr : &*it;
}

QString Dropdown::shownName() const
{
    if (const Choice* choice = chosen())
        return choice->name;
    return m_choices.isEmpty() ? QString() : m_choices.first().name;
}

bool Dropdown::showsDot() const
{
    const Choice* choice = chosen();
    return choice && choice->dot;
}

QColor Dropdown::shownDot() const
{
    const Choice* choice = chosen();
    return choice && choice->dot ? *choice->dot : QColor(Qt::transparent);
}

bool Dropdown::dotColumn() const
{
    return std::any_of(m_choices.cbegin(), m_choices.cend(), [](const Choice& choice) { return choice.dot; });
}

void Dropdown::highlight(int row)
{
    if (row == m_highlighted)
        return;
    m_highlighted = row;
    emit highlightedChanged();
}

void Dropdown::open()
{
    // Done before the open check, so a repeated open() moves the highlight back to the chosen row.
    const Choice* choice = chosen();
    highlight(choice ? int(choice - m_choices.constData()) : (m_choices.isEmpty() ? -1 : 0));
    if (m_isOpen)
        return;
    m_isOpen = true;
    emit isOpenChanged();
}

void Dropdown::close()
{
    highlight(-1);
    if (!m_isOpen)
        return;
    m_isOpen = false;
    emit isOpenChanged();
}

void Dropdown::pick(int row)
{
    if (row < 0 || row >= m_choices.size())
        return;
    // A copy, since the callback may lead to setChoices(), which replaces the list holding the id.
    const QString id = m_choices.at(row).id;
    if (m_picked)
        m_picked(id);
    close();
}

void Dropdown::move(int by)
{
    if (!m_isOpen || m_choices.isEmpty())
        return;
    // From -1, as when an empty open list has since been filled, a step either way lands on row 0.
    highlight(std::clamp(m_highlighted + by, 0, int(m_choices.size()) - 1));
}

void Dropdown::choose()
{
    // With no row highlighted pick() ignores the -1, and the list stays open.
    if (m_isOpen)
        pick(m_highlighted);
}

} // namespace veltrin
