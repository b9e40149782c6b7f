/*
 * Keeps an ordered vector of text and check-mark entries and offers it to Qt views as a flat list
 * model. The index-based methods check the index first and throw on a bad one, while the model
 * overrides answer an out-of-range row with an empty value or false. Every change goes through the
 * matching begin/end call or dataChanged, so attached views stay in step. Only a check toggle that
 * arrives through setData also emits CheckStateEdited.
 */
#include "engine/CheckListModel.h"

#include "platform/Result.h"

#include <stdexcept>

namespace pgm::engine {

CheckListModel::CheckListModel(QObject* parent) : QAbstractListModel(parent) {}

void CheckListModel::CheckIndex(int index) const
{
    // Valid indices run from 0 to Count()-1; anything else throws platform::ListIndexError before
    // entries_ is touched.
    if (index < 0 || index >= Count())
        throw platform::ListIndexError(index);
}

const QString& CheckListModel::Text(int index) const
{
    CheckIndex(index);
    return entries_[static_cast<std::size_t>(index)].text;
}

bool CheckListModel::Checked(int index) const
{
    CheckIndex(index);
    return entries_[static_cast<std::size_t>(index)].checked;
}

void CheckListModel::SetChecked(int index, bool checked)
{
    CheckIndex(index);
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    // An unchanged mark returns early, so views get no dataChanged for it.
    if (entry.checked == checked)
        return;
    entry.checked = checked;
    const QModelIndex changed = createIndex(index, 0);
    Q_EMIT dataChanged(changed, changed, {Qt::CheckStateRole});
}

int CheckListModel::Append(const QString& text, bool checked)
{
    // The new row is the old count, e.g. 3 for a list of three, announced before the push and
    // closed after it.
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    entries_.push_back(Entry{text, checked});
    endInsertRows();
    return row;
}

void CheckListModel::Delete(int index)
{
    CheckIndex(index);
    beginRemoveRows(QModelIndex(), index, index);
    entries_.erase(entries_.begin() + index);
    endRemoveRows();
}

void CheckListModel::SetEntries(std::vector<Entry> entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

bool CheckListModel::AnyChecked() const
{
    for (const Entry& entry : entries_)
        if (entry.checked)
            return true;
    return false;
}

int CheckListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent would mean a child level, which a flat list does not have.
    return parent.isValid() ? 0 : Count();
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return entry.text;
    case Qt::ToolTipRole:
        return PlainToolTip(entry.text);
    case Qt::CheckStateRole:
        return entry.checked ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= Count() || role != Qt::CheckStateRole)
        return false;
    // Only Qt::Checked counts as checked; Qt::PartiallyChecked or any other number unchecks.
    const bool checked = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
    // Setting the mark the entry already has succeeds without a signal, so a repeated click on the
    // same state is not reported as an edit.
    if (Checked(index.row()) == checked)
        return true;
    // SetChecked emits dataChanged first, so listeners of CheckStateEdited already see the new
    // state.
    SetChecked(index.row(), checked);
    Q_EMIT CheckStateEdited(index.row());
    return true;
}

QString CheckListModel::PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text; // no tool tip at all
    // The leading tag makes it rich text whatever the name holds; the name
    // is escaped, its blanks kept, and a line break shown as one.
    QString escaped = text.toHtmlEscaped();
    // Windows line ends are folded before lone carriage returns; in the other order "\r\n" would
    // become two line breaks.
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    escaped.replace(u'\r', u'\n');
    return QStringLiteral("<qt><p style=\"white-space:pre\">") + escaped +
           QStringLiteral("</p></qt>");
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // There is no ItemIsEditable: a view cannot edit the text, only the check mark through
    // setData.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemNeverHasChildren;
}

} // namespace pgm::engine
