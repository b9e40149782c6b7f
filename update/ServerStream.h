#pragma once

#include "update/ServerRecord.h"

#include <QByteArray>
#include <QByteArrayView>

namespace pgm::update {

// Reads an update information file, one TnuServer record in the binary
// component stream format, into record. Takes any bytes. Reading stops
// silently at a missing signature, an unknown property, a value of the wrong
// type or the end of the data; what was read keeps its new value, every
// other field its previous one. True only when the whole object was read.
bool ReadServerStream(QByteArrayView data, TnuServer& record);

// The stream of record: every field, in declaration order, that
// ReadServerStream reads back into an equal record.
QByteArray WriteServerStream(const TnuServer& record);

} // namespace pgm::update
