// A run never removes what the user did not name: no folder, and nothing
// outside the watched folder, whatever changes in the tree while it works.
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "tests/engine/FakeRunHost.h"
#include "tests/support/TempTree.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

using namespace pgm;
using pgm::test::FakeHost;
using pgm::test::TempTree;

// Files that lie outside the watched folder once a change is made.
QStringList FilesBelow(const QByteArray& folder)
{
    QStringList files;
    QDirIterator it(QFile::decodeName(folder), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

TEST(CleanerSwap, AFolderSwappedOrMovedOutAtAnyStepNeverLetsTheRunOutside)
{
    // At the k-th event pump of a run a folder of the watched tree changes;
    // k goes through every step of the run, walk and removals alike. Either
    // it is renamed away and a link to an outside folder holding the same
    // names takes its place, or it is moved out of the watched folder with
    // its files and a link to its new place takes its old name, so that
    // folders the run holds open lie outside. Nothing outside may go.
    struct Change
    {
        const char* what;
        // Makes the change; returns the files that now lie outside.
        std::function<QStringList(TempTree& tree, TempTree& outside, const QByteArray& victim)>
            make;
    };
    const Change changes[] = {
        {"swapped for a link",
         [](TempTree& tree, TempTree& outside, const QByteArray& victim) {
             for (const char* name :
                  {"b.tmp", "c.tmp", "d.tmp", "e.tmp", "deeper/d.tmp", "deeper/e.tmp"})
                 outside.File(name, 1);
             EXPECT_EQ(
                 rename(tree.Path(victim).constData(), tree.Path(victim + ".moved").constData()),
                 0);
             tree.Link(victim, outside.Root());
             return FilesBelow(outside.Root());
         }},
        {"moved out",
         [](TempTree& tree, TempTree& outside, const QByteArray& victim) {
             EXPECT_EQ(rename(tree.Path(victim).constData(), outside.Path("moved").constData()), 0);
             tree.Link(victim, outside.Path("moved"));
             return FilesBelow(outside.Root());
         }},
    };
    for (const Change& change : changes) {
        for (const bool direct : {true, false}) {
            for (const QByteArray& victim : {QByteArray("sub"), QByteArray("sub/deeper")}) {
                for (int changeAt = 1;; ++changeAt) {
                    const std::string where = std::string(direct ? "direct, " : "trash, ") +
                                              victim.constData() + " " + change.what + " at pump " +
                                              std::to_string(changeAt) + ": ";
                    TempTree outside;
                    TempTree tree;
                    for (const char* name : {"a.tmp", "sub/b.tmp", "sub/c.tmp", "sub/deeper/d.tmp",
                                             "sub/deeper/e.tmp", "zz/f.tmp"})
                        tree.File(name, 1);
                    engine::CheckListModel folders;
                    engine::CheckListModel filters;
                    engine::ApplyDefaultFilters(filters);
                    folders.Append(tree.RootText());
                    FakeHost host;
                    host.direct = direct;
                    QStringList outsideFiles;
                    host.onPump = [&](int pump) {
                        if (pump == changeAt)
                            outsideFiles = change.make(tree, outside, victim);
                    };
                    engine::Cleaner cleaner(folders, filters, host);
                    cleaner.StartDeleting();

                    for (const QString& file : outsideFiles)
                        EXPECT_TRUE(QFileInfo::exists(file)) << where << qPrintable(file);
                    EXPECT_FALSE(tree.Exists("a.tmp")) << where << "the run did its work";
                    EXPECT_FALSE(tree.Exists("zz/f.tmp")) << where;
                    if (host.pumps < changeAt)
                        break; // the run ended before this step: every step is covered
                    EXPECT_TRUE(tree.Exists(victim)) << where << "the link itself stays";
                }
            }
        }
    }
}

TEST(CleanerFolders, AFolderIsNeverRemovedWhateverFilterMatchesIt)
{
    // A folder whose name matches is walked like any other and stays, with
    // everything in it that no filter names, and it is no failure either.
    struct Case
    {
        const char* filter;
        bool direct;
    };
    const Case cases[] = {{"*.tmp", true}, {"*.tmp", false}, {"*.*", true}, {"*.*", false}};
    for (const Case& c : cases) {
        const std::string where =
            std::string(c.filter) + (c.direct ? ", direct" : ", into the trash") + ": ";
        TempTree tree;
        tree.File("keep.tmp/report.odt", 3);
        tree.File("keep.tmp/inner.tmp", 2);
        tree.File(".git/config", 4);
        tree.File(".git/objects.tmp/pack", 4);
        tree.File("top.tmp", 1);
        engine::CheckListModel folders;
        engine::CheckListModel filters;
        filters.Append(QString::fromLatin1(c.filter));
        folders.Append(tree.RootText());
        FakeHost host;
        host.direct = c.direct;
        engine::Cleaner cleaner(folders, filters, host);
        cleaner.StartDeleting();

        EXPECT_TRUE(tree.Exists(".git/config")) << where;
        EXPECT_TRUE(tree.Exists(".git/objects.tmp/pack")) << where;
        EXPECT_FALSE(tree.Exists("keep.tmp/inner.tmp")) << where;
        EXPECT_FALSE(tree.Exists("top.tmp")) << where;
        if (QByteArray(c.filter) == "*.tmp") {
            EXPECT_TRUE(tree.Exists("keep.tmp/report.odt")) << where;
        }
        struct stat st;
        EXPECT_EQ(lstat(tree.Path("keep.tmp").constData(), &st), 0) << where;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << where;
        EXPECT_FALSE(tree.InTrash(".git")) << where;
        EXPECT_FALSE(tree.InTrash("keep.tmp")) << where;
        for (const QString& record : host.log)
            EXPECT_FALSE(record.startsWith(QStringLiteral(" Error")))
                << where << qPrintable(record);
    }
}

} // namespace
