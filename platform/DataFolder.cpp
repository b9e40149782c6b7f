/*
 * Decides whether a data folder may be used, and turns the verdict into German text for the user.
 * InspectDataFolder stats the path with its trailing slashes removed. It passes the mode, owner
 * and group to JudgeDataFolder along with the effective uid, the user's primary group from the
 * account database, and SystemGroupMembers as the member lookup. PrepareDataFolder creates a
 * missing folder and then inspects it again. CheckDataFolder and EnsureDataFolder wrap these two
 * into a Result whose failure text comes from DataFolderText. Every reentrant account lookup goes
 * through WithBuffer, which grows its scratch space on ERANGE.
 */
#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// Buffers for the reentrant account functions: they say ERANGE when the
// entry does not fit, and a group of a large site can be big.
template <typename Lookup> int WithBuffer(Lookup lookup)
{
    // The buffer starts at 4096 bytes and is quadrupled on each ERANGE: 4096, 16384, 65536 and so
    // on up to 16 MiB (1 << 24). An ERANGE at that size is handed back to the caller unchanged, so
    // the loop always ends.
    std::vector<char> buffer(4096);
    for (;;) {
        const int rc = lookup(buffer);
        if (rc != ERANGE || buffer.size() >= (std::size_t{1} << 24))
            return rc;
        buffer.resize(buffer.size() * 4);
    }
}

// Gives nothing when the lookup fails or no account has the name; SystemGroupMembers turns that
// case into uid -1.
std::optional<uid_t> UidOf(const char* name)
{
    passwd entry = {};
    passwd* found = nullptr;
    uid_t uid = 0;
    const int rc = WithBuffer([&](std::vector<char>& buffer) {
        const int r = getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
        if (r == 0 && found)
            uid = found->pw_uid;
        return r;
    });
    // getpwnam_r returns 0 with a null result for an unknown name, so both the code and the
    // pointer are tested.
    if (rc != 0 || !found)
        return std::nullopt;
    return uid;
}

// The primary group of the running user; the effective gid when the account
// database does not know the user.
gid_t UserGroup()
{
    passwd entry = {};
    passwd* found = nullptr;
    gid_t gid = getegid();
    // The lookup's return code is not needed here: on any failure, or for an unknown user, gid
    // keeps the effective gid set above.
    WithBuffer([&](std::vector<char>& buffer) {
        const int r = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (r == 0 && found)
            gid = found->pw_gid;
        return r;
    });
    return gid;
}

// Strips trailing slashes but keeps a lone "/", so "/a/b//" becomes "/a/b" and "/" stays "/". This
// is the form handed to stat and mkdir.
QString Bare(const QString& folder)
{
    QString bare = folder;
    while (bare.size() > 1 && bare.endsWith(u'/'))
        bare.chop(1);
    return bare;
}

// One argument for a POSIX shell: single quotes, a quote inside as '\''.
QString ShellQuoted(const QString& text)
{
    QString quoted = text;
    // For example, it's becomes 'it'\''s': the quote ends, an escaped quote follows, and a new
    // quote begins.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

std::optional<std::vector<uid_t>> SystemGroupMembers(gid_t group)
{
    std::vector<uid_t> members;
    ::group entry = {};
    ::group* found = nullptr;
    std::vector<QByteArray> names;
    // The member names are copied out inside the lookup, because the entry's strings point into
    // the buffer. They are turned into uids only after WithBuffer has finished.
    const int rc = WithBuffer([&](std::vector<char>& buffer) {
        const int r = getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
        if (r == 0 && found)
            for (char** name = found->gr_mem; name && *name; ++name)
                names.emplace_back(*name);
        return r;
    });
    // A group without an entry lists nobody; one we cannot read is unknown.
    if (rc != 0 && rc != ENOENT && rc != ESRCH && rc != EBADF && rc != EPERM)
        return std::nullopt;
    // A listed name without an account becomes uid -1. JudgeDataFolder counts that as a member
    // other than the user, so an unknown member makes a group-writable folder unusable.
    for (const QByteArray& name : names)
        members.push_back(UidOf(name.constData()).value_or(static_cast<uid_t>(-1)));

    // Members by their primary group are not listed in the group entry.
    setpwent();
    passwd pw = {};
    passwd* next = nullptr;
    // Walks the whole account database with its own buffer, grown like WithBuffer's. Any result
    // other than a filled entry ends the walk, and the members found so far are returned.
    std::vector<char> buffer(16384);
    for (;;) {
        const int r = getpwent_r(&pw, buffer.data(), buffer.size(), &next);
        if (r == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (r != 0 || !next)
            break;
        if (next->pw_gid == group)
            members.push_back(next->pw_uid);
    }
    endpwent();
    return members;
}

// The checks run in a fixed order and the first that fires decides. Example: a folder with mode
// 0775, owned by the user, whose group is the user's primary group. The verdict is None if that
// group's members are only the user, and WritableByOthers if another uid appears. A folder with
// mode 0755 gets None without any member lookup.
DataFolderProblem JudgeDataFolder(mode_t mode, uid_t owner, gid_t group, uid_t user,
                                  gid_t userGroup, const GroupMembersLookup& groupMembers)
{
    if (!S_ISDIR(mode))
        return DataFolderProblem::NotAFolder;
    if (owner != user)
        return DataFolderProblem::OtherOwner;
    if ((mode & S_IWOTH) != 0)
        return DataFolderProblem::WritableByOthers;
    if ((mode & S_IWGRP) == 0)
        return DataFolderProblem::None;
    if (group != userGroup)
        return DataFolderProblem::WritableByOthers;
    const std::optional<std::vector<uid_t>> members = groupMembers(group);
    if (!members)
        return DataFolderProblem::WritableByOthers;
    for (const uid_t member : *members)
        if (member != user)
            return DataFolderProblem::WritableByOthers;
    return DataFolderProblem::None;
}

DataFolderStatus InspectDataFolder(const QString& folder)
{
    DataFolderStatus status;
    const QByteArray path = QFile::encodeName(Bare(folder));
    struct stat st = {};
    // An empty path counts as ENOENT. errno is read straight after stat, before any other call can
    // change it. owner is filled only after a successful stat.
    if (path.isEmpty() || stat(path.constData(), &st) != 0) {
        status.error = path.isEmpty() ? ENOENT : errno;
        status.problem = status.error == ENOENT || status.error == ENOTDIR
                             ? DataFolderProblem::Missing
                             : DataFolderProblem::CannotInspect;
        return status;
    }
    status.owner = st.st_uid;
    status.problem = JudgeDataFolder(st.st_mode, st.st_uid, st.st_gid, geteuid(), UserGroup(),
                                     SystemGroupMembers);
    return status;
}

// Only Missing leads to creation; any other verdict, including an unsafe one, is returned as it
// stands.
DataFolderStatus PrepareDataFolder(const QString& folder)
{
    DataFolderStatus status = InspectDataFolder(folder);
    if (status.problem != DataFolderProblem::Missing)
        return status;
    const QString bare = Bare(folder);
    const QString parent = QDir::cleanPath(bare + QStringLiteral("/.."));
    QDir().mkpath(parent); // a failure shows at the folder itself
    // mkdir refuses anything already there, so a folder made meanwhile by
    // someone else is judged below like any other.
    if (mkdir(QFile::encodeName(bare).constData(), 0700) != 0 && errno != EEXIST) {
        status.problem = DataFolderProblem::CannotCreate;
        status.error = errno;
        return status;
    }
    // The new folder gets a full verdict, because the mode asked of mkdir is still narrowed by the
    // umask, and the folder may have been made by someone else.
    return InspectDataFolder(folder);
}

// Falls back to the decimal uid, so the text never lacks a name.
QString UserName(uid_t uid)
{
    passwd entry = {};
    passwd* found = nullptr;
    QString name = QString::number(uid);
    WithBuffer([&](std::vector<char>& buffer) {
        const int r = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (r == 0 && found)
            name = QString::fromLocal8Bit(found->pw_name);
        return r;
    });
    return name;
}

QString ChmodFix(const QString& folder)
{
    return QStringLiteral("chmod go-w ") + ShellQuoted(folder);
}

QString ChownFix(const QString& folder)
{
    // Names the running user as the new owner, e.g. chown <user> '/data/my folder'.
    return QStringLiteral("chown ") + UserName(geteuid()) + u' ' + ShellQuoted(folder);
}

// The folder is quoted in double quotes without escaping, for display only. Missing and
// CannotInspect share one text.
QString DataFolderText(const QString& folder, const DataFolderStatus& status)
{
    const QString quoted = u'"' + folder + u'"';
    switch (status.problem) {
    case DataFolderProblem::None:
        return QString();
    case DataFolderProblem::Missing:
    case DataFolderProblem::CannotInspect:
        return QStringLiteral("Der Datenordner %1 kann nicht geprüft werden. %2")
            .arg(quoted, SystemReason(status.error));
    case DataFolderProblem::CannotCreate:
        return QStringLiteral("Der Datenordner %1 kann nicht erstellt werden. %2")
            .arg(quoted, SystemReason(status.error));
    case DataFolderProblem::NotAFolder:
        return QStringLiteral("Der Datenordner %1 ist kein Verzeichnis.").arg(quoted);
    case DataFolderProblem::OtherOwner:
        return QStringLiteral("Der Datenordner %1 gehört einem anderen Benutzer (%2). Purgomat "
                              "verwendet ihn nicht, denn wer ihn ändern kann, bestimmt, welche "
                              "Dateien gelöscht werden. Abhilfe (als root): %3")
            .arg(quoted, UserName(status.owner), ChownFix(folder));
    case DataFolderProblem::WritableByOthers:
        return QStringLiteral("Der Datenordner %1 ist für andere Benutzer beschreibbar. Purgomat "
                              "verwendet ihn nicht, denn wer ihn ändern kann, bestimmt, welche "
                              "Dateien gelöscht werden. Abhilfe: %2")
            .arg(quoted, ChmodFix(folder));
    }
    // Reached only for a value outside the listed problems.
    return QString();
}

Result CheckDataFolder(const QString& folder)
{
    const DataFolderStatus status = InspectDataFolder(folder);
    // The folder is inspected only; a missing folder becomes a failure.
    return status.Ok() ? Result::Success() : Result::Failure(DataFolderText(folder, status));
}

Result EnsureDataFolder(const QString& folder)
{
    const DataFolderStatus status = PrepareDataFolder(folder);
    // Unlike CheckDataFolder, this one creates a missing folder first.
    return status.Ok() ? Result::Success() : Result::Failure(DataFolderText(folder, status));
}

} // namespace pgm::platform
