#pragma once

#include <QString>

namespace pgm::update {

// The newest versions this account has ever had installed and has ever
// accepted, kept in the data folder ("pgm-update.ini"): a signed older
// release replayed later is never offered again, even when ver.ini was put
// back by hand or a release left it out. Both checks keep this one record.
struct VersionFloor
{
    QString Installed; // empty: none recorded
    QString Accepted;
};

inline const QString VersionFloorFileName = QStringLiteral("pgm-update.ini");

// Reads the record; a missing, unreadable, oversized or foreign file (a link,
// a FIFO) reads as empty. Lines "Installed=" and "Accepted="; others are
// ignored.
VersionFloor ReadVersionFloor(const QString& file);

// Raises the record to `installed` and `accepted` where they are newer (an
// empty one changes nothing) and writes it as every data file is written.
// An unchanged record is not written. False when it could not be written.
bool RaiseVersionFloor(const QString& file, const QString& installed, const QString& accepted);

// Whether `offered` may be installed over the record: newer than every
// version installed, and not older than one accepted (a failed install of
// the accepted one may be tried again).
bool AboveVersionFloor(const VersionFloor& floor, const QString& offered);

} // namespace pgm::update
