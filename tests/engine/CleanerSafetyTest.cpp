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
#include <string>
#include <sys/stat.h>

namespace {

using namespace pgm;
using pgm::test::FakeHost;
using pgm::test::TempTree;

TEST(CleanerSwap, AFolderSwappedForALinkAtAnyStepNeverLetsTheRunOutside)
{
    // At the k-th event pump of a run, a folder of the watched tree is
    // renamed away and a link to an outside folder holding the same names
    // takes its place; k goes through every step of the run, walk and
    // removals alike.
    const QByteArray outsideNames[] = {"b.tmp", "c.tmp",        "d.tmp",
                                       "e.tmp", "deeper/d.tmp", "deeper/e.tmp"};
    for (const bool direct : {true, false}) {
        for (const QByteArray& victim : {QByteArray("sub"), QByteArray("sub/deeper")}) {
            for (int swapAt = 1;; ++swapAt) {
                const std::string where = std::string(direct ? "direct" : "trash") + ", " +
                                          victim.constData() + " swapped at pump " +
                                          std::to_string(swapAt) + ": ";
                TempTree outside;
                for (const QByteArray& name : outsideNames)
                    outside.File(name, 1);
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
                host.onPump = [&](int pump) {
                    if (pump != swapAt)
                        return;
                    EXPECT_EQ(rename(tree.Path(victim).constData(),
                                     tree.Path(victim + ".moved").constData()),
                              0);
                    tree.Link(victim, outside.Root());
                };
                engine::Cleaner cleaner(folders, filters, host);
                cleaner.StartDeleting();

                for (const QByteArray& name : outsideNames)
                    EXPECT_TRUE(outside.Exists(name)) << where << name.constData();
                EXPECT_FALSE(tree.Exists("a.tmp")) << where << "the run did its work";
                EXPECT_FALSE(tree.Exists("zz/f.tmp")) << where;
                if (host.pumps < swapAt)
                    break; // the run ended before this step: every step is covered
                EXPECT_TRUE(tree.Exists(victim)) << where << "the link itself stays";
            }
        }
    }
}

TEST(CleanerSwap, AFolderMovedOutOfTheWatchedFolderAtAnyStepKeepsItsFiles)
{
    // At the k-th event pump a folder of the watched tree is moved out of
    // it, with its files, and a link to its new place takes its old name:
    // folders the run holds open now lie outside, and nothing there may go.
    for (const bool direct : {true, false}) {
        for (const QByteArray& victim : {QByteArray("sub"), QByteArray("sub/deeper")}) {
            for (int moveAt = 1;; ++moveAt) {
                const std::string where = std::string(direct ? "direct" : "trash") + ", " +
                                          victim.constData() + " moved out at pump " +
                                          std::to_string(moveAt) + ": ";
                TempTree away;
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
                QStringList outside; // the files that left with the folder
                host.onPump = [&](int pump) {
                    if (pump != moveAt)
                        return;
                    ASSERT_EQ(rename(tree.Path(victim).constData(), away.Path("moved").constData()),
                              0);
                    tree.Link(victim, away.Path("moved"));
                    QDirIterator it(QFile::decodeName(away.Path("moved")), QDir::Files,
                                    QDirIterator::Subdirectories);
                    while (it.hasNext())
                        outside.append(it.next());
                };
                engine::Cleaner cleaner(folders, filters, host);
                cleaner.StartDeleting();

                for (const QString& file : outside)
                    EXPECT_TRUE(QFileInfo::exists(file)) << where << qPrintable(file);
                EXPECT_FALSE(tree.Exists("a.tmp")) << where << "the run did its work";
                EXPECT_FALSE(tree.Exists("zz/f.tmp")) << where;
                if (host.pumps < moveAt)
                    break; // the run ended before this step: every step is covered
                EXPECT_TRUE(tree.Exists(victim)) << where << "the link itself stays";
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
