#pragma once

#include "update/ServerRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pgm::update {

// The install information the program writes for the updater: lines ended
// by CR LF, the offered version number and date, then source and target of
// every file (or the setup program's path). The updater appends "Completed"
// or one "Failed: <why>" line. One name for both checks, so that the next
// start finds it whichever check installed.
QString InstallInfoPath(const QString& tempFolder);
QByteArray FormatInstallInfo(const QString& number, const QString& date, const QStringList& paths);

struct InstallInfoContent
{
    bool Found = false;
    QString Number;
    QString Date;
    bool Completed = false;
    QString Failure; // the updater's reason, without "Failed: "
};
// Reads it back; takes any bytes. A link, a folder or a file too large for
// install information counts as not found.
InstallInfoContent ReadInstallInfo(const QString& path);

// Where one file of an update goes: the program folder, SubDir and
// FileName. Another target folder, a name the release rules refuse
// (ReleaseRules.h), or a way that crosses a link is refused with the reason.
struct TargetPath
{
    QString Path;
    QString Error; // empty when the path is usable
};
TargetPath TargetDirPath(const TServerFile& file, const QString& programFolder,
                         const QString& tempFolder);

// Checks every file of an update before anything is fetched: the release
// rules (ReleaseRules.h) and each target's way as above. Empty when the
// update may go on, else the reason.
QString CheckServerFiles(const QList<TServerFile>& files, const QString& programFolder,
                         const QString& tempFolder);

// The record of the installed version in the system-wide settings.
struct VersionRecord
{
    QString InstallDate;
    QString InstallVersion;
    QString CheckedDate;
    QString CheckedVersion;
};
// "SOFTWARE/<title up to its first '-'>/NetUpdate/pgm_update": one record
// for both checks.
QString VersionRecordKey(const QString& applicationTitle);
// Failures (no write access to the system scope) are ignored.
void StoreVersionRecord(const QString& key, const VersionRecord& record);
// Values missing from the record are given as fallback's.
VersionRecord LoadVersionRecord(const QString& key, const VersionRecord& fallback);

} // namespace pgm::update
