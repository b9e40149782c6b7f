/*
 * Tests the record of the last trash run. FormatTrashRecord writes a header line, folder lines,
 * entry lines and an end line, escaping each path so it stays one field of its line.
 * ParseTrashRecord accepts only what the writer writes and marks anything else Unusable, with an
 * error that begins with the name it is given. A record cut off after whole lines is still Ok but
 * not ended. ReadTrashRecord refuses links, non-regular and oversized files without blocking, and
 * LastTrashRunState tells an unusable record apart from a missing one.
 */
#include "engine/TrashRecord.h"
#include "engine/TrashUndo.h"
#include "tests/support/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using pgm::test::TempTree;
using Status = engine::TrashRecordRead::Status;

// A path may hold any byte but NUL; the record keeps each one, blanks and
// line breaks included, as one field of its line.
TEST(TrashRecord, EveryByteOfAPathSurvivesTheRecord)
{
    // Every byte from 1 to 255 except '/', so the name is still one path component that holds
    // blanks, tabs and line breaks.
    QByteArray all;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '/')
            all += static_cast<char>(byte);
    engine::TrashRecord record;
    record.startedAt = 1700000000;
    record.folders = {"/w " + all};
    // Fields: the original path, the trash folder, the name within the trash and a last value of
    // 0.
    record.entries.push_back({"/w " + all + '/' + all, "/h/Trash " + all, all, 0});
    record.ended = true;
    const QByteArray text = engine::FormatTrashRecord(record);
    // Header, folder, entry and end make four lines: no byte of a name may break a line.
    EXPECT_EQ(text.count('\n'), 4) << "one line each, whatever the names hold";
    const engine::TrashRecordRead read = engine::ParseTrashRecord(text, QStringLiteral("R"));
    ASSERT_EQ(read.status, Status::Ok) << qPrintable(read.error);
    EXPECT_EQ(read.record.folders, record.folders);
    ASSERT_EQ(read.record.entries.size(), 1u);
    EXPECT_EQ(read.record.entries[0].original, record.entries[0].original);
    EXPECT_EQ(read.record.entries[0].trashFolder, record.entries[0].trashFolder);
    EXPECT_EQ(read.record.entries[0].trashName, record.entries[0].trashName);
    // Only what the writer writes is read: no raw blank, tab or non-ASCII
    // byte, no lower-case or short escape.
    for (const QByteArray bad :
         {"/w/a%", "/w/a%4", "/w/%zz", "/w/%c3%a4", "/w/a\tb", "/w/\xC3\xA4"}) {
        SCOPED_TRACE(bad.constData());
        // A header, a folder and one entry whose first field is the damaged path; nothing else in
        // it is wrong.
        const QByteArray damaged =
            "purgomat-last-trash-run 1 1\nfolder /w\nentry " + bad + " /h/Trash a\n";
        EXPECT_EQ(engine::ParseTrashRecord(damaged, QStringLiteral("R")).status, Status::Unusable);
    }
}

TEST(TrashRecord, OnlyAWellFormedRecordIsTrusted)
{
    const QByteArray head = "purgomat-last-trash-run 1 1700000000\n";
    const QByteArray folder = "folder /w\n";
    const QByteArray entry = "entry /w/a%0A.tmp /h/Trash a%0A.tmp\n";
    struct Case
    {
        const char* name;
        QByteArray text;
        Status status;
        std::size_t entries = 0;
        bool ended = false;
    };
    // A record cut off inside a line drops only the partial line, and "ended" stays false until an
    // "end" line is read.
    const Case cases[] = {
        {"whole", head + folder + entry + entry + "end\n", Status::Ok, 2, true},
        {"cut off after a line", head + folder + entry, Status::Ok, 1, false},
        {"cut off inside a line", head + folder + entry + "entry /w/b.tmp /h/Tr", Status::Ok, 1,
         false},
        {"empty", "", Status::Unusable},
        {"cut off in the header", "purgomat-last-trash", Status::Unusable},
        {"another file", "[Settings]\nLogfile=1\n", Status::Unusable},
        {"another version", "purgomat-last-trash-run 2 1\n", Status::Unusable},
        {"entry before a folder", head + entry, Status::Unusable},
        {"relative place", head + folder + "entry w/a /h/Trash a\n", Status::Unusable},
        {"name with a slash", head + folder + "entry /w/a /h/Trash x/a\n", Status::Unusable},
        {"name that climbs", head + folder + "entry /w/a /h/Trash ..\n", Status::Unusable},
        {"bad escape", head + folder + "entry /w/%G0 /h/Trash a\n", Status::Unusable},
        {"field missing", head + folder + "entry /w/a /h/Trash\n", Status::Unusable},
        {"unknown line", head + folder + "remove /etc/passwd\n", Status::Unusable},
        {"line after the end", head + folder + "end\n" + entry, Status::Unusable},
        {"relative folder", head + "folder w\n", Status::Unusable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::TrashRecordRead read = engine::ParseTrashRecord(c.text, QStringLiteral("R"));
        EXPECT_EQ(read.status, c.status) << qPrintable(read.error);
        EXPECT_EQ(read.record.entries.size(), c.entries);
        EXPECT_EQ(read.record.ended, c.ended);
        // The name given to the parser, here "R", starts every error, so a message can say which
        // file it means.
        if (c.status == Status::Unusable) {
            EXPECT_TRUE(read.error.startsWith(QStringLiteral("R: "))) << qPrintable(read.error);
        }
    }
    // Decoding "%0A" gives a real line break, and writing the parsed record again reproduces the
    // text byte for byte.
    const engine::TrashRecordRead whole = engine::ParseTrashRecord(cases[0].text, QString());
    EXPECT_EQ(whole.record.entries[0].original, QByteArray("/w/a\n.tmp"));
    EXPECT_EQ(engine::FormatTrashRecord(whole.record), cases[0].text);
}

// Each case puts something at the record path and checks that reading it ends within ten seconds.
// A FIFO opened for reading would wait for a writer, and a huge file would take long to read.
TEST(TrashRecord, ALinkAFifoOrAHugeFileIsRefusedWithoutWaiting)
{
    TempTree tree;
    tree.Folder("data");
    const QString path = engine::TrashRecordPathIn(QFile::decodeName(tree.Path("data")));
    const QByteArray name = QFile::encodeName(path);
    const QByteArray good = "purgomat-last-trash-run 1 1\nfolder /w\nentry /w/a /h/Trash a\nend\n";
    struct Case
    {
        const char* name;
        std::function<void()> make;
        Status status;
        const char* says;
    };
    const Case cases[] = {
        {"missing", [] {}, Status::Missing, ""},
        {"link",
         [&] {
             QFile target(QFile::decodeName(tree.Path("elsewhere")));
             ASSERT_TRUE(target.open(QIODevice::WriteOnly));
             target.write(good);
             target.close();
             ASSERT_EQ(symlink(tree.Path("elsewhere").constData(), name.constData()), 0);
         },
         Status::Unusable, "symbolic link"},
        {"fifo", [&] { ASSERT_EQ(mkfifo(name.constData(), 0600), 0); }, Status::Unusable,
         "not a regular file"},
        {"folder", [&] { ASSERT_EQ(mkdir(name.constData(), 0700), 0); }, Status::Unusable,
         "not a regular file"},
        {"huge",
         [&] {
             const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(write(fd, good.constData(), static_cast<size_t>(good.size())), good.size());
             // Grows the file to one byte past the limit after a valid start, so its size alone
             // must be the reason for refusing it.
             ASSERT_EQ(ftruncate(fd, engine::MaxTrashRecordBytes + 1), 0);
             close(fd);
         },
         Status::Unusable, "larger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left: unlink removes a file, link or FIFO, and rmdir
        // removes a folder.
        unlink(name.constData());
        rmdir(name.constData());
        unlink(tree.Path("elsewhere").constData());
        c.make();
        auto reading =
            std::async(std::launch::async, [&] { return engine::ReadTrashRecord(path); });
        // Run on another thread so that a blocked read fails the test instead of hanging it.
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const engine::TrashRecordRead read = reading.get();
        EXPECT_EQ(read.status, c.status);
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.says))) << qPrintable(read.error);
        EXPECT_TRUE(read.record.entries.empty());
        // The state that is built from the data folder must agree with the direct read: nothing to
        // undo, and unusable only where the read said Unusable, with the same reason.
        const engine::TrashUndoState state =
            engine::LastTrashRunState(QFile::decodeName(tree.Path("data")));
        EXPECT_FALSE(state.available);
        // A record that is there but cannot be used is told apart from none.
        EXPECT_EQ(state.unusable, c.status == engine::TrashRecordRead::Status::Unusable);
        EXPECT_EQ(state.unusableReason, state.unusable ? read.error : QString());
    }
}

} // namespace
