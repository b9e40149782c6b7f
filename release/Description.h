#pragma once

#include "update/ServerRecord.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace pgm::release {

// What a description of an update turned into. Line is 1-based; 0 means the
// description as a whole (a value that is missing).
struct DescriptionProblem
{
    int Line = 0;
    QString Text;
};

struct Description
{
    update::TnuServer Record;
    QList<DescriptionProblem> Warnings; // written out, never stop the tool
    bool Ok = false;
    DescriptionProblem Error; // why not, when !Ok
};

// Reads the readable description of an update (the format DescriptionFormat
// gives) into the record of the update information file. filesFolder is
// where "FileSize=auto" looks up the real files. Takes any bytes; the first
// fault ends the reading with its line.
Description ParseDescription(QByteArrayView text, const QString& filesFolder);

// The format in words, for the tool's help.
QString DescriptionFormat();

// The stored form of a password: each UTF-16 unit combined with 0x17 by
// exclusive or, the form the program undoes before a transfer.
QString ScrambleText(const QString& plain);

} // namespace pgm::release
