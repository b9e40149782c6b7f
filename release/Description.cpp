/*
 * Parses the readable release description into a TnuServer record, one line at a time in Parser.
 * Each Key=Value line is looked up in one of two constant tables of setters: record keys before
 * the first [File] section, file keys inside one. A setter checks its value and stores it through
 * a member pointer. Each [File] section waits in file_ until the next section or the end.
 * CloseFile then judges it with the update library's rules and resolves FileSize=auto, and Finish
 * checks what the whole description must hold. The first fault stops parsing and is returned with
 * its line.
 */
#include "release/Description.h"

#include "update/ReleaseRules.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace pgm::release {

using update::kMiscFilesNames;
using update::kTargetDirNames;
using update::kUpgradeMethodNames;
using update::TnuServer;
using update::TServerFile;

namespace {

// The prefixes the transfers know; a typing error here would only show when
// the first user's update fails.
constexpr std::array<std::string_view, 4> kProtocols{"http://", "https://", "ftp://", "file://"};

QString Latin1(std::string_view text)
{
    // A string_view carries no terminating zero, so the length is passed along.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

template <std::size_t N> QString JoinNames(const std::array<std::string_view, N>& names)
{
    QStringList list;
    for (const auto name : names)
        list << Latin1(name);
    return list.join(QStringLiteral(", "));
}

// One [File] section while it is read.
struct FileEntry
{
    TServerFile File;
    // Set when FileSize=auto was given; the size is filled in when the section closes.
    bool AutoSize = false;
    // The line of the [File] header, used for faults of the section as a whole.
    int SectionLine = 0;
    QHash<QString, int> Seen; // lower-case key -> line
};

// Setters: false with a reason when the value does not fit the field.
template <typename R> struct Key
{
    std::string_view name;
    // Returns false and fills error when the value does not fit; it is called only for a known
    // name.
    bool (*set)(R&, const QString& value, QString& error);
};

template <typename R, auto M> bool Text(R& r, const QString& value, QString&)
{
    // M is a member pointer, so one template serves every text field of either record.
    r.*M = value;
    return true;
}

template <typename R, auto M> bool NonEmptyText(R& r, const QString& value, QString& error)
{
    if (value.isEmpty()) {
        error = QStringLiteral("must not be empty");
        return false;
    }
    r.*M = value;
    return true;
}

template <typename R, auto M, std::int64_t Min, std::int64_t Max>
bool Number(R& r, const QString& value, QString& error)
{
    bool ok = false;
    // Only base 10 is accepted, so "0x10" or "1e3" are refused; blanks were trimmed already.
    const qlonglong n = value.toLongLong(&ok, 10);
    // Example: Port=70000 parses but exceeds 65535 and gives "\"70000\" is not a whole number from
    // 0 to 65535".
    if (!ok || n < Min || n > Max) {
        error = QStringLiteral("\"%1\" is not a whole number from %2 to %3")
                    .arg(value)
                    .arg(Min)
                    .arg(Max);
        return false;
    }
    // The checked value is cast to the member's own type.
    r.*M = static_cast<std::remove_reference_t<decltype(r.*M)>>(n);
    return true;
}

template <typename R, auto M> bool Boolean(R& r, const QString& value, QString& error)
{
    // Only "true" or "false" in any case are accepted; "1", "yes" and empty are refused.
    if (value.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0) {
        r.*M = true;
    } else if (value.compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0) {
        r.*M = false;
    } else {
        error = QStringLiteral("\"%1\" is neither true nor false").arg(value);
        return false;
    }
    return true;
}

template <typename R, auto M, const auto& Names>
bool Enumeration(R& r, const QString& value, QString& error)
{
    // The position of the name in Names becomes the stored value, so the names must stand in the
    // enumeration's order.
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (value.compare(Latin1(Names[i]), Qt::CaseInsensitive) == 0) {
            r.*M = static_cast<std::remove_reference_t<decltype(r.*M)>>(i);
            return true;
        }
    }
    error = QStringLiteral("\"%1\" is not one of %2").arg(value, JoinNames(Names));
    return false;
}

// The setup program is one of the listed files, which the release rule
// judges; its name must not leave the temp folder either.
QString PathFault(const QString& path)
{
    // "/etc/x" and "C:x" are refused as absolute; a drive counts only as a letter followed by a
    // colon.
    if (path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':' && path[0].isLetter()))
        return QStringLiteral("\"%1\" is absolute; give it relative to its folder").arg(path);
    if (path.contains(u'\\'))
        return QStringLiteral("\"%1\" holds a backslash; separate folders with /").arg(path);
    // Only a whole ".." part is refused; "a..b" passes.
    if (path.split(u'/').contains(QStringLiteral("..")))
        return QStringLiteral("\"%1\" holds a .. part").arg(path);
    return {};
}

// FileName and SubDir are judged when their [File] section ends, by the rule
// the program applies to every release (update/ReleaseRules).
bool FileName(TServerFile& f, const QString& value, QString&)
{
    // Stored as given; CloseFile judges the name with the release rules.
    f.FileName = value;
    return true;
}

bool SubDir(TServerFile& f, const QString& value, QString&)
{
    f.SubDir = value;
    return true;
}

bool ExeFile(TnuServer& r, const QString& value, QString& error)
{
    // An empty fault means the path is accepted.
    error = PathFault(value);
    if (!error.isEmpty())
        return false;
    r.ExeFile = value;
    return true;
}

bool Protocol(TnuServer& r, const QString& value, QString& error)
{
    for (const auto protocol : kProtocols) {
        if (value == Latin1(protocol)) {
            r.Protocol = value;
            return true;
        }
    }
    // An empty value is allowed and stored as empty.
    if (value.isEmpty()) {
        r.Protocol.clear();
        return true;
    }
    error = QStringLiteral("\"%1\" is not one of %2 (or empty)").arg(value, JoinNames(kProtocols));
    return false;
}

bool Password(TnuServer& r, const QString& value, QString& error)
{
    // The scrambled form ends at its first zero unit, which is what these two
    // become; the password would arrive cut short.
    if (value.contains(QChar(0x17)) || value.contains(QChar(0))) {
        error =
            QStringLiteral("holds a character (U+0000 or U+0017) that cannot be kept scrambled");
        return false;
    }
    // Stored scrambled: "a" (U+0061) becomes "v" (U+0076).
    r.Password = ScrambleText(value);
    return true;
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// One entry per record key, searched without regard to case. Tag takes any 64-bit value, ExitCode
// 0 to UINT32_MAX. A second use of a name is caught by Assign.
constexpr std::array<Key<TnuServer>, 18> kRecordKeys{{
    {"Name", Text<TnuServer, &TnuServer::Name>},
    {"Tag", Number<TnuServer, &TnuServer::Tag, kInt64Min, kInt64Max>},
    {"Protocol", Protocol},
    {"FilePath", Text<TnuServer, &TnuServer::FilePath>},
    {"Port", Number<TnuServer, &TnuServer::Port, 0, 65535>},
    {"Login", Boolean<TnuServer, &TnuServer::Login>},
    {"UserID", Text<TnuServer, &TnuServer::UserID>},
    {"Password", Password},
    {"VersionDate", NonEmptyText<TnuServer, &TnuServer::VersionDate>},
    {"VersionNumber", NonEmptyText<TnuServer, &TnuServer::VersionNumber>},
    {"UpgradeMsg", Text<TnuServer, &TnuServer::UpgradeMsg>},
    {"UpgradeMethod", Enumeration<TnuServer, &TnuServer::UpgradeMethod, kUpgradeMethodNames>},
    {"ExeFile", ExeFile},
    {"ExtractParams", Text<TnuServer, &TnuServer::ExtractParams>},
    {"ExitCode", Number<TnuServer, &TnuServer::ExitCode, 0, std::int64_t{UINT32_MAX}>},
    {"CloseNetUpdate", Boolean<TnuServer, &TnuServer::CloseNetUpdate>},
    {"MiscFilesUpgrade", Enumeration<TnuServer, &TnuServer::MiscFilesUpgrade, kMiscFilesNames>},
    {"SecurityCode", Text<TnuServer, &TnuServer::SecurityCode>},
}};

bool FileSize(FileEntry& e, const QString& value, QString& error)
{
    // "auto" in any case sets AutoSize. Any other value clears it and must be a whole number from
    // 0 up.
    e.AutoSize = value.compare(QLatin1StringView("auto"), Qt::CaseInsensitive) == 0;
    return e.AutoSize ||
           Number<TServerFile, &TServerFile::FileSize, 0, kInt64Max>(e.File, value, error);
}

template <auto Set> bool OfFile(FileEntry& e, const QString& value, QString& error)
{
    // Wraps a setter of the file record so it can act on the entry around it, and every file key
    // fits one table type.
    return Set(e.File, value, error);
}

constexpr std::array<Key<FileEntry>, 4> kFileKeys{{
    {"FileName", OfFile<FileName>},
    {"FileSize", FileSize},
    {"TargetDir", OfFile<Enumeration<TServerFile, &TServerFile::TargetDir, kTargetDirNames>>},
    {"SubDir", OfFile<SubDir>},
}};

// Longer than every key's name; the line of a key file is far longer.
constexpr qsizetype kLongestKeyName = 24;

// A linear search without regard to case; the pointer points into the constant table and stays
// valid.
template <typename R, std::size_t N>
const Key<R>* FindKey(const std::array<Key<R>, N>& keys, const QString& name)
{
    for (const auto& key : keys) {
        if (name.compare(Latin1(key.name), Qt::CaseInsensitive) == 0)
            return &key;
    }
    return nullptr;
}

class Parser
{
public:
    explicit Parser(const QString& filesFolder) : filesFolder_(filesFolder) {}

    Description Run(QByteArrayView text)
    {
        // Skips a UTF-8 byte order mark at the very start.
        if (text.startsWith("\xEF\xBB\xBF"))
            text = text.sliced(3);
        int number = 0;
        // number == 0 lets an empty text pass through Line once; a text that ends in "\n" yields
        // no extra empty line.
        while (!text.isEmpty() || number == 0) {
            ++number;
            const qsizetype end = text.indexOf('\n');
            // When no newline is left, the rest of the text is the last line.
            QByteArrayView line = end < 0 ? text : text.first(end);
            text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
            // CRLF line ends are accepted.
            if (line.endsWith('\r'))
                line.chop(1);
            // The first failing line stops parsing; result_ then holds its Error, and Ok stays
            // false.
            if (!Line(number, line))
                return std::move(result_);
        }
        // The last open [File] section is closed before the whole description is checked.
        if (CloseFile() && Finish())
            result_.Ok = true;
        return std::move(result_);
    }

private:
    bool Fail(int line, const QString& text)
    {
        result_.Error = {line, text};
        return false;
    }

    bool Line(int number, QByteArrayView bytes)
    {
        const QString decoded = QString::fromUtf8(bytes);
        // fromUtf8 replaces bad bytes, so a line that does not survive the round trip held invalid
        // UTF-8. A lone byte 0xFF, for example, comes back as the three bytes of U+FFFD.
        if (decoded.toUtf8() != bytes)
            return Fail(number, QStringLiteral("the line is not UTF-8 text"));
        const QString line = decoded.trimmed();
        // A comment mark counts only at the start of the trimmed line.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            return true;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return Fail(number, QStringLiteral("a section line ends with ]"));
            // The name inside the brackets is trimmed, so "[ file ]" is accepted.
            const QString section = line.sliced(1, line.size() - 2).trimmed();
            if (section.compare(QLatin1StringView("File"), Qt::CaseInsensitive) != 0)
                return Fail(
                    number,
                    QStringLiteral("unknown section [%1]; the only one is [File]").arg(section));
            // A new [File] line closes the previous section first, so each section is judged
            // before the next one begins.
            if (!CloseFile())
                return false;
            file_ = FileEntry{};
            file_->SectionLine = number;
            return true;
        }
        // The line is split at the first '=', so a value may itself hold '='.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return Fail(number, QStringLiteral("expected Key=Value, a [File] line or a # comment"));
        const QString name = line.first(equals).trimmed();
        const QString value = line.sliced(equals + 1).trimmed();
        // Keys go to the open section if there is one. A record key after a [File] line is
        // reported as belonging before the first section, and a file key before any section as
        // belonging in one.
        return file_ ? Assign(number, kFileKeys, kRecordKeys, name, value, *file_, file_->Seen,
                              QStringLiteral("before the first [File] section"))
                     : Assign(number, kRecordKeys, kFileKeys, name, value, result_.Record,
                              recordSeen_, QStringLiteral("in a [File] section"));
    }

    template <typename R, std::size_t N, typename Other, std::size_t M>
    bool Assign(int number, const std::array<Key<R>, N>& keys,
                const std::array<Key<Other>, M>& otherKeys, const QString& name,
                const QString& value, R& target, QHash<QString, int>& seen,
                const QString& otherPlace)
    {
        const Key<R>* key = FindKey(keys, name);
        if (!key) {
            if (FindKey(otherKeys, name))
                return Fail(number, QStringLiteral("%1 belongs %2").arg(name, otherPlace));
            // A long "name" is no typing error of a key: it may be a key
            // file given by mistake, whose base64 ends in "=" and must not
            // be shown.
            if (name.size() > kLongestKeyName)
                return Fail(number, QStringLiteral("unknown key (a name of %1 characters; is "
                                                   "this a description?)")
                                        .arg(name.size()));
            return Fail(number, QStringLiteral("unknown key \"%1\"").arg(name));
        }
        // Messages and the seen map use the table's spelling, so "versionnumber" and
        // "VersionNumber" count as the same key.
        const QString canonical = Latin1(key->name);
        if (const auto first = seen.constFind(canonical.toLower()); first != seen.constEnd())
            return Fail(
                number,
                QStringLiteral("%1 is given twice (first on line %2)").arg(canonical).arg(*first));
        // Recorded before the setter runs, so a key with a bad value also counts as given.
        seen.insert(canonical.toLower(), number);
        QString error;
        if (!key->set(target, value, error))
            return Fail(number, canonical + QStringLiteral(": ") + error);
        // A control character would reach the user's dialogs or nu.log as it
        // is; no value needs one.
        for (const QChar c : value) {
            // Checked after the setter, so a value with both a wrong form and a control character
            // reports the setter's fault. A Password holding U+0000, for example, fails in
            // Password first.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return Fail(number, canonical + QStringLiteral(": holds a control character"));
        }
        return true;
    }

    // The end of a [File] section: its name is there, the program would take
    // the file, its size is known.
    bool CloseFile()
    {
        if (!file_)
            return true;
        // The entry is moved out and file_ reset first, so the section counts as closed whatever
        // the outcome.
        FileEntry entry = std::move(*file_);
        file_.reset();
        const QString name = entry.File.FileName;
        // A FileName key given with an empty value passes here and is left to the release rule
        // below.
        if (name.isEmpty() && !entry.Seen.contains(QStringLiteral("filename")))
            return Fail(entry.SectionLine, QStringLiteral("this [File] section has no FileName"));
        const int nameLine = entry.Seen.value(QStringLiteral("filename"));
        if (const QString refused = update::RefusedReleaseFile(entry.File); !refused.isEmpty())
            return Fail(FaultLine(entry, refused), refused);
        // The list so far, the version file left to the end: a name twice or
        // two files with one target are this section's fault.
        TnuServer sofar;
        sofar.ServerFiles = result_.Record.ServerFiles;
        sofar.ServerFiles.append(entry.File);
        // Set to umRedirectToURL, the method that needs no files, so the list so far is judged for
        // repeated names and clashing targets without yet asking for the version file.
        sofar.UpgradeMethod = update::umRedirectToURL;
        if (const QString refused = update::RefusedReleaseFiles(sofar); !refused.isEmpty())
            return Fail(nameLine, refused);
        // Only now is the name known to stay inside the folder.
        if (entry.AutoSize) {
            // The release rules above have kept the name inside the folder before it is joined to
            // it.
            const QString path = QDir(filesFolder_).filePath(name);
            struct stat info
            {};
            // Faults of the size point at the FileSize line.
            const int line = entry.Seen.value(QStringLiteral("filesize"));
            // stat follows links; only a regular file gives a size.
            if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
                const int reason = errno;
                return Fail(line, QStringLiteral("FileSize=auto: cannot read %1: %2")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(reason))));
            }
            if (!S_ISREG(info.st_mode))
                return Fail(line,
                            QStringLiteral("FileSize=auto: %1 is not a regular file").arg(path));
            // The size the file has on disk at this moment.
            entry.File.FileSize = info.st_size;
        }
        result_.Record.ServerFiles.append(entry.File);
        return true;
    }

    // The line of the key that a refusal of the file is about: the rule is
    // asked again with only the FileName, then with the SubDir as well.
    static int FaultLine(const FileEntry& entry, const QString& refused)
    {
        // If the FileName alone draws the same refusal, its line is blamed. If the SubDir is
        // needed to draw it, the SubDir line is blamed. Otherwise the TargetDir line is blamed, or
        // the section's line when TargetDir was not given.
        TServerFile probe = entry.File;
        // TargetDir is set to the only accepted target so that it cannot cause the probe's
        // refusal.
        probe.TargetDir = update::tdApp;
        probe.SubDir.clear();
        if (update::RefusedReleaseFile(probe) == refused)
            return entry.Seen.value(QStringLiteral("filename"));
        probe.SubDir = entry.File.SubDir;
        if (update::RefusedReleaseFile(probe) == refused)
            return entry.Seen.value(QStringLiteral("subdir"));
        return entry.Seen.value(QStringLiteral("targetdir"), entry.SectionLine);
    }

    // What the whole description must hold.
    bool Finish()
    {
        const TnuServer& r = result_.Record;
        // Without both, the next start of the program does not take over the
        // installed version.
        for (const auto* key : {"VersionNumber", "VersionDate"}) {
            // Checked by whether the key was given; NonEmptyText has already refused an empty
            // value.
            if (!recordSeen_.contains(QString::fromLatin1(key).toLower()))
                return Fail(0, QStringLiteral("%1 is missing").arg(QLatin1StringView(key)));
        }
        // The setup program must be one of the listed files, matched by its exact FileName
        // including folders.
        if (r.UpgradeMethod == update::umUseExternalSetup) {
            const int line = recordSeen_.value(QStringLiteral("exefile"));
            if (r.ExeFile.isEmpty())
                return Fail(line, QStringLiteral("umUseExternalSetup needs ExeFile, the setup "
                                                 "program among the files"));
            const bool listed =
                std::any_of(r.ServerFiles.cbegin(), r.ServerFiles.cend(),
                            [&](const TServerFile& f) { return f.FileName == r.ExeFile; });
            if (!listed)
                return Fail(line, QStringLiteral("ExeFile \"%1\" is not the FileName of any "
                                                 "[File] section")
                                      .arg(r.ExeFile));
        }
        // When FilePath was never given, its line is 0, and the message names the description as a
        // whole.
        if (r.UpgradeMethod == update::umRedirectToURL && r.FilePath.isEmpty())
            return Fail(recordSeen_.value(QStringLiteral("filepath")),
                        QStringLiteral("umRedirectToURL needs FilePath, the page to open"));
        // The whole list once more, as the program judges it: above all, the
        // version file that every installing release carries.
        if (const QString refused = update::RefusedReleaseFiles(r); !refused.isEmpty())
            return Fail(0, refused);
        return true;
    }

    // Where FileSize=auto finds the files.
    QString filesFolder_;
    Description result_;
    // The record keys given so far, lower-case name to line, for repeated keys and for the line of
    // a later fault.
    QHash<QString, int> recordSeen_;
    // Holds the open [File] section; empty before the first section and after CloseFile.
    std::optional<FileEntry> file_;
};

} // namespace

// A fresh Parser for each call, so no state carries over between descriptions.
Description ParseDescription(QByteArrayView text, const QString& filesFolder)
{
    return Parser(filesFolder).Run(text);
}

// Each UTF-16 unit is XORed with 0x17, so scrambling twice gives the plain text back. U+0017 would
// become U+0000, which Password refuses.
QString ScrambleText(const QString& plain)
{
    QString scrambled;
    scrambled.reserve(plain.size());
    for (const QChar c : plain)
        scrambled += QChar(char16_t(c.unicode() ^ 0x17));
    return scrambled;
}

// The help text on the description format, stating the keys, defaults and refusals as the tool's
// users see them.
QString DescriptionFormat()
{
    return QStringLiteral(
        "Description of an update (UTF-8 text, one Key=Value a line; blanks around\n"
        "keys and values are dropped; empty lines and lines starting with # or ; are\n"
        "comments; keys and names of values match without regard to case; no value\n"
        "holds a control character):\n"
        "\n"
        "  VersionNumber=1.2.0             offered version (required)\n"
        "  VersionDate=2024-05-01 12:00:00 its date (required)\n"
        "  Protocol=https://               http:// https:// ftp:// file:// or empty\n"
        "  FilePath=host/folder/           server folder of the files; for\n"
        "                                  umRedirectToURL the page to open\n"
        "  Port=443                        0 to 65535 (default 0)\n"
        "  UserID=name                     user for the file transfers\n"
        "  Password=secret                 plain; stored scrambled\n"
        "  UpgradeMsg=text                 shown in the question to the user\n"
        "  UpgradeMethod=umSelfUpgrade     umSelfUpgrade, umUseExternalSetup or\n"
        "                                  umRedirectToURL (default umSelfUpgrade)\n"
        "  ExeFile=setup.sh                setup program among the files\n"
        "                                  (required by umUseExternalSetup)\n"
        "  ExtractParams=--quiet           arguments of the setup program\n"
        "  also accepted: Name, Tag, Login, ExitCode, CloseNetUpdate (true|false),\n"
        "  MiscFilesUpgrade (mfuAlwaysDownload|mfuOnlyIfSizeDifferent), SecurityCode\n"
        "\n"
        "then one section for each file, in download order:\n"
        "\n"
        "  [File]\n"
        "  FileName=purgomat               name in the server folder (required);\n"
        "                                  relative, / between folders, no empty,\n"
        "                                  . or .. part, no \\, no # or ?\n"
        "  FileSize=auto                   bytes, or auto: the size of the real file\n"
        "                                  in the --files folder (default 0: ask the\n"
        "                                  server)\n"
        "  TargetDir=tdApp                 the program folder, the only target (the\n"
        "                                  default; the others are refused)\n"
        "  SubDir=plugins                  folder below the program folder\n"
        "\n"
        "Refused, as the program would refuse the release: a name that its update\n"
        "keeps for itself (*.nui, *.journal, *.running, pgm_update.inf,\n"
        "update_01.inf and their .sig, also as the first folder of a FileName; any\n"
        "part beginning with .pgm-update), a FileName listed twice, two files with\n"
        "one target (SubDir=a with FileName=x, and FileName=a/x), a file where\n"
        "another needs a folder, and a release without\n"
        "\n"
        "  [File]\n"
        "  FileName=ver.ini                its first line Version=<VersionNumber>\n"
        "\n"
        "in the program folder itself (no SubDir), which says the installed version;\n"
        "only umRedirectToURL, which installs nothing, needs no files.\n");
}

} // namespace pgm::release
