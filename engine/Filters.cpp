/*
 * Turns the user's filter list into the search terms a run uses, and each term into the mask a
 * folder is searched with; a first start fills the list with DefaultFilters, all checked.
 */
#include "engine/Filters.h"

#include "engine/CheckListModel.h"

namespace pgm::engine {

QStringList DefaultFilters()
{
    return {QStringLiteral("thumbs.db"), QStringLiteral(".DS_Store"), QStringLiteral("*.tmp")};
}

void ApplyDefaultFilters(CheckListModel& filterList)
{
    std::vector<CheckListModel::Entry> entries;
    for (const QString& text : DefaultFilters())
        entries.push_back({text, true});
    filterList.SetEntries(std::move(entries));
}

QString NormaliseFilter(const QString& entry)
{
    QString term = entry;
    // Example: "*.tmp" becomes "tmp", and MaskForTerm turns that back into "*.tmp"; "*.*" becomes
    // "*", whose mask is "*.*" again.
    term.replace(QStringLiteral("*."), QString());
    return term;
}

QString MaskForTerm(const QString& term)
{
    return term.contains(u'.') ? term : QStringLiteral("*.") + term;
}

QStringList BuildRunFilters(const std::vector<CheckListModel::Entry>& filters)
{
    QStringList terms;
    for (const CheckListModel::Entry& entry : filters)
        if (entry.checked)
            terms.append(NormaliseFilter(entry.text));
    return terms;
}

QStringList BuildRunFilters(const CheckListModel& filterList)
{
    return BuildRunFilters(filterList.Entries());
}

} // namespace pgm::engine
