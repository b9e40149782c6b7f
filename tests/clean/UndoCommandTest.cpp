// purgomat-clean --undo run as a user would: a trash run, then its undo,
// with the exit status, the output, the log and what is left on disk.
#include "engine/Cleaner.h"
#include "engine/TrashRecord.h"
#include "platform/InstanceLock.h"
#include "tests/clean/CommandFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using test::TempTree;

// Each test gets a fresh tree holding a.tmp ("alpha", 5 bytes) and sub/b.tmp ("beta", 4 bytes), 9
// bytes together as the summaries expect. data is the settings data folder that holds the trash
// record and pgm.log.
class UndoCommandTest : public testing::Test
{
public:
    UndoCommandTest()
    {
        test::PutFile(File("a.tmp"), "alpha");
        test::PutFile(File("sub/b.tmp"), "beta");
        data = settings::DataFolderPath();
    }
    QString File(const char* relative) const { return QFile::decodeName(tree.Path(relative)); }
    // Path of the record of the last trash run. It must exist after a trash run and be gone after
    // a full undo.
    QString Record() const { return engine::TrashRecordPathIn(data); }
    test::CommandResult TrashRun()
    {
        return test::RunClean({QStringLiteral("--trash"), QStringLiteral("--folder"),
                               tree.RootText(), QStringLiteral("--filter"),
                               QStringLiteral("*.tmp")});
    }
    // Uses no fixture state. --undo always comes first and any further options follow it.
    static test::CommandResult Undo(const QStringList& more = {})
    {
        return test::RunClean(QStringList{QStringLiteral("--undo")} + more);
    }

    TempTree tree;
    QString data;
};

TEST_F(UndoCommandTest, UndoPutsTheLastTrashRunBackAndThenHasNothingToDo)
{
    // Every later step needs a recorded trash run, so the test stops here if a.tmp was not moved
    // or no record was written.
    ASSERT_EQ(TrashRun().status, 0);
    ASSERT_FALSE(QFile::exists(File("a.tmp")));
    ASSERT_TRUE(QFile::exists(Record()));

    // The dry run lists each file it would restore and moves nothing: a.tmp is still missing
    // afterwards.
    const test::CommandResult dry = Undo({QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.status, 0) << dry.err.constData();
    EXPECT_TRUE(dry.out.contains("would restore: " + tree.Path("a.tmp") + '\n'));
    EXPECT_TRUE(dry.out.endsWith("dry run: 2 files with together 9 bytes would be restored from "
                                 "the trash, 0 could not be\n"))
        << dry.out.constData();
    EXPECT_FALSE(QFile::exists(File("a.tmp")));

    const test::CommandResult undo = Undo();
    EXPECT_EQ(undo.status, 0) << undo.err.constData();
    EXPECT_TRUE(undo.out.contains("restored: " + tree.Path("sub/b.tmp") + '\n'));
    EXPECT_TRUE(undo.out.endsWith(
        "2 files with together 9 bytes restored from the trash, 0 not restored\n"))
        << undo.out.constData();
    EXPECT_EQ(test::FileBytes(File("a.tmp")), "alpha");
    EXPECT_EQ(test::FileBytes(File("sub/b.tmp")), "beta");
    // A complete undo deletes the record, which is why the third call finds nothing to undo.
    EXPECT_FALSE(QFile::exists(Record()));
    const QByteArrayList records =
        test::RecordsOf(test::FileBytes(data + QStringLiteral("pgm.log")));
    EXPECT_TRUE(
        records.contains(" File successfully restored from trashcan > " + tree.Path("a.tmp")));
    // The last log record is the undo's summary, counting the 2 restored files.
    EXPECT_TRUE(records.last().startsWith(" Restoring from trashcan finished >2 Files"));

    const test::CommandResult again = Undo();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "nothing to undo: no run into the trash is recorded\n");
}

TEST_F(UndoCommandTest, WhatCannotBeRestoredIsNamedAndTheStatusSaysSo)
{
    ASSERT_EQ(TrashRun().status, 0);
    // Fills a.tmp's old place with other content, so that its restore must fail without
    // overwriting it.
    test::PutFile(File("a.tmp"), "taken");

    const test::CommandResult undo = Undo({QStringLiteral("--quiet")});

    // Status 1 means the undo ran but did not restore everything. b.tmp still comes back beside
    // the failure.
    EXPECT_EQ(undo.status, 1);
    EXPECT_TRUE(undo.out.startsWith("not restored: " + tree.Path("a.tmp") + ": "))
        << undo.out.constData();
    EXPECT_FALSE(undo.out.contains("restored: " + tree.Path("sub/b.tmp")))
        << "--quiet prints only what failed";
    EXPECT_EQ(test::FileBytes(File("a.tmp")), "taken");
    EXPECT_EQ(test::FileBytes(File("sub/b.tmp")), "beta");
    // The taken one is left to try again once its place is free.
    ASSERT_TRUE(QFile::remove(File("a.tmp")));
    // The unrestored entry is still recorded, so a second undo puts a.tmp back and ends with
    // status 0.
    const test::CommandResult second = Undo();
    EXPECT_EQ(second.status, 0) << second.out.constData();
    EXPECT_EQ(test::FileBytes(File("a.tmp")), "alpha");
}

TEST_F(UndoCommandTest, BadUseAndUnusableRecordsRestoreNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(UndoCommandTest&)> setup;
        QStringList args;
        int status;
        const char* says;
    };
    const QByteArray header = "purgomat-last-trash-run 1 1\n";
    const Case cases[] = {
        {"no record", nullptr, {}, 0, "nothing to undo"},
        {"with a run's option",
         nullptr,
         {QStringLiteral("--folder"), QStringLiteral("/tmp")},
         2,
         "--undo cannot be combined with --folder"},
        {"record is a link",
         [](UndoCommandTest& t) {
             test::PutFile(t.File("elsewhere"), "x");
             QDir().mkpath(t.data);
             // The record path becomes a symbolic link to a regular file in the tree. The undo
             // must refuse it with status 2 and not read through it.
             ASSERT_EQ(symlink(t.tree.Path("elsewhere").constData(),
                               QFile::encodeName(t.Record()).constData()),
                       0);
         },
         {},
         2,
         "symbolic link"},
        {"record is a fifo",
         [](UndoCommandTest& t) {
             QDir().mkpath(t.data);
             // A named pipe at the record path. Undo must refuse it as not a regular file and not
             // block reading it.
             ASSERT_EQ(mkfifo(QFile::encodeName(t.Record()).constData(), 0600), 0);
         },
         {},
         2,
         "not a regular file"},
        {"damaged record",
         [&header](UndoCommandTest& t) {
             test::PutFile(t.Record(), header + "folder /\nrm -rf /\n");
         },
         {},
         2,
         "damaged at line 3"},
        {"another run holds the lock",
         [](UndoCommandTest& t) { ASSERT_EQ(t.TrashRun().status, 0); },
         {},
         3,
         "in progress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share the fixture's tree and data folder, so each starts with the record removed
        // and an earlier case cannot affect a later one.
        QFile::remove(Record());
        if (c.setup)
            c.setup(*this);
        std::optional<platform::InstanceLock> lock;
        // Status 3 marks the lock case. After that case's trash run has written a record, the test
        // takes the run lock itself, so the undo finds work but must not start. The optional lets
        // the lock go at the end of the iteration.
        if (c.status == 3) {
            lock.emplace(engine::RunLockPathIn(data));
            ASSERT_EQ(lock->TryLock(), platform::InstanceLock::Outcome::Acquired);
        }
        const test::CommandResult result = Undo(c.args);
        EXPECT_EQ(result.status, c.status);
        // The message may go to either stream, so both are searched together.
        EXPECT_TRUE((result.out + result.err).contains(c.says))
            << result.out.constData() << result.err.constData();
        if (c.status == 3) {
            EXPECT_FALSE(QFile::exists(File("a.tmp"))) << "nothing restored while a run works";
        }
    }
}

} // namespace
