// The run plan: which entries a run walks, which it leaves out and why, and
// that each entry it yields is yielded once.
#include "engine/RunPlan.h"
#include "tests/support/TempTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

using namespace pgm;
using engine::FolderVerdict;
using test::TempTree;

// One step of a plan as a test compares it: the entry, the verdict and the
// paths it yields.
struct Step
{
    // The entry text exactly as the source gave it, so two spellings of one folder stay two steps.
    QString entry;
    FolderVerdict verdict;
    // Kept sorted by Steps, so that a comparison does not depend on the order in which the walk
    // finds files.
    std::vector<QByteArray> paths; // sorted
    bool operator==(const Step&) const = default;
};

// GoogleTest calls this to print a Step when an expectation fails, showing the verdict as its
// number.
void PrintTo(const Step& step, std::ostream* out)
{
    *out << qPrintable(step.entry) << " verdict " << static_cast<int>(step.verdict) << " {";
    for (const QByteArray& path : step.paths)
        *out << ' ' << path.constData();
    *out << " }";
}

// Drains the plan: each Next judges one checked entry, and Files() holds what that entry yields
// until the next call. keepGoing is passed on unchanged, and an empty function is the default.
std::vector<Step> Steps(engine::RunPlan& plan, const std::function<bool()>& keepGoing = {})
{
    std::vector<Step> steps;
    while (const auto folder = plan.Next(keepGoing)) {
        Step step{folder->entry, folder->verdict, {}};
        for (std::size_t i = 0; i < plan.Files().Size(); ++i)
            step.paths.push_back(plan.Files().Path(i));
        std::sort(step.paths.begin(), step.paths.end());
        steps.push_back(step);
    }
    return steps;
}

// The default filter list is one checked "*.tmp". The disc check is stubbed to false, so the file
// system that holds the temporary tree cannot change a verdict.
engine::RunSource Source(std::vector<engine::CheckListModel::Entry> folders,
                         std::vector<engine::CheckListModel::Entry> filters = {
                             {QStringLiteral("*.tmp"), true}})
{
    engine::RunSource source;
    source.folders = std::move(folders);
    source.filters = std::move(filters);
    source.onOpticalDisc = [](const QByteArray&) {
        return false;
    };
    return source;
}

TEST(RunPlan, EachCheckedEntryIsJudgedAndOnlyFoldersThatMayBeWatchedAreWalked)
{
    TempTree tree;
    tree.File("a.tmp");
    tree.File("disc/b.tmp");
    tree.File("file.tmp");
    const QString root = tree.RootText();
    const QString disc = root + QStringLiteral("/disc");
    const QString relative = QStringLiteral("relative/folder");
    const QString missing = root + QStringLiteral("/gone");
    const QString file = root + QStringLiteral("/file.tmp");
    // The same path as disc: left unchecked, it must neither be judged nor add a step.
    const QString unchecked = root + QStringLiteral("/disc");

    struct Case
    {
        const char* what;
        engine::RunSource source;
        std::vector<Step> expected;
    };
    engine::RunSource onDisc = Source({{disc, true}, {root, true}});
    // Only the disc subfolder counts as a disc. The walk of root still goes into it, as the last
    // step of that case shows.
    onDisc.onOpticalDisc = [&tree](const QByteArray& folder) {
        return folder == tree.Path("disc");
    };
    // "/" with system folders allowed gets past the system rule, so the disc rule that comes after
    // it decides the verdict.
    engine::RunSource rootAllowed = Source({{QStringLiteral("/"), true}});
    rootAllowed.allowSystemFolders = true;
    // Refused as a disc before anything of it is walked.
    rootAllowed.onOpticalDisc = [](const QByteArray& folder) {
        return folder == "/";
    };
    // A missing, relative or non-folder entry is still a step with an empty path list, so every
    // checked entry is reported.
    const Case cases[] = {
        {"an unchecked entry is not looked at",
         Source({{unchecked, false}, {root, true}}),
         {{root,
           FolderVerdict::Walk,
           {tree.Path("a.tmp"), tree.Path("disc/b.tmp"), tree.Path("file.tmp")}}}},
        {"not given from the root, missing, or a file: missing",
         Source({{relative, true}, {missing, true}, {file, true}}),
         {{relative, FolderVerdict::Missing, {}},
          {missing, FolderVerdict::Missing, {}},
          {file, FolderVerdict::Missing, {}}}},
        {"the root is refused unless allowed",
         Source({{QStringLiteral("/"), true}}),
         {{QStringLiteral("/"), FolderVerdict::SystemFolder, {}}}},
        {"allowed, it passes the system rule and meets the next",
         rootAllowed,
         {{QStringLiteral("/"), FolderVerdict::OpticalDisc, {}}}},
        {"a folder on a disc yields nothing, the folder above it everything",
         onDisc,
         {{disc, FolderVerdict::OpticalDisc, {}},
          {root,
           FolderVerdict::Walk,
           {tree.Path("a.tmp"), tree.Path("disc/b.tmp"), tree.Path("file.tmp")}}}},
        {"no checked filter: every folder walked, nothing yielded",
         Source({{root, true}}, {{QStringLiteral("*.tmp"), false}}),
         {{root, FolderVerdict::Walk, {}}}},
    };
    for (const Case& c : cases) {
        engine::RunPlan plan(c.source);
        EXPECT_EQ(Steps(plan), c.expected) << c.what;
    }
}

// Nested, repeated and overlapping entries: every entry is yielded by the
// first watched folder that reaches it, never again.
TEST(RunPlan, EachEntryIsYieldedOnceWhateverTheFiltersAndFoldersOverlap)
{
    TempTree tree;
    tree.File("a.tmp");
    tree.File("thumbs.db");
    tree.File("sub/b.tmp");
    tree.File("sub/deep/c.tmp");
    // The hidden folder is not entered from root, so its file belongs to none of the path lists
    // below; only the entry for .cache itself yields it.
    tree.File(".cache/d.tmp"); // not entered from above, walked as a watched folder
    tree.File("other/e.tmp");
    const QString root = tree.RootText();
    const QString sub = root + QStringLiteral("/sub");
    const QString cache = root + QStringLiteral("/.cache");
    const QString other = root + QStringLiteral("/other");
    // Overlapping filters: a.tmp meets "*.tmp" and "a.*", and thumbs.db meets "thumbs.db" and
    // "*.db". Each must still appear once.
    const std::vector<engine::CheckListModel::Entry> filters = {
        {QStringLiteral("*.tmp"), true},
        {QStringLiteral("a.*"), true},
        {QStringLiteral("thumbs.db"), true},
        {QStringLiteral("*.db"), true},
    };
    // Listed in the sorted order that Steps produces, without .cache/d.tmp.
    const std::vector<QByteArray> all = {tree.Path("a.tmp"), tree.Path("other/e.tmp"),
                                         tree.Path("sub/b.tmp"), tree.Path("sub/deep/c.tmp"),
                                         tree.Path("thumbs.db")};
    const std::vector<QByteArray> inSub = {tree.Path("sub/b.tmp"), tree.Path("sub/deep/c.tmp")};
    const std::vector<QByteArray> rest = {tree.Path("a.tmp"), tree.Path("other/e.tmp"),
                                          tree.Path("thumbs.db")};

    struct Case
    {
        const char* what;
        std::vector<engine::CheckListModel::Entry> folders;
        std::vector<Step> expected;
    };
    const Case cases[] = {
        {"two filters meeting one name", {{root, true}}, {{root, FolderVerdict::Walk, all}}},
        {"the same folder twice",
         {{root, true}, {root + u'/', true}},
         {{root, FolderVerdict::Walk, all}, {root + u'/', FolderVerdict::Walk, {}}}},
        {"a folder inside one walked before",
         {{root, true}, {sub, true}},
         {{root, FolderVerdict::Walk, all}, {sub, FolderVerdict::Walk, {}}}},
        {"a folder around one walked before",
         {{sub, true}, {root, true}},
         {{sub, FolderVerdict::Walk, inSub}, {root, FolderVerdict::Walk, rest}}},
        {"an unchecked inner folder changes nothing",
         {{sub, false}, {root, true}},
         {{root, FolderVerdict::Walk, all}}},
        {"a hidden folder the walk above does not enter, and a sibling",
         {{root, true}, {cache, true}, {other, true}},
         {{root, FolderVerdict::Walk, all},
          {cache, FolderVerdict::Walk, {tree.Path(".cache/d.tmp")}},
          {other, FolderVerdict::Walk, {}}}},
    };
    for (const Case& c : cases) {
        engine::RunPlan plan(Source(c.folders, filters));
        EXPECT_EQ(Steps(plan), c.expected) << c.what;
    }
}

// A run takes its folders one after the other, removing as it goes: each
// entry is judged when the run reaches it, not when the plan is made.
TEST(RunPlan, AFolderIsJudgedWhenTheRunReachesIt)
{
    TempTree tree;
    tree.File("first/a.tmp");
    tree.File("gone/b.tmp");
    const QString first = QFile::decodeName(tree.Path("first"));
    const QString later = QFile::decodeName(tree.Path("later"));
    const QString gone = QFile::decodeName(tree.Path("gone"));
    engine::RunPlan plan(Source({{first, true}, {later, true}, {gone, true}}));
    // Only the first entry is judged here. "later" is made and "gone" is removed afterwards, and
    // the remaining steps must reflect these changes.
    ASSERT_EQ(plan.Next()->verdict, FolderVerdict::Walk);
    tree.File("later/c.tmp");
    QDir(gone).removeRecursively();
    EXPECT_EQ(Steps(plan),
              (std::vector<Step>{{later, FolderVerdict::Walk, {tree.Path("later/c.tmp")}},
                                 {gone, FolderVerdict::Missing, {}}}));
}

TEST(RunPlan, WhatTheWalkMeasuresAndTheConditionsKeep)
{
    TempTree tree;
    tree.File("big.tmp", 2048);
    tree.File("small.tmp", 10);
    tree.File("keep.tmp", 4096);
    tree.Link("link.tmp", tree.Path("big.tmp"));
    engine::RunSource source = Source({{tree.RootText(), true}});
    source.conditions.minSizeBytes = 1024;
    source.conditions.AddException(QStringLiteral("keep*"));
    engine::RunPlan plan(std::move(source), true);
    ASSERT_TRUE(plan.Next());
    const engine::CollectedFiles& files = plan.Files();
    ASSERT_TRUE(files.Measured());
    ASSERT_EQ(files.Size(), 1u) << "a link counts 0 bytes, as the run counts it";
    EXPECT_EQ(files.Path(0), tree.Path("big.tmp"));
    EXPECT_EQ(files.SizeOf(0), 2048);
    // The cursor prefix of a file's folder plus the file's name must rebuild its full path, so a
    // removal can address the file through the open folder.
    EXPECT_EQ(plan.Cursor().Prefix(files, files.FolderOf(0)) + files.Name(0), files.Path(0))
        << "the cursor is open on the walked folder for the removal";
    EXPECT_FALSE(plan.Next());
}

TEST(RunPlan, WhichFoldersMayBeWatchedAtAll)
{
    const TempTree tree;
    // The temporary tree is on an ordinary file system, and a path that does not exist is not
    // taken as a disc either.
    EXPECT_FALSE(engine::IsOnOpticalDisc(tree.Root())) << "by the file system's type";
    EXPECT_FALSE(engine::IsOnOpticalDisc("/no/such/folder"));
    EXPECT_EQ(engine::JudgeWatchable(tree.Root(), false), FolderVerdict::Walk);
    EXPECT_EQ(engine::JudgeWatchable("/", false), FolderVerdict::SystemFolder);
    // A disc predicate that always answers true turns a folder that would be walked into
    // OpticalDisc.
    EXPECT_EQ(engine::JudgeWatchable(tree.Root(), false, [](const QByteArray&) { return true; }),
              FolderVerdict::OpticalDisc);
}

} // namespace
