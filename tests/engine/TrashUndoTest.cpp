/*
 * Checks that a trash run by the cleaner writes a record of what it moved into a separate data
 * folder, and that undoing from that record puts each file back. The fixture builds a scratch tree
 * with "data" and a watched "w", applies the default filters, keeps direct off on the fake host
 * and points the cleaner's record path into "data". Each test first runs StartDeleting, then reads
 * the record back with ReadTrashRecord and hands it to UndoTrashRun. It then judges the restored
 * files, the fake host's log and what remains of the record, for full and partial restores, dry
 * runs, runs that leave the record alone, a link at the record's path and an entry outside its
 * folder.
 */
#include "engine/TrashUndo.h"
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "engine/TrashRecord.h"
#include "tests/engine/FakeRunHost.h"
#include "tests/support/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using pgm::test::FakeHost;
using pgm::test::TempTree;

// By bytes: a name that is not UTF-8 does not survive a QString.
QByteArray ReadAll(const QByteArray& path)
{
    // Opens the path as raw bytes. A missing file yields "<missing>" rather than an empty array,
    // so it can never equal the empty content that sub/deeper/b.tmp is written with.
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray data;
    char buffer[4096];
    // Reads 4096-byte chunks until read returns 0 at end of file or -1 on error; on an error, what
    // was read so far is returned.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, got);
    close(fd);
    return data;
}

void Write(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // A failed ASSERT here only returns from this helper; the calling test goes on and fails at
    // its own later checks.
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    // The mode given to open is reduced by the umask and is ignored when the file already exists,
    // so fchmod sets the exact bits that the restore test later compares, such as 0444 or 0755.
    fchmod(fd, mode);
    close(fd);
}

// Uses lstat, so a symbolic link counts as present by itself, without following it to its target.
bool Present(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}

// A trash run over "w" of a scratch tree with its record in "data", and the
// undo of it.
class TrashUndoTest : public testing::Test
{
protected:
    // The cleaner holds references to folders, filters and host; it is declared after them, so
    // they are built before it is.
    TrashUndoTest() : cleaner(folders, filters, host)
    {
        engine::ApplyDefaultFilters(filters);
        // Direct stays off for the trash runs; one test turns it on for a run that removes a file
        // while the record stays as it was.
        host.direct = false;
        host.messages = false;
        tree.Folder("data");
        tree.Folder("w");
        folders.Append(QFile::decodeName(tree.Path("w")));
        // The same path that Record and Undo read from, inside "data" and outside the watched "w".
        cleaner.TrashRecordPath = RecordPath();
    }
    QString DataFolder() const { return QFile::decodeName(tree.Path("data")); }
    QString RecordPath() const { return engine::TrashRecordPathIn(DataFolder()); }
    engine::TrashRecordRead Record() const { return engine::ReadTrashRecord(RecordPath()); }
    // Reads the record from disk on each call, so it sees what the last run or undo left. The
    // status check is EXPECT, not ASSERT, so a bad read is reported and the undo still runs on
    // whatever record came back.
    engine::UndoSummary Undo(bool dryRun = false)
    {
        const engine::TrashRecordRead read = Record();
        EXPECT_EQ(read.status, engine::TrashRecordRead::Status::Ok) << qPrintable(read.error);
        engine::UndoOptions options;
        options.dryRun = dryRun;
        return engine::UndoTrashRun(read.record, RecordPath(), host, options);
    }

    TempTree tree;
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    FakeHost host;
    engine::Cleaner cleaner;
};

TEST_F(TrashUndoTest, UndoAfterATrashRunRestoresEveryFileWithItsContentAndMode)
{
    // One name that goes into "sub" and holds a newline, a blank, '%' and the byte 0xFF, which is
    // not valid UTF-8, so the record and the restore must keep paths as bytes.
    const QByteArray odd("sub/new\nline \xFF%.tmp");
    struct File
    {
        QByteArray relative;
        QByteArray content;
        mode_t mode;
    };
    // Four matching files with distinct modes, including a read-only 0444 and an empty 0755 one;
    // keep.txt below does not match, as the count of 4 confirms.
    const File files[] = {
        {"a.tmp", "alpha", 0600},
        {"sub/Thumbs.db", "thumbs", 0444},
        {odd, "odd name", 0640},
        {"sub/deeper/b.tmp", "", 0755},
    };
    tree.Folder("w/sub/deeper");
    for (const File& f : files)
        Write(tree.Path("w/" + f.relative), f.content, f.mode);
    tree.File("w/keep.txt", 3);

    ASSERT_TRUE(cleaner.StartDeleting());
    ASSERT_EQ(cleaner.FileCount(), 4);
    for (const File& f : files)
        ASSERT_FALSE(Present(tree.Path("w/" + f.relative)));
    const engine::TrashRecordRead read = Record();
    ASSERT_EQ(read.status, engine::TrashRecordRead::Status::Ok) << qPrintable(read.error);
    EXPECT_TRUE(read.record.ended);
    EXPECT_EQ(read.record.folders, std::vector<QByteArray>{tree.Path("w")});
    EXPECT_EQ(read.record.entries.size(), 4u);
    EXPECT_TRUE(engine::LastTrashRunState(DataFolder()).available);

    // The trashed folder is gone as a whole: the undo makes it again.
    ASSERT_EQ(rmdir(tree.Path("w/sub/deeper").constData()), 0);
    // Cleared so the checks below see only the undo's calls and log lines.
    host.calls.clear();
    host.log.clear();
    const engine::UndoSummary summary = Undo();

    EXPECT_EQ(summary.restored, 4);
    // 19 bytes: "alpha" 5 + "thumbs" 6 + "odd name" 8 + the empty file 0, the same total the last
    // log line reports.
    EXPECT_EQ(summary.bytes, 5 + 6 + 8);
    EXPECT_TRUE(summary.failed.empty());
    EXPECT_TRUE(summary.recordError.isEmpty());
    for (const File& f : files) {
        SCOPED_TRACE(f.relative.constData());
        EXPECT_EQ(ReadAll(tree.Path("w/" + f.relative)), f.content);
        struct stat st;
        ASSERT_EQ(lstat(tree.Path("w/" + f.relative).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, f.mode);
    }
    // Five lines: one per restored file in record order, starting with a.tmp, and one closing
    // summary.
    EXPECT_EQ(host.log.size(), 5);
    EXPECT_EQ(host.log.first(), QStringLiteral(" File successfully restored from trashcan | ") +
                                    QFile::decodeName(tree.Path("w/a.tmp")));
    EXPECT_EQ(host.log.last(), QStringLiteral(" Restoring from trashcan finished |4 Files with "
                                              "together 19 Bytes have been restored from "
                                              "trashcan!"));
    // A full restore deletes the record file, so the data folder offers no undoable run and
    // reports nothing unusable.
    EXPECT_FALSE(Present(QFile::encodeName(RecordPath())));
    const engine::TrashUndoState after = engine::LastTrashRunState(DataFolder());
    EXPECT_FALSE(after.available);
    EXPECT_FALSE(after.unusable);
}

TEST_F(TrashUndoTest, ATakenPlaceAndAVanishedEntryAreReportedAndTheRestIsRestored)
{
    // Each file holds its own name as content, so c.tmp's restore can be checked by its bytes.
    for (const char* name : {"a.tmp", "b.tmp", "c.tmp"})
        Write(tree.Path(QByteArray("w/") + name), name);
    ASSERT_TRUE(cleaner.StartDeleting());
    const engine::TrashRecord record = Record().record;
    ASSERT_EQ(record.entries.size(), 3u);
    // Finds the recorded entry whose original path ends with the name; if none does, it adds a
    // test failure and returns the first entry so the test can go on.
    const auto entryOf = [&](const char* name) {
        for (const auto& entry : record.entries)
            if (entry.original.endsWith(name))
                return entry;
        ADD_FAILURE() << name;
        return record.entries[0];
    };
    // Recreating a.tmp at its original place makes its restore fail as PlaceTaken.
    Write(tree.Path("w/a.tmp"), "mine now");
    const auto gone = entryOf("b.tmp");
    // Deleting b.tmp's copy from the trash folder's "files" subfolder makes its restore fail as
    // Gone.
    ASSERT_EQ(unlink((gone.trashFolder + "/files/" + gone.trashName).constData()), 0);

    const engine::UndoSummary summary = Undo();

    EXPECT_EQ(summary.restored, 1);
    EXPECT_EQ(ReadAll(tree.Path("w/c.tmp")), "c.tmp");
    EXPECT_EQ(ReadAll(tree.Path("w/a.tmp")), "mine now") << "never overwritten";
    ASSERT_EQ(summary.failed.size(), 2u);
    for (const engine::UndoSummary::Failure& failure : summary.failed) {
        SCOPED_TRACE(failure.path.constData());
        EXPECT_EQ(failure.problem, failure.path.endsWith("a.tmp")
                                       ? platform::RestoreProblem::PlaceTaken
                                       : platform::RestoreProblem::Gone);
        EXPECT_TRUE(host.log.contains(QStringLiteral(" Error restoring from trashcan | ") +
                                      QFile::decodeName(failure.path) + QStringLiteral(": ") +
                                      failure.reason));
    }
    EXPECT_TRUE(host.log.last().endsWith(QStringLiteral(" 2 Files could not be restored!")));
    // The taken one can be tried again; nothing is left of the vanished one.
    const engine::TrashRecordRead rest = Record();
    ASSERT_EQ(rest.status, engine::TrashRecordRead::Status::Ok);
    // The record is rewritten to hold only a.tmp's entry, whose trashed copy is still in place, so
    // LastTrashRunState offers one entry.
    ASSERT_EQ(rest.record.entries.size(), 1u);
    EXPECT_EQ(rest.record.entries[0].original, tree.Path("w/a.tmp"));
    EXPECT_TRUE(Present(entryOf("a.tmp").trashFolder + "/files/" + entryOf("a.tmp").trashName));
    const engine::TrashUndoState state = engine::LastTrashRunState(DataFolder());
    EXPECT_TRUE(state.available);
    EXPECT_EQ(state.entries, 1u);
}

TEST_F(TrashUndoTest, ADryRunSaysWhatWouldBeRestoredAndChangesNothing)
{
    Write(tree.Path("w/a.tmp"), "a");
    Write(tree.Path("w/b.tmp"), "b");
    ASSERT_TRUE(cleaner.StartDeleting());
    // a.tmp's place stays free while b.tmp's is taken again: one would-be restore and one failure.
    Write(tree.Path("w/b.tmp"), "taken");
    const QByteArray before = ReadAll(QFile::encodeName(RecordPath()));
    host.log.clear();

    // With dryRun set the summary counts a.tmp as restored, yet the file stays away, nothing is
    // logged and the record keeps its bytes.
    const engine::UndoSummary summary = Undo(true);

    EXPECT_EQ(summary.restored, 1);
    EXPECT_EQ(summary.failed.size(), 1u);
    EXPECT_FALSE(Present(tree.Path("w/a.tmp")));
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_EQ(ReadAll(QFile::encodeName(RecordPath())), before);
}

TEST_F(TrashUndoTest, ARunThatMovesNothingOrDeletesKeepsTheLastTrashRunsRecord)
{
    Write(tree.Path("w/a.tmp"), "a");
    ASSERT_TRUE(cleaner.StartDeleting());
    const QByteArray record = ReadAll(QFile::encodeName(RecordPath()));
    ASSERT_TRUE(record.contains("entry "));

    ASSERT_TRUE(cleaner.StartDeleting()); // into the trash, nothing matches
    tree.File("w/b.tmp", 1);
    // With direct set, this run's b.tmp is gone while the record keeps the bytes of the first run,
    // as does the run that matched nothing.
    host.direct = true;
    ASSERT_TRUE(cleaner.StartDeleting());
    EXPECT_FALSE(tree.Exists("w/b.tmp"));

    EXPECT_EQ(ReadAll(QFile::encodeName(RecordPath())), record);
}

TEST_F(TrashUndoTest, ALinkAtTheRecordsNameIsReplacedNeverWrittenThrough)
{
    Write(tree.Path("target"), "precious");
    // A symbolic link stands at the record's path, pointing at a file with other content.
    ASSERT_EQ(symlink(tree.Path("target").constData(), QFile::encodeName(RecordPath()).constData()),
              0);
    Write(tree.Path("w/a.tmp"), "a");

    ASSERT_TRUE(cleaner.StartDeleting());

    // The target keeps its bytes and the record reads back with one entry, so the run wrote its
    // record at the link's name, not through the link.
    EXPECT_EQ(ReadAll(tree.Path("target")), "precious");
    const engine::TrashRecordRead read = Record();
    EXPECT_EQ(read.status, engine::TrashRecordRead::Status::Ok) << qPrintable(read.error);
    EXPECT_EQ(read.record.entries.size(), 1u);
}

TEST_F(TrashUndoTest, AnEntryOutsideItsRecordedFolderIsNeverRestored)
{
    // A file that really went to the trash from elsewhere, claimed by a
    // record for the watched folder: its info file fits, its place does not.
    tree.Folder("elsewhere");
    Write(tree.Path("elsewhere/x.tmp"), "x");
    // Watching "elsewhere" too lets a real trash run move x.tmp and record it.
    folders.Append(QFile::decodeName(tree.Path("elsewhere")));
    ASSERT_TRUE(cleaner.StartDeleting());
    engine::TrashRecord record = Record().record;
    ASSERT_EQ(record.entries.size(), 1u);
    // Edits the record in memory only: its sole folder becomes "w" and the entry's folder index 0
    // points at it, while the trashed file's own data still names "elsewhere".
    record.folders = {tree.Path("w")};
    record.entries[0].folder = 0;

    const engine::UndoSummary summary =
        engine::UndoTrashRun(record, RecordPath(), host, engine::UndoOptions());

    EXPECT_EQ(summary.restored, 0);
    ASSERT_EQ(summary.failed.size(), 1u);
    EXPECT_EQ(summary.failed[0].problem, platform::RestoreProblem::OutsideFolder);
    // The refused entry is not put back at its original place.
    EXPECT_FALSE(Present(tree.Path("elsewhere/x.tmp")));
}

} // namespace
