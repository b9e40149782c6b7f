#pragma once

#include "engine/CheckListModel.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pgm::engine {

// The filter list of a first start, all checked, in this order.
QStringList DefaultFilters();
void ApplyDefaultFilters(CheckListModel& filterList);

// Turns a filter entry into a search term: every "*." is removed in one
// left-to-right pass. A term with a dot names whole files; any other term is
// an extension.
QString NormaliseFilter(const QString& entry);

// The mask a term searches a folder with: the term itself when it holds a
// dot, else "*." followed by the term.
QString MaskForTerm(const QString& term);

// The search terms of a run: one per checked filter, in list order.
QStringList BuildRunFilters(const std::vector<CheckListModel::Entry>& filters);
QStringList BuildRunFilters(const CheckListModel& filterList);

} // namespace pgm::engine
