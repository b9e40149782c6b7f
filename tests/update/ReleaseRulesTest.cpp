// What a release may list: the rule the program and the maker's tool share.
#include "update/ReleaseRules.h"

#include <gtest/gtest.h>

namespace pgm::update {
namespace {

// Builds a file with a zero size field for the given name, SubDir and target; the defaults put it
// in the program folder root.
TServerFile File(const char* name, const char* subDir = "", TnuTargetDir target = tdApp)
{
    return {QString::fromUtf8(name), 0, target, QString::fromUtf8(subDir)};
}

// ver.ini in the program folder root, which most release kinds must list.
TServerFile VersionFile()
{
    return File("ver.ini");
}

struct FileCase
{
    const char* name;
    TServerFile file;
    // The reason has to contain this text.
    const char* says; // empty: accepted
};

TEST(ReleaseRules, OneFileIsJudgedByItsNamesAndTarget)
{
    // Reserved names count only as the first part of a name: a.nui and x.running/y are refused,
    // sub/a.nui is accepted; names starting with .pgm-update are refused in any part.
    const FileCase cases[] = {
        {"the program", File("purgomat"), ""},
        {"a file in a folder", File("sub/x.dat"), ""},
        {"a file in a SubDir", File("plugin.so", "lib"), ""},
        {"a SubDir of two parts ending in /", File("x", "lib/sub/"), ""},
        {"the version file", VersionFile(), ""},
        {"a name that only contains a reserved word", File("notes.running.txt"), ""},
        {"a reserved ending deeper down", File("sub/a.nui"), ""},
        {"# and ? in a SubDir, which is no address", File("x", "a#b?"), ""},

        {"install information", File("a.nui"), "a.nui: a name the update keeps for itself"},
        {"a journal", File("b.journal"), "b.journal: a name the update keeps for itself"},
        {"a running copy", File("c.running"), "c.running: a name the update keeps for itself"},
        {"the running updater", File("purgomat-updater.running"), "keeps for itself"},
        {"a reserved ending in capitals", File("A.NUI"), "keeps for itself"},
        {"the information file", File("pgm_update.inf"), "keeps for itself"},
        {"its release signature", File("pgm_update.inf.sig"), "keeps for itself"},
        {"the information file of the check at start", File("update_01.inf"), "keeps for itself"},
        {"a release signature", File("update_01.inf.sig"), "keeps for itself"},
        {"a release signature in capitals", File("PGM_UPDATE.INF.SIG"), "keeps for itself"},
        {"a reserved name as the temp folder's subfolder", File("x.running/y"),
         "x.running/y: a name the update keeps for itself"},
        {"an information file as a subfolder", File("pgm_update.inf/x"), "keeps for itself"},
        {"an install file's name", File(".pgm-update-1-2.new"), "part beginning with .pgm-update"},
        {"an install file's name in a folder", File("lib/.pgm-update-7"), ".pgm-update"},
        {"an install file's name as the SubDir", File("x", ".pgm-update-1"), ".pgm-update"},

        {"a leading ./", File("./x"), "./x: holds a \".\" part"},
        {"a . folder", File("a/./x"), "holds a \".\" part"},
        {"a .. part", File("../x"), "holds a \"..\" part"},
        {"a .. part deeper down", File("a/../../x"), "holds a \"..\" part"},
        {"an empty part", File("a//x"), "holds an empty part"},
        {"a folder, not a file", File("dir/"), "dir/: names a folder"},
        {"no name", File(""), "without a FileName"},
        {"an absolute name", File("/usr/bin/x"), "/usr/bin/x: is absolute"},
        {"a drive", File("C:x"), "is absolute"},
        {"a backslash", File("a\\x"), "holds a backslash"},
        {"a control character", File("a\tb"), "a\\x09b: holds a control character"},
        {"a line end, shown on one line", File("a\nb"), "a\\x0ab: holds a control character"},
        {"# in the name", File("a#b"), "holds # or ?"},
        {"? in the name", File("dir/a?b=1"), "holds # or ?"},

        {"SubDir ./", File("x", "./"), "x: SubDir \"./\" holds a \".\" part"},
        {"SubDir .", File("x", "."), "holds a \".\" part"},
        {"SubDir with ..", File("x", "a/../../b"), "holds a \"..\" part"},
        {"SubDir /", File("x", "/"), "is absolute"},
        {"absolute SubDir", File("x", "/etc"), "is absolute"},
        {"SubDir with //", File("x", "a//b"), "holds an empty part"},
        {"SubDir with two / at its end", File("x", "a//"), "holds an empty part"},
        {"SubDir with a backslash", File("x", "a\\b"), "holds a backslash"},
        {"SubDir with a control character", File("x", "a\x7f"), "control character"},

        {"the temp folder", File("x", "", tdTempDir), "x: TargetDir tdTempDir; only tdApp"},
        {"a Windows-only folder", File("x", "", tdSystem), "TargetDir tdSystem"},
        {"a Windows-only folder for the version file", File("ver.ini", "", tdWindows),
         "TargetDir tdWindows"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty reason means the file is accepted.
        const QString reason = RefusedReleaseFile(c.file);
        const QString says = QString::fromUtf8(c.says);
        if (says.isEmpty()) {
            EXPECT_EQ(reason, QString());
            continue;
        }
        // Matched by substring, so a case lists only the telling part of its reason.
        EXPECT_TRUE(reason.contains(says)) << reason.toStdString();
        // One line for nu.log and the terminal, beginning with the file.
        EXPECT_FALSE(reason.contains(u'\n') || reason.contains(u'\r') || reason.contains(u'\t'))
            << reason.toStdString();
        // A reason shows control characters escaped, as a\x09b for a tab, so the start is only
        // checked on names without a tab or line end.
        if (!c.file.FileName.isEmpty() && !c.file.FileName.contains(u'\n') &&
            !c.file.FileName.contains(u'\t')) {
            EXPECT_TRUE(reason.startsWith(c.file.FileName + QStringLiteral(": ")))
                << reason.toStdString();
        }
    }
}

struct ListCase
{
    const char* name;
    QList<TServerFile> files;
    // The method matters because only some release kinds need ver.ini.
    TnuUpgradeMethod method;
    const char* says; // empty: accepted
};

TEST(ReleaseRules, TheListNeedsDistinctPlacesAndTheVersionFile)
{
    // A page release needs no ver.ini, the other two kinds need it exactly in the root; a/x and x
    // in SubDir a are one target; in a file-versus-folder clash the later listed file is named.
    const ListCase cases[] = {
        {"the program and its version", {File("purgomat"), VersionFile()}, umSelfUpgrade, ""},
        {"files in folders of their own",
         {File("sub/a"), File("sub/b"), File("a", "lib"), File("b", "lib/"), VersionFile()},
         umSelfUpgrade,
         ""},
        {"a setup program with the version file",
         {File("setup.sh"), VersionFile()},
         umUseExternalSetup,
         ""},
        {"a page to open, no files", {}, umRedirectToURL, ""},
        {"a page to open with files but no version file",
         {File("readme.txt")},
         umRedirectToURL,
         ""},

        {"no files at all", {}, umSelfUpgrade, "no ver.ini for the program folder"},
        {"only notes, no version file", {File("notes.txt")}, umSelfUpgrade, "no ver.ini"},
        {"a setup release without the version file",
         {File("setup.sh")},
         umUseExternalSetup,
         "no ver.ini"},
        {"the version file only in a SubDir",
         {File("ver.ini", "lib")},
         umSelfUpgrade,
         "no ver.ini"},
        {"the version file only in a folder", {File("lib/ver.ini")}, umSelfUpgrade, "no ver.ini"},
        {"the version file in capitals", {File("VER.INI")}, umSelfUpgrade, "no ver.ini"},

        {"a name twice",
         {VersionFile(), File("a"), File("a", "b")},
         umSelfUpgrade,
         "a: listed twice"},
        {"the version file twice",
         {VersionFile(), File("ver.ini", "lib"), VersionFile()},
         umSelfUpgrade,
         "listed twice"},
        {"one target by SubDir and by FileName",
         {VersionFile(), File("a/x"), File("x", "a")},
         umSelfUpgrade,
         "x: a/x in the program folder is the target of a/x too"},
        {"one target the other way round",
         {File("x", "a"), File("a/x"), VersionFile()},
         umSelfUpgrade,
         "the target of x too"},
        {"one target, the SubDir ending in /",
         {VersionFile(), File("x", "a/"), File("a/x")},
         umSelfUpgrade,
         "a/x: a/x in the program folder is the target of x too"},
        {"a file where another needs a folder in the temp folder",
         {VersionFile(), File("a/x"), File("a")},
         umSelfUpgrade,
         "a: a in the temp folder is a folder that a/x needs"},
        {"a folder needed where a file is fetched",
         {VersionFile(), File("a"), File("a/x")},
         umSelfUpgrade,
         "a/x: needs a in the temp folder as a folder, but it is the file a"},
        {"a file where another needs a folder in the program folder",
         {VersionFile(), File("x", "lib"), File("lib")},
         umSelfUpgrade,
         "lib: lib in the program folder is a folder that x needs"},
        {"the version file where a SubDir needs a folder",
         {VersionFile(), File("x", "ver.ini")},
         umSelfUpgrade,
         "x: needs ver.ini in the program folder as a folder"},
        {"a refused file in a page release",
         {File("a.nui")},
         umRedirectToURL,
         "a.nui: a name the update keeps for itself"},
        {"the first refused file is named",
         {VersionFile(), File("ok"), File("b.journal"), File("c.running")},
         umSelfUpgrade,
         "b.journal:"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        TnuServer record;
        // Only the file list and the upgrade method are set on the record.
        record.ServerFiles = c.files;
        record.UpgradeMethod = c.method;
        // The rules for single files apply here too, so the reason names the first refused file in
        // list order.
        const QString reason = RefusedReleaseFiles(record);
        const QString says = QString::fromUtf8(c.says);
        if (says.isEmpty())
            EXPECT_EQ(reason, QString());
        else
            EXPECT_TRUE(reason.contains(says)) << reason.toStdString();
    }
}

} // namespace
} // namespace pgm::update
