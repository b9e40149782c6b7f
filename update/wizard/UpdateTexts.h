#pragma once

#include "update/UpdateProblem.h"

#include <QString>
#include <QVariantList>

namespace pgm::update {

// What the window says for each problem of an update, in the program's
// language: the cause in a sentence, never the technical detail (that goes
// to nu.log). The arguments are those UpdateProblem lists; a missing one
// reads as empty.
QString UpdateProblemText(UpdateProblem problem, const QVariantList& args);

} // namespace pgm::update
