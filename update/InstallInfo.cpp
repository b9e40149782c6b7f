/*
 * Writes and reads the install information file the updater works from, resolves where each server
 * file goes inside the program folder, and keeps a version record in system-wide INI settings.
 * CheckServerFiles runs the release rules over the whole list, then TargetDirPath on each file.
 * TargetDirPath applies the per-file rule, joins folder, subfolder and name, and walks the result
 * with CheckWay. The install information is written as CR LF lines: number, date, then one path
 * per file. ReadInstallInfo takes number and date from the first two lines and looks for Completed
 * and Failed lines after them.
 */
#include "update/InstallInfo.h"

#include "platform/RegularFile.h"
#include "update/ReleaseRules.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace pgm::update {

namespace {

// Install information holds a few paths per file; more is not ours.
constexpr qint64 MaxInstallInfoBytes = 16 * 1024 * 1024;

const QString CompletedLine = QStringLiteral("Completed");
const QString FailedPrefix = QStringLiteral("Failed: ");

// The folders between root and the file must be folders or missing, never
// links: the updater would otherwise write where a link points.
QString CheckWay(const QString& root, const QString& relative)
{
    // Walks one component at a time with lstat, which reports a link itself rather than what it
    // points to; the root itself is not checked. For root /p/ and relative bin/x, /p/bin must be a
    // real folder, and /p/bin/x must be neither a link nor a folder.
    QString path = root;
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        // A slash is added only when the path does not already end in one, so a root with a
        // trailing slash gives no doubled separator. SkipEmptyParts drops the empty parts that
        // doubled slashes in relative would leave.
        path += (path.endsWith(u'/') ? QString() : QStringLiteral("/")) + parts[i];
        struct stat info
        {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return {}; // missing from here on: made as folders
        const bool last = i == parts.size() - 1;
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("the way to the target crosses the link ") + path;
        if (!last && !S_ISDIR(info.st_mode))
            return path + QStringLiteral(" is not a folder");
        if (last && S_ISDIR(info.st_mode))
            return QStringLiteral("the target ") + path + QStringLiteral(" is a folder");
    }
    return {};
}

} // namespace

QString InstallInfoPath(const QString& tempFolder)
{
    // No separator is added here, so tempFolder must already end in one.
    return tempFolder + QStringLiteral("pgm_update.nui");
}

QByteArray FormatInstallInfo(const QString& number, const QString& date, const QStringList& paths)
{
    // The paths as the file system's own bytes, which the updater uses as
    // they are.
    QByteArray bytes = number.toUtf8() + "\r\n" + date.toUtf8() + "\r\n";
    for (const QString& path : paths)
        bytes += QFile::encodeName(path) + "\r\n";
    return bytes;
}

InstallInfoContent ReadInstallInfo(const QString& path)
{
    InstallInfoContent content;
    // Only a regular file of ours at the name is install information: not
    // a link planted there, nor a FIFO that would hold the program.
    const platform::RegularFileRead read =
        platform::ReadRegularFile(path, {.maxBytes = MaxInstallInfoBytes});
    if (!read.Ok())
        return content;
    const QByteArray& bytes = read.bytes;
    // Found means a regular file was read, even one that is empty or holds no status lines.
    content.Found = true;
    // CR LF as written; a lone CR or LF ends a line too.
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    // value() gives an empty string where the file has fewer lines.
    content.Number = lines.value(0);
    content.Date = lines.value(1);
    // Scans the lines after number and date. An exact Completed line sets Completed, and the first
    // Failed line gives Failure, with later ones ignored. Path lines, and the empty piece after
    // the final line break, match neither. For the lines N, D, a path, "Failed: disk",
    // "Completed", both Completed and Failure "disk" are set.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i] == CompletedLine)
            content.Completed = true;
        else if (lines[i].startsWith(FailedPrefix) && content.Failure.isEmpty())
            content.Failure = lines[i].mid(FailedPrefix.size());
    }
    return content;
}

TargetPath TargetDirPath(const TServerFile& file, const QString& programFolder,
                         const QString& tempFolder)
{
    Q_UNUSED(tempFolder)
    TargetPath target;
    // Checks run in order: the per-file release rule, a non-empty program folder, then the way on
    // disk. Only the first failure is returned, with Path left empty.
    if (const QString refused = RefusedReleaseFile(file); !refused.isEmpty()) {
        target.Error = refused;
        return target;
    }
    if (programFolder.isEmpty()) {
        target.Error = QStringLiteral("no target folder for ") + file.FileName;
        return target;
    }
    QString folder = programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QString relative = file.SubDir;
    if (!relative.isEmpty() && !relative.endsWith(u'/'))
        relative += u'/';
    // For folder /opt/app, SubDir lib and FileName a.so, relative becomes lib/a.so and Path
    // /opt/app/lib/a.so; an empty SubDir puts the file straight into the folder.
    relative += file.FileName;
    if (const QString error = CheckWay(folder, relative); !error.isEmpty()) {
        target.Error = QStringLiteral("%1: %2").arg(file.FileName, error);
        return target;
    }
    target.Path = folder + relative;
    return target;
}

QString CheckServerFiles(const QList<TServerFile>& files, const QString& programFolder,
                         const QString& tempFolder)
{
    TnuServer record;
    record.ServerFiles = files;
    // The list-wide rules run first, on a record holding only these files, and then each file's
    // own path checks run. The first error wins, and an empty result means every file passed.
    if (const QString refused = RefusedReleaseFiles(record); !refused.isEmpty())
        return refused;
    for (const TServerFile& file : files) {
        const TargetPath target = TargetDirPath(file, programFolder, tempFolder);
        if (!target.Error.isEmpty())
            return target.Error;
    }
    return {};
}

QString VersionRecordKey(const QString& applicationTitle)
{
    // Takes the text before the first hyphen, trimmed: "Tool - Setup" gives
    // SOFTWARE/Tool/NetUpdate/pgm_update, and a title without a hyphen is used whole.
    const QString title = applicationTitle.section(u'-', 0, 0).trimmed();
    return QStringLiteral("SOFTWARE/%1/NetUpdate/pgm_update").arg(title);
}

void StoreVersionRecord(const QString& key, const VersionRecord& record)
{
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Valdrion"),
                       QStringLiteral("Purgomat"));
    // Without write access nothing is stored, and the caller is not told.
    if (!settings.isWritable())
        return;
    settings.beginGroup(key);
    settings.setValue(QStringLiteral("InstallDate"), record.InstallDate);
    settings.setValue(QStringLiteral("InstallVersion"), record.InstallVersion);
    settings.setValue(QStringLiteral("CheckedDate"), record.CheckedDate);
    settings.setValue(QStringLiteral("CheckedVersion"), record.CheckedVersion);
    settings.endGroup();
    // sync writes the values to disk now, not only when settings goes out of scope.
    settings.sync();
}

VersionRecord LoadVersionRecord(const QString& key, const VersionRecord& fallback)
{
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Valdrion"),
                       QStringLiteral("Purgomat"));
    settings.beginGroup(key);
    VersionRecord record;
    // Each field falls back on its own, so a stored record with only some keys mixes stored values
    // with fallback ones.
    record.InstallDate =
        settings.value(QStringLiteral("InstallDate"), fallback.InstallDate).toString();
    record.InstallVersion =
        settings.value(QStringLiteral("InstallVersion"), fallback.InstallVersion).toString();
    record.CheckedDate =
        settings.value(QStringLiteral("CheckedDate"), fallback.CheckedDate).toString();
    record.CheckedVersion =
        settings.value(QStringLiteral("CheckedVersion"), fallback.CheckedVersion).toString();
    return record;
}

} // namespace pgm::update
