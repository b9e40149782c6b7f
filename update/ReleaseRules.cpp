#include "update/ReleaseRules.h"

#include <QHash>

#include <utility>

namespace pgm::update {

namespace {

bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// A name as a reason shows it: a control character written as \xNN, so that
// the reason stays one line in nu.log and cannot steer a terminal.
QString Shown(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        if (IsControl(c))
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// The install writes its temporary files beside their targets under this
// prefix, and a recovery removes what carries it.
const QString InstallPrefix = QStringLiteral(".pgm-update");

// Why a relative path is not one that stays below its folder and names each
// folder once. A SubDir may end in one "/", which the install drops.
QString PathFault(const QString& path, bool trailingSlash)
{
    if (path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':' && path[0].isLetter()))
        return QStringLiteral("is absolute; give it relative to its folder");
    if (path.contains(u'\\'))
        return QStringLiteral("holds a backslash; separate folders with /");
    for (const QChar c : path) {
        if (IsControl(c))
            return QStringLiteral("holds a control character");
    }
    QString parts = path;
    if (trailingSlash && parts.endsWith(u'/'))
        parts.chop(1);
    for (const QString& part : parts.split(u'/')) {
        if (part.isEmpty())
            return QStringLiteral("holds an empty part (// or a / at an end)");
        if (part == u"." || part == u"..")
            return QStringLiteral("holds a \"%1\" part").arg(part);
        if (part.startsWith(InstallPrefix, Qt::CaseInsensitive))
            return QStringLiteral("holds a part beginning with %1, the install's own files")
                .arg(InstallPrefix);
    }
    return {};
}

// The temp folder's own files: the install information and the updater's
// journal of it, the copy of the updater that runs, and the information
// files the check fetches and removes again. Without regard to case, so
// that a file system that ignores case keeps them apart too.
bool KeptByTempFolder(const QString& name)
{
    for (const auto* own : {".nui", ".journal", ".running"}) {
        if (name.endsWith(QLatin1StringView(own), Qt::CaseInsensitive))
            return true;
    }
    for (const QString& info : InformationFileNames) {
        if (name.compare(info, Qt::CaseInsensitive) == 0 ||
            name.compare(info + QStringLiteral(".sig"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Where a file lands, relative to the program folder.
QString TargetOf(const TServerFile& file)
{
    QString sub = file.SubDir;
    if (sub.endsWith(u'/'))
        sub.chop(1);
    return sub.isEmpty() ? file.FileName : sub + u'/' + file.FileName;
}

// The paths one folder receives: each file once, and never a file where
// another file needs a folder.
class Places
{
public:
    explicit Places(QString where) : where_(std::move(where)) {}

    bool Holds(const QString& path) const { return files_.contains(path); }

    // Empty when `path` (of the file `name`) fits beside the paths taken.
    QString Take(const QString& path, const QString& name)
    {
        if (const auto other = files_.constFind(path); other != files_.constEnd())
            return QStringLiteral("%1: %2 in the %3 is the target of %4 too")
                .arg(Shown(name), Shown(path), where_, Shown(*other));
        if (const auto other = folders_.constFind(path); other != folders_.constEnd())
            return QStringLiteral("%1: %2 in the %3 is a folder that %4 needs")
                .arg(Shown(name), Shown(path), where_, Shown(*other));
        QStringList needed;
        for (qsizetype slash = path.indexOf(u'/'); slash >= 0;
             slash = path.indexOf(u'/', slash + 1))
            needed.append(path.first(slash));
        for (const QString& folder : needed) {
            if (const auto other = files_.constFind(folder); other != files_.constEnd())
                return QStringLiteral("%1: needs %2 in the %3 as a folder, but it is the file %4")
                    .arg(Shown(name), Shown(folder), where_, Shown(*other));
        }
        files_.insert(path, name);
        for (const QString& folder : needed)
            folders_.insert(folder, name);
        return {};
    }

private:
    QString where_;
    QHash<QString, QString> files_;   // path -> FileName of the file there
    QHash<QString, QString> folders_; // path -> FileName of a file that needs it
};

} // namespace

QString RefusedReleaseFile(const TServerFile& file)
{
    const QString name = Shown(file.FileName);
    if (file.FileName.isEmpty())
        return QStringLiteral("a file without a FileName");
    if (file.TargetDir != tdApp) {
        const auto index = static_cast<std::size_t>(file.TargetDir);
        const QString target =
            index < kTargetDirNames.size()
                ? QString::fromLatin1(kTargetDirNames[index].data(),
                                      static_cast<qsizetype>(kTargetDirNames[index].size()))
                : QString::number(index);
        return QStringLiteral("%1: TargetDir %2; only tdApp, the program folder, is accepted")
            .arg(name, target);
    }
    if (file.FileName.endsWith(u'/'))
        return name + QStringLiteral(": names a folder, not a file");
    // The name becomes part of its download address, where # and ? would end
    // the path and fetch some other file.
    if (file.FileName.contains(u'#') || file.FileName.contains(u'?'))
        return name + QStringLiteral(": holds # or ?, which its download address cannot carry");
    if (const QString fault = PathFault(file.FileName, false); !fault.isEmpty())
        return name + QStringLiteral(": ") + fault;
    if (!file.SubDir.isEmpty()) {
        if (const QString fault = PathFault(file.SubDir, true); !fault.isEmpty())
            return QStringLiteral("%1: SubDir \"%2\" %3").arg(name, Shown(file.SubDir), fault);
    }
    // Every file is fetched into the temp folder under its FileName: its
    // first part is a file or folder there.
    if (KeptByTempFolder(file.FileName.section(u'/', 0, 0)))
        return name + QStringLiteral(": a name the update keeps for itself");
    return {};
}

QString RefusedReleaseFiles(const TnuServer& record)
{
    // Every file is fetched into the temp folder under its FileName and
    // installed at its target in the program folder; both must take it.
    Places fetched(QStringLiteral("temp folder"));
    Places installed(QStringLiteral("program folder"));
    bool versionFile = false;
    for (const TServerFile& file : record.ServerFiles) {
        if (QString refused = RefusedReleaseFile(file); !refused.isEmpty())
            return refused;
        const QString& name = file.FileName;
        if (fetched.Holds(name))
            return Shown(name) + QStringLiteral(": listed twice");
        if (QString clash = fetched.Take(name, name); !clash.isEmpty())
            return clash;
        const QString target = TargetOf(file);
        if (QString clash = installed.Take(target, name); !clash.isEmpty())
            return clash;
        versionFile = versionFile || (name == VersionFileName && target == name);
    }
    // A page to open installs nothing.
    if (!versionFile && record.UpgradeMethod != umRedirectToURL) {
        return QStringLiteral("no %1 for the program folder (FileName=%1 without SubDir): an "
                              "installed release would not say its version, and an older one "
                              "could follow it")
            .arg(VersionFileName);
    }
    return {};
}

} // namespace pgm::update
