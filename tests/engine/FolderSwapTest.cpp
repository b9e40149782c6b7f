// A folder of the walk replaced by another real folder of the same name (no
// link, nothing moved outside) between the walk and the removals: the names
// still lead somewhere inside the watched folder, and only the folder's
// device and inode tell that it is not the folder the walk judged. Nothing
// in the new folder may go, and each of its files is a failure of the run.
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "tests/engine/FakeRunHost.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace pgm;
using pgm::test::FakeHost;
using pgm::test::TempTree;

TEST(CleanerFolderSwap, AFolderReplacedByAnotherAfterTheWalkLosesNothingAndFails)
{
    struct Case
    {
        bool direct;
        const char* victim; // the folder replaced: the files' own, or one above them
    };
    const Case cases[] = {
        {true, "sub"},
        {false, "sub"},
        {true, "sub/deeper"},
        {false, "sub/deeper"},
    };
    // Every matching file of the swapped folders, each with a twin in the
    // new folders; top.tmp shows that the run still does its other work.
    // Names of their own: the trash is shared by the tests of a process.
    const std::vector<QByteArray> swapped = {"sub/swap-a.tmp", "sub/deeper/swap-b.tmp"};
    for (const Case& c : cases) {
        const std::string where =
            std::string(c.direct ? "direct, " : "trash, ") + c.victim + " replaced: ";
        TempTree tree;
        tree.File("top.tmp", 1);
        for (const QByteArray& file : swapped)
            tree.File(file, 1);
        const QByteArray victim(c.victim);
        std::vector<QByteArray> inNew; // the new folder's files, which must stay
        for (const QByteArray& file : swapped)
            if (file.startsWith(victim + '/'))
                inNew.push_back(file);

        engine::CheckListModel folders;
        engine::CheckListModel filters;
        engine::ApplyDefaultFilters(filters);
        folders.Append(tree.RootText());
        FakeHost host;
        // The method is asked right before each removal, after the walk has
        // collected every file: the first ask is the moment to swap.
        bool replaced = false;
        host.directByCall = [&](int call) {
            if (call == 0) {
                replaced = true;
                EXPECT_EQ(rename(tree.Path(victim).constData(),
                                 tree.Path(victim + ".walked").constData()),
                          0)
                    << where;
                for (const QByteArray& file : inNew)
                    tree.File(file, 1);
            }
            return c.direct;
        };
        engine::Cleaner cleaner(folders, filters, host);
        std::vector<QByteArray> failed;
        cleaner.EventObserver = [&](const engine::RunEvent& event) {
            if (event.kind == engine::RunEvent::Kind::Failed)
                failed.push_back(event.path.mid(tree.Root().size() + 1));
        };

        ASSERT_TRUE(cleaner.StartDeleting()) << where;

        ASSERT_TRUE(replaced) << where << "the run never came to a removal";
        for (const QByteArray& file : inNew) {
            EXPECT_TRUE(tree.Exists(file)) << where << file.constData();
            const QByteArray walked = victim + ".walked" + file.mid(victim.size());
            EXPECT_TRUE(tree.Exists(walked))
                << where << walked.constData()
                << ": the walked folder, renamed, is not reached either";
            if (!c.direct) {
                const QByteArray name = file.mid(file.lastIndexOf('/') + 1);
                EXPECT_FALSE(tree.InTrash(name)) << where << name.constData();
            }
        }
        EXPECT_EQ(failed, inNew) << where << "each file of the new folder is a failure";
        EXPECT_EQ(cleaner.FailedCount(), static_cast<std::int64_t>(inNew.size())) << where;
        EXPECT_EQ(cleaner.FileCount(), static_cast<std::int64_t>(1 + swapped.size() - inNew.size()))
            << where << "only what was not swapped is removed";
        EXPECT_FALSE(tree.Exists("top.tmp")) << where;
        const QString failure = c.direct ? QStringLiteral(" Error deleting file | ")
                                         : QStringLiteral(" Error while moving to trashcan | ");
        for (const QByteArray& file : inNew)
            EXPECT_TRUE(host.log.contains(failure + QFile::decodeName(tree.Path(file))))
                << where << file.constData() << "\n"
                << qPrintable(host.log.join(u'\n'));
    }
}

} // namespace
