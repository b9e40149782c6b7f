/*
 * Drives engine::Cleaner over a real temporary tree with a FakeHost that records every log,
 * status, pop-up, question and error call as "kind|text" and lets a test act at each event pump.
 * The fixture builds the Cleaner on two CheckListModels, the watched folders and the filters with
 * the defaults applied, and on the host. StartDeleting returns only when the run is over, so
 * checks follow it directly. The tests cover direct and trash runs, totals, failures, links, long
 * paths, vanished folders and their questions, aborts and close requests at chosen pumps, nested
 * starts, log write errors, the per-account run lock and the event observer.
 */
#include "engine/Cleaner.h"
#include "engine/CheckListModel.h"
#include "engine/Filters.h"
#include "engine/RunHost.h"
#include "platform/InstanceLock.h"
#include "platform/Mounts.h"
#include "platform/Result.h"
#include "tests/engine/FakeRunHost.h"
#include "tests/support/TempTree.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using pgm::test::FakeHost;
using pgm::test::TempTree;

class CleanerTest : public testing::Test
{
protected:
    // cleaner is built on folders, filters and host. They are declared before it, so they are
    // constructed first. The default filters go in after construction but before any run.
    CleanerTest() : cleaner(folders, filters, host) { engine::ApplyDefaultFilters(filters); }

    // The path bytes are decoded as a file name, so names that are not UTF-8 survive the trip into
    // the list.
    void Watch(const QByteArray& path, bool checked = true)
    {
        folders.Append(QFile::decodeName(path), checked);
    }
    // The QString form of a path in the tree, as it appears in the host's records.
    QString P(const char* relative) const { return QFile::decodeName(tree.Path(relative)); }

    TempTree tree;
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    FakeHost host;
    engine::Cleaner cleaner;
};

TEST_F(CleanerTest, DirectRunRemovesEveryMatchAndReportsEachInFourPlaces)
{
    tree.File("a.tmp", 12);
    tree.File("sub/Thumbs.db", 30);
    tree.File("keep.txt", 5);
    Watch(tree.Root());

    // StartDeleting returns true when a run actually took place.
    EXPECT_TRUE(cleaner.StartDeleting());

    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_FALSE(tree.Exists("sub/Thumbs.db"));
    EXPECT_TRUE(tree.Exists("keep.txt"));
    EXPECT_EQ(cleaner.FileCount(), 2);
    EXPECT_EQ(cleaner.ByteTotal(), 42);
    // Each removed file gives a log, a status and a pop-up call in that order, then one summary
    // log follows. 12 + 30 = 42 bytes; keep.txt matches no filter and is neither counted nor
    // named.
    EXPECT_EQ(host.calls,
              (QStringList{
                  QStringLiteral("log| File successfully deleted | ") + P("a.tmp"),
                  QStringLiteral("status|Gelöscht: ") + P("a.tmp"),
                  QStringLiteral("popup|Datei gelöscht:<br>") + P("a.tmp"),
                  QStringLiteral("log| File successfully deleted | ") + P("sub/Thumbs.db"),
                  QStringLiteral("status|Gelöscht: ") + P("sub/Thumbs.db"),
                  QStringLiteral("popup|Datei gelöscht:<br>") + P("sub/Thumbs.db"),
                  QStringLiteral(
                      "log| Direct Deleting finished |2 Files with together 42 Bytes have been "
                      "deleted!"),
              }));
    // Once the run is over, the abort button is disabled again and Running is false.
    EXPECT_FALSE(host.abortEnabled);
    EXPECT_FALSE(cleaner.Running());
}

TEST_F(CleanerTest, TrashRunMovesMatchesAndUsesTheTrashWording)
{
    tree.File("a.tmp", 7);
    tree.File("cache.tmp/inner.tmp", 3);
    tree.File("cache.tmp/report.odt", 5); // a matching folder is walked, not moved
    Watch(tree.Root());
    // host.direct false selects the trash; messages false switches the pop-ups off.
    host.direct = false;
    host.messages = false;

    cleaner.StartDeleting();

    // inner.tmp lands in the trash under its own name. The matching folder cache.tmp stays,
    // walked, with report.odt inside.
    EXPECT_TRUE(tree.InTrash("a.tmp"));
    EXPECT_TRUE(tree.InTrash("inner.tmp"));
    EXPECT_TRUE(tree.Exists("cache.tmp/report.odt"));
    EXPECT_FALSE(tree.InTrash("cache.tmp"));
    EXPECT_EQ(cleaner.FileCount(), 2);
    // 7 + 3 = 10 bytes; report.odt matches no filter and is not counted.
    EXPECT_EQ(cleaner.ByteTotal(), 10);
    EXPECT_EQ(host.log, (QStringList{
                            QStringLiteral(" File successfully moved to trashcan | ") + P("a.tmp"),
                            QStringLiteral(" File successfully moved to trashcan | ") +
                                P("cache.tmp/inner.tmp"),
                            QStringLiteral(" Moving to trashcan finished |2 Files with together "
                                           "10 Bytes have been sent to trashcan!"),
                        }));
    // The status wording is "Verschoben" in a trash run. The last status line names the last file
    // moved.
    EXPECT_EQ(host.Filtered(QStringLiteral("status")).last(),
              QStringLiteral("Verschoben: ") + P("cache.tmp/inner.tmp"));
    EXPECT_TRUE(host.Filtered(QStringLiteral("popup")).isEmpty());
}

TEST_F(CleanerTest, FailuresAreReportedAndNotCounted)
{
    tree.File("ro.tmp", 9);
    // Only the file loses its write permission; its folder stays writable. A direct run is
    // expected to honour this mark itself.
    chmod(tree.Path("ro.tmp").constData(), 0444);
    tree.File("cache.tmp/x.txt");
    tree.File("empty.tmp");
    tree.File("thumbs.db", 4);
    filters.Append(QStringLiteral("*.db")); // thumbs.db is matched twice, removed once
    Watch(tree.Root());

    cleaner.StartDeleting();

    EXPECT_TRUE(tree.Exists("ro.tmp")) << "the read-only mark is respected";
    EXPECT_TRUE(tree.Exists("cache.tmp/x.txt"));
    EXPECT_FALSE(tree.Exists("empty.tmp"));
    EXPECT_FALSE(tree.Exists("thumbs.db"));
    EXPECT_EQ(cleaner.FileCount(), 2); // empty.tmp and thumbs.db once
    // empty.tmp adds 0 bytes and thumbs.db 4. ro.tmp's 9 bytes are not counted because it failed.
    EXPECT_EQ(cleaner.ByteTotal(), 4);
    const QStringList log = host.log;
    EXPECT_TRUE(log.contains(QStringLiteral(" Error deleting file | ") + P("ro.tmp")));
    EXPECT_FALSE(log.join(u'\n').contains(P("cache.tmp")))
        << "a matching folder is no failure: it is not a file to remove";
    EXPECT_TRUE(log.contains(QStringLiteral(" File successfully deleted | ") + P("empty.tmp")));
    // thumbs.db matches both the default filter and *.db. It is removed and logged once, with no
    // error from a second match.
    EXPECT_EQ(log.count(QStringLiteral(" File successfully deleted | ") + P("thumbs.db")), 1);
    EXPECT_EQ(log.count(QStringLiteral(" Error deleting file | ") + P("thumbs.db")), 0)
        << "no second attempt at a file just removed";
    EXPECT_EQ(cleaner.FailedCount(), 1) << "ro.tmp alone";
    EXPECT_TRUE(host.Filtered(QStringLiteral("popup"))
                    .contains(QStringLiteral("Fehler beim Löschen der Datei:<br>") + P("ro.tmp")));
    EXPECT_TRUE(
        host.Filtered(QStringLiteral("status")).contains(QStringLiteral("Fehler: ") + P("ro.tmp")));
}

TEST_F(CleanerTest, ReadOnlyFileGoesToTheTrash)
{
    // In a trash run the read-only mark does not stop the move.
    tree.File("ro.tmp", 9);
    chmod(tree.Path("ro.tmp").constData(), 0444);
    Watch(tree.Root());
    host.direct = false;
    cleaner.StartDeleting();
    EXPECT_TRUE(tree.InTrash("ro.tmp"));
    EXPECT_EQ(cleaner.FileCount(), 1);
}

TEST_F(CleanerTest, LinksAndNamesThatAreNotUtf8)
{
    TempTree outside;
    outside.File("precious.tmp", 3);
    outside.File("target.txt", 3);
    // linked points to a folder outside and pointer.tmp to a file outside. The third name holds
    // bytes that are not valid UTF-8.
    tree.Link("linked", outside.Root());
    tree.Link("pointer.tmp", outside.Path("target.txt"));
    tree.File("bad\xff\xfe.tmp", 2);
    Watch(tree.Root());

    cleaner.StartDeleting();

    EXPECT_TRUE(outside.Exists("precious.tmp")) << "a linked folder is never entered";
    EXPECT_TRUE(outside.Exists("target.txt"));
    EXPECT_FALSE(tree.Exists("pointer.tmp")) << "the link itself is removed";
    EXPECT_FALSE(tree.Exists("bad\xff\xfe.tmp"));
    EXPECT_TRUE(tree.Exists("linked"));
    // The count covers pointer.tmp and the badly named file. The link counts 0 bytes, so the total
    // is the 2 bytes of the other file.
    EXPECT_EQ(cleaner.FileCount(), 2);
    EXPECT_EQ(cleaner.ByteTotal(), 2) << "a link counts 0 bytes";
}

TEST_F(CleanerTest, PathsLongerThanOneSystemCallTakes)
{
    const QByteArray folder = tree.LongFolder(PATH_MAX + 300, "deep.tmp");
    Watch(tree.Root());
    cleaner.StartDeleting();
    // The first record names deep.tmp below the long folder, so the run reached it although its
    // full path exceeds PATH_MAX.
    EXPECT_EQ(host.log.first(), QStringLiteral(" File successfully deleted | ") +
                                    QFile::decodeName(folder) + QStringLiteral("/deep.tmp"));
    EXPECT_EQ(cleaner.ByteTotal(), 5);
}

TEST_F(CleanerTest, TotalsBeyondThirtyTwoBits)
{
    tree.File("huge.tmp", 3LL * 1024 * 1024 * 1024); // sparse
    Watch(tree.Root());
    cleaner.StartDeleting();
    // 3 × 1024³ = 3221225472 bytes, past the 32-bit range. Both the counter and the summary text
    // keep the full value.
    EXPECT_EQ(cleaner.ByteTotal(), 3LL * 1024 * 1024 * 1024);
    EXPECT_EQ(host.log.last(), QStringLiteral(" Direct Deleting finished |1 Files with together "
                                              "3221225472 Bytes have been deleted!"));
}

TEST_F(CleanerTest, OnlyStatusAndCountersWithLoggingAndPopupsOff)
{
    tree.File("a.tmp", 1);
    Watch(tree.Root());
    // With logging and pop-ups off, only the status line is left; not even the summary is logged.
    host.logging = false;
    host.messages = false;
    cleaner.StartDeleting();
    // The counters still count what the run removed.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("status|Gelöscht: ") + P("a.tmp")});
    EXPECT_EQ(cleaner.FileCount(), 1);
}

TEST_F(CleanerTest, EmptyListsOnlyWriteTheSummary)
{
    // No folder is watched and the filters are cleared. The run still logs its summary with zero
    // counts.
    filters.SetEntries({});
    cleaner.StartDeleting();
    EXPECT_EQ(host.calls, QStringList{QStringLiteral(
                              "log| Direct Deleting finished |0 Files with together 0 Bytes "
                              "have been deleted!")});
}

TEST_F(CleanerTest, VanishedFoldersInAnInteractiveRun)
{
    tree.File("live/a.tmp");
    const QByteArray gone = tree.Path("gone");
    const QByteArray gone2 = tree.Path("gone2");
    Watch(gone);
    Watch(tree.Path("live"));
    Watch(gone2);
    Watch(tree.Path("unchecked-gone"), false);
    // gone is watched twice, at rows 0 and 4.
    Watch(gone);
    // The answers are used in the order the questions come: gone at row 0 gets Yes, gone2 gets No,
    // gone at row 4 gets Yes. The unchecked entry is never looked at, so it gets no question.
    host.answers = {true, false, true};
    cleaner.InteractiveRun = true;

    cleaner.StartDeleting();

    const QString g = QFile::decodeName(gone);
    const QString g2 = QFile::decodeName(gone2);
    const QString question = QStringLiteral("ask|Achtung! Das Verzeichnis %1 existiert nicht! "
                                            "Möchten Sie ihn entfernen, ansonsten wird es "
                                            "übersprungen!|Bestätigung erforderlich");
    EXPECT_EQ(host.Filtered(QStringLiteral("ask")).size(), 3);
    // The missing folder is logged before the question is asked.
    EXPECT_EQ(host.calls.first(), QStringLiteral("log| Folder doesnt exist |") + g);
    EXPECT_EQ(host.calls.at(1), question.arg(g));
    EXPECT_TRUE(host.calls.contains(question.arg(g2)));
    // Both entries of the folder answered Yes go; the one answered No stays.
    ASSERT_EQ(folders.Count(), 3);
    // Rows left: live, gone2 (answered No) and the unchecked entry.
    EXPECT_EQ(folders.Text(0), P("live"));
    EXPECT_EQ(folders.Text(1), g2);
    EXPECT_EQ(host.log.count(QStringLiteral(" Folder removed from List |") + g), 2);
    EXPECT_FALSE(host.log.contains(QStringLiteral(" Folder doesnt exist |") + P("unchecked-gone")));
    // Only live/a.tmp was removed, and the summary says 1 file.
    EXPECT_TRUE(host.log.last().startsWith(QStringLiteral(" Direct Deleting finished |1 Files")));
}

TEST_F(CleanerTest, VanishedFolderInAnAutomaticRunIsOnlyLogged)
{
    // InteractiveRun stays false: there is no question and the entry is kept.
    Watch(tree.Path("gone"));
    cleaner.StartDeleting();
    EXPECT_TRUE(host.Filtered(QStringLiteral("ask")).isEmpty());
    EXPECT_EQ(folders.Count(), 1);
    EXPECT_EQ(host.log.first(), QStringLiteral(" Folder doesnt exist |") + P("gone"));
}

TEST_F(CleanerTest, AbortDuringTheWalkRemovesNothingAndKeepsFoldersToDrop)
{
    Watch(tree.Path("gone"));
    tree.File("a.tmp");
    tree.File("b.tmp");
    Watch(tree.Root());
    cleaner.InteractiveRun = true;
    // An abort at every pump; the first pump falls in the walk, so no file is reached.
    host.onPump = [this](int) {
        cleaner.AbortButtonClick();
    };

    cleaner.StartDeleting();

    EXPECT_TRUE(tree.Exists("a.tmp"));
    EXPECT_TRUE(tree.Exists("b.tmp"));
    EXPECT_EQ(folders.Count(), 2) << "the folder answered Yes stays after an abort";
    // A user abort ends with an error notice and then the abort record, with no summary after it.
    EXPECT_EQ(host.calls.mid(host.calls.size() - 2),
              (QStringList{QStringLiteral("error|Aktion abgebrochen!!|Abbruch"),
                           QStringLiteral("log| Purgomat aborted by User |")}));
    // The request is cleared when the run ends, so it cannot stop the next run.
    EXPECT_FALSE(cleaner.AbortRequested());
    EXPECT_FALSE(host.abortEnabled);
}

TEST_F(CleanerTest, AbortBetweenFilesStopsBeforeTheNextFile)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    tree.File("c.tmp");
    Watch(tree.Root());
    // Pump 1 is the walk of the folder; pump 2 comes with the first file.
    host.onPump = [this](int pump) {
        if (pump == 2)
            cleaner.AbortButtonClick();
    };
    cleaner.StartDeleting();
    // a.tmp was removed with pump 2 before the abort took hold. The log holds its record and the
    // abort record, with no summary.
    EXPECT_EQ(cleaner.FileCount(), 1);
    EXPECT_EQ(host.log.size(), 2);
    EXPECT_EQ(host.log.last(), QStringLiteral(" Purgomat aborted by User |"));
}

// With a single file, an abort at pump 2 finds no file left. The run ends with its normal summary
// and clears the request.
TEST_F(CleanerTest, AbortWithNoFileLeftEndsNormallyAndDoesNotLinger)
{
    tree.File("a.tmp");
    Watch(tree.Root());
    host.onPump = [this](int pump) {
        if (pump == 2)
            cleaner.AbortButtonClick();
    };
    cleaner.StartDeleting();
    EXPECT_TRUE(host.log.last().startsWith(QStringLiteral(" Direct Deleting finished |1 Files")));
    EXPECT_FALSE(cleaner.AbortRequested());

    host.onPump = {};
    cleaner.AbortButtonClick(); // outside a run: no effect on the next one
    tree.File("b.tmp");
    cleaner.StartDeleting();
    // The click between runs had no effect: the next run removes b.tmp.
    EXPECT_FALSE(tree.Exists("b.tmp"));
}

TEST_F(CleanerTest, MethodSwitchedDuringTheRun)
{
    tree.File("a.tmp", 1);
    tree.File("b.tmp", 2);
    tree.File("c.tmp", 4);
    Watch(tree.Root());
    // Only the first call of the host's method choice answers direct, so the method is asked again
    // for each file.
    host.directByCall = [](int call) {
        return call == 0;
    };
    cleaner.StartDeleting();
    EXPECT_EQ(host.log.filter(QStringLiteral(" File successfully deleted ")).size(), 1);
    EXPECT_EQ(host.log.filter(QStringLiteral(" File successfully moved to trashcan ")).size(), 2);
    // The summary takes the trash wording of the last choice and counts all three files: 1 + 2 + 4
    // = 7 bytes.
    EXPECT_EQ(host.log.last(), QStringLiteral(" Moving to trashcan finished |3 Files with "
                                              "together 7 Bytes have been sent to trashcan!"));
}

TEST_F(CleanerTest, RunsNeverOverlapAndListEditsDuringARunAreSafe)
{
    tree.File("one/a.tmp");
    tree.File("two/b.tmp");
    Watch(tree.Path("one"));
    Watch(tree.Path("two"));
    bool innerStarted = true;
    // At the first pump a nested StartDeleting is tried and both entries are deleted from the list
    // under the running walk.
    host.onPump = [&](int pump) {
        if (pump == 1) {
            innerStarted = cleaner.StartDeleting();
            folders.Delete(1); // the user deletes an entry meanwhile
            folders.Delete(0);
        }
    };
    EXPECT_TRUE(cleaner.StartDeleting());
    // The nested start is refused while a run is going.
    EXPECT_FALSE(innerStarted);
    EXPECT_FALSE(tree.Exists("one/a.tmp"));
    EXPECT_FALSE(tree.Exists("two/b.tmp")) << "the run works on the list as it started";
    EXPECT_EQ(folders.Count(), 0);
    // Only one summary was written, so only one run took place.
    EXPECT_EQ(host.log.filter(QStringLiteral("finished")).size(), 1);
}

TEST_F(CleanerTest, LogWriteErrorEndsTheRunAndLeavesItIdle)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    Watch(tree.Root());
    // failLog makes the host's log writing fail. The test expects a platform::FileError out of
    // StartDeleting after the first file is gone.
    host.failLog = true;
    EXPECT_THROW(cleaner.StartDeleting(), platform::FileError);
    EXPECT_FALSE(cleaner.Running());
    EXPECT_FALSE(host.abortEnabled);
    EXPECT_EQ(cleaner.FileCount(), 1) << "the removed file is counted, not reported as failed";

    host.failLog = false;
    // The error left the Cleaner idle, so a new run is accepted and removes the remaining b.tmp.
    EXPECT_TRUE(cleaner.StartDeleting());
    EXPECT_FALSE(tree.Exists("b.tmp"));
}

TEST_F(CleanerTest, EntriesThatAreNotAbsolutePathsAreNeverSearched)
{
    // Each entry would name a real folder if it were resolved against the
    // working folder.
    tree.File("Documents/a.tmp");
    tree.File("x/b.tmp");
    tree.File("~/x/c.tmp");
    // Relative, empty, tilde and dot-dot entries. The tree holds folders under these names, so
    // resolving them from the tree root would find files.
    const QString entries[] = {QStringLiteral("Documents"), QStringLiteral("./x"), QString(),
                               QStringLiteral("~/x"), QStringLiteral("x/../x")};
    for (const QString& entry : entries)
        folders.Append(entry);
    // Keeps a descriptor of the current folder so the test can return to it. The run works with
    // the tree root as its working folder, so any relative lookup would land in the tree.
    const int previous = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(previous, 0);
    ASSERT_EQ(chdir(tree.Root().constData()), 0);
    cleaner.InteractiveRun = true;
    cleaner.StartDeleting();
    EXPECT_EQ(fchdir(previous), 0);
    close(previous);

    for (const char* name : {"Documents/a.tmp", "x/b.tmp", "~/x/c.tmp"})
        EXPECT_TRUE(tree.Exists(name)) << name;
    for (const QString& entry : entries)
        EXPECT_TRUE(host.log.contains(QStringLiteral(" Folder doesnt exist |") + entry))
            << qPrintable(entry);
    // Each entry is asked about as a vanished folder. All five are dropped, so each was answered
    // Yes.
    EXPECT_EQ(host.Filtered(QStringLiteral("ask")).size(), 5) << "asked as a vanished folder";
    EXPECT_EQ(folders.Count(), 0) << "each answered Yes is dropped";
}

TEST_F(CleanerTest, PopUpShowsMarkupInPathsAsTheCharactersTheyAre)
{
    struct Case
    {
        QByteArray name;
        QString shown; // in the pop-up, after the watched folder's path
    };
    // Markup in file names is escaped in the pop-up, text that already looks like an entity
    // included, while the status and the log keep the raw text.
    const Case cases[] = {
        {"<img src=/etc/hostname>x.tmp", QStringLiteral("/&lt;img src=/etc/hostname&gt;x.tmp")},
        {"a&nbsp;b.tmp", QStringLiteral("/a&amp;nbsp;b.tmp")},
        {"&lt;br&gt;.tmp", QStringLiteral("/&amp;lt;br&amp;gt;.tmp")},
    };
    for (const Case& c : cases)
        tree.File(c.name);
    Watch(tree.Root());
    cleaner.StartDeleting();
    const QStringList popups = host.Filtered(QStringLiteral("popup"));
    const QStringList status = host.Filtered(QStringLiteral("status"));
    for (const Case& c : cases) {
        EXPECT_TRUE(
            popups.contains(QStringLiteral("Datei gelöscht:<br>") + tree.RootText() + c.shown))
            << c.name.constData();
        EXPECT_TRUE(status.contains(QStringLiteral("Gelöscht: ") + P(c.name.constData())))
            << "the status keeps the raw text: " << c.name.constData();
        EXPECT_TRUE(host.log.contains(QStringLiteral(" File successfully deleted | ") +
                                      P(c.name.constData())))
            << c.name.constData();
    }
}

TEST_F(CleanerTest, StopForCloseDuringTheWalkEndsBeforeAnyRemovalOrFurtherWalk)
{
    Watch(tree.Path("gone")); // answered Yes, yet never dropped
    for (const char* name : {"one/a.tmp", "two/b.tmp", "three/c.tmp"}) {
        tree.File(name);
        Watch(tree.Path(QByteArray(name).left(QByteArray(name).indexOf('/'))));
    }
    cleaner.InteractiveRun = true;
    // Every pump asks for a stop; the first pump falls during the walk.
    host.onPump = [this](int) {
        cleaner.StopForClose();
    };

    cleaner.StartDeleting();

    EXPECT_EQ(host.pumps, 1) << "no folder is walked after the request";
    for (const char* name : {"one/a.tmp", "two/b.tmp", "three/c.tmp"})
        EXPECT_TRUE(tree.Exists(name)) << name;
    // All four entries stay: the Yes for gone is not applied once a stop was asked.
    EXPECT_EQ(folders.Count(), 4);
    EXPECT_TRUE(host.Filtered(QStringLiteral("error")).isEmpty()) << "no notice to click away";
    // A stop writes the abort record and then the summary, with no notice. A user abort instead
    // shows a notice and writes no summary.
    EXPECT_EQ(host.log.mid(host.log.size() - 2),
              (QStringList{QStringLiteral(" Purgomat aborted by User |"),
                           QStringLiteral(" Direct Deleting finished |0 Files with together 0 "
                                          "Bytes have been deleted!")}));
    EXPECT_FALSE(cleaner.Running());
    EXPECT_FALSE(host.abortEnabled);
}

TEST_F(CleanerTest, StopForCloseBetweenFilesSummarisesWhatWasDone)
{
    tree.File("a.tmp", 1);
    tree.File("b.tmp", 2);
    tree.File("c.tmp", 4);
    Watch(tree.Root());
    // Pump 2 comes with the first file: the user switches to the trash and
    // closes the window; the summary takes the method of that moment.
    host.onPump = [this](int pump) {
        if (pump == 2) {
            host.direct = false;
            cleaner.StopForClose();
            cleaner.AbortButtonClick(); // the close wins: no notice
        }
    };
    cleaner.StartDeleting();

    // Which file went first is not fixed, so the removed bytes are summed from the files that are
    // gone.
    int left = 0;
    std::int64_t removedBytes = 0;
    for (const auto& [name, size] : {std::pair{"a.tmp", 1}, {"b.tmp", 2}, {"c.tmp", 4}}) {
        if (tree.Exists(name))
            ++left;
        else
            removedBytes += size;
    }
    EXPECT_EQ(left, 2);
    EXPECT_EQ(cleaner.FileCount(), 1);
    EXPECT_TRUE(host.Filtered(QStringLiteral("error")).isEmpty());
    // Record 0 is the one removal; the summary after the abort uses the trash wording set at pump
    // 2.
    EXPECT_EQ(host.log.mid(1), (QStringList{QStringLiteral(" Purgomat aborted by User |"),
                                            QStringLiteral(" Moving to trashcan finished |1 Files "
                                                           "with together %1 Bytes have been "
                                                           "sent to trashcan!")
                                                .arg(removedBytes)}));

    // A request outside a run does not touch the next one.
    host.onPump = {};
    // A stop outside a run is ignored: the next run removes both remaining files.
    cleaner.StopForClose();
    host.direct = true;
    cleaner.StartDeleting();
    EXPECT_EQ(cleaner.FileCount(), 2);
    EXPECT_TRUE(host.log.last().startsWith(QStringLiteral(" Direct Deleting finished |2 Files")));
}

TEST(CleanerTrash, ARefusedTrashIsExplainedOncePerFileSystem)
{
    TempTree tree;
    tree.File("a.tmp", 1);
    tree.File("sub/b.tmp", 1);
    tree.File("sub/c.tmp", 1);
    tree.File("blocker");
    // The probe runs in its own process, so the changed XDG_DATA_HOME applies only there. Its
    // standard output is read as the run's log records, one per line.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A data folder below a regular file can never be created, for root too.
    env.insert(QStringLiteral("XDG_DATA_HOME"), tree.RootText() + QStringLiteral("/blocker/share"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(PURGOMAT_RUN_PROBE), {tree.RootText()});
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();
    const QStringList log =
        QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    struct stat st;
    ASSERT_EQ(stat(tree.Root().constData(), &st), 0);
    // The refusal is explained with the text that names the file system holding the tree.
    const QString mount = platform::MountText(st.st_dev);
    ASSERT_FALSE(mount.isEmpty());
    const QString explained = QStringLiteral(" Trashcan not available | ") + mount + u':';
    // Five records: the first move error, a single explanation, two more move errors without one,
    // and the summary.
    ASSERT_EQ(log.size(), 5) << qPrintable(log.join(u'\n'));
    EXPECT_EQ(log[0], QStringLiteral(" Error while moving to trashcan | ") + tree.RootText() +
                          QStringLiteral("/a.tmp"));
    EXPECT_TRUE(log[1].startsWith(explained)) << qPrintable(log[1]);
    // The explanation must carry more than its prefix.
    EXPECT_GT(log[1].size(), explained.size() + 2) << "the system's reason follows";
    EXPECT_TRUE(log[2].startsWith(QStringLiteral(" Error while moving to trashcan | ")));
    EXPECT_TRUE(log[3].startsWith(QStringLiteral(" Error while moving to trashcan | ")));
    EXPECT_EQ(log[4], QStringLiteral(" Moving to trashcan finished |0 Files with together 0 Bytes "
                                     "have been sent to trashcan!"));
    for (const char* name : {"a.tmp", "sub/b.tmp", "sub/c.tmp"})
        EXPECT_TRUE(tree.Exists(name)) << "a refused trash never deletes: " << name;
}

// One run per account: the lock file in the data folder is held for the whole
// run and let go however the run ends, so that another program's run (or the
// window's) never overlaps it and is never blocked after it.
class CleanerLockTest : public CleanerTest
{
protected:
    // Each test gets its own lock file in a separate temporary data folder.
    CleanerLockTest() { cleaner.RunLockPath = engine::RunLockPathIn(data.RootText()); }
    // Whether someone else could take the lock now.
    bool LockFree() const
    {
        platform::InstanceLock other(engine::RunLockPathIn(data.RootText()));
        // A second lock on the same path only reports whether it could be taken now.
        return other.TryLock() == platform::InstanceLock::Outcome::Acquired;
    }
    TempTree data;
};

TEST_F(CleanerLockTest, ARunOfThisAccountElsewhereKeepsTheRunFromStarting)
{
    tree.File("a.tmp");
    Watch(tree.Root());
    {
        platform::InstanceLock elsewhere(engine::RunLockPathIn(data.RootText()));
        ASSERT_EQ(elsewhere.TryLock(), platform::InstanceLock::Outcome::Acquired);
        // The refused start leaves no trace: no log record, no status, and the file stays.
        EXPECT_FALSE(cleaner.StartDeleting());
        EXPECT_EQ(cleaner.LastRefusal(), engine::Cleaner::Refusal::LockBusy);
        EXPECT_EQ(cleaner.TakeRunLock(), engine::Cleaner::LockOutcome::Busy);
        EXPECT_TRUE(tree.Exists("a.tmp"));
        EXPECT_TRUE(host.calls.isEmpty()) << "no record, no status of a run that did not happen";
        EXPECT_FALSE(cleaner.Running());
    }
    bool heldDuringRun = false;
    host.onPump = [&](int) {
        // Checked at each pump, that is, while the run works.
        heldDuringRun = !LockFree();
    };
    EXPECT_TRUE(cleaner.StartDeleting());
    EXPECT_EQ(cleaner.LastRefusal(), engine::Cleaner::Refusal::None);
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_TRUE(heldDuringRun);
    EXPECT_TRUE(LockFree()) << "let go at the end of the run";
}

TEST_F(CleanerLockTest, ATakenLockIsKeptByTheRunAndLetGoWhenNoRunFollows)
{
    tree.File("a.tmp");
    Watch(tree.Root());
    // A lock taken before StartDeleting is used by that run and let go when the run ends.
    ASSERT_EQ(cleaner.TakeRunLock(), engine::Cleaner::LockOutcome::Acquired);
    EXPECT_FALSE(LockFree());
    EXPECT_TRUE(cleaner.StartDeleting()) << "the run keeps the lock its starter took";
    EXPECT_TRUE(LockFree());

    ASSERT_EQ(cleaner.TakeRunLock(), engine::Cleaner::LockOutcome::Acquired);
    // A taken lock with no run after it is let go only by ReleaseRunLock.
    cleaner.ReleaseRunLock();
    EXPECT_TRUE(LockFree());
}

TEST_F(CleanerLockTest, ALogErrorThatEndsTheRunLetsTheLockGo)
{
    tree.File("a.tmp");
    Watch(tree.Root());
    host.failLog = true;
    EXPECT_THROW(cleaner.StartDeleting(), platform::FileError);
    EXPECT_TRUE(LockFree());
}

TEST_F(CleanerLockTest, ALockFileThatCannotBeOpenedRefusesTheRun)
{
    TempTree outside;
    outside.File("target");
    struct Case
    {
        const char* what;
        std::function<QString()> lockPath;
    };
    const Case cases[] = {
        {"data folder missing",
         [&] {
             return engine::RunLockPathIn(data.RootText() + QStringLiteral("/gone"));
         }},
        {"a link in place of the lock file",
         [&] {
             // A link in data takes the lock file's place and points at a file outside.
             data.Link("pgm-run.lock", outside.Path("target"));
             return engine::RunLockPathIn(data.RootText());
         }},
    };
    tree.File("a.tmp");
    Watch(tree.Root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cleaner.RunLockPath = c.lockPath();
        EXPECT_FALSE(cleaner.StartDeleting());
        EXPECT_EQ(cleaner.LastRefusal(), engine::Cleaner::Refusal::LockFailed);
        // The error text names the lock path it failed on.
        EXPECT_TRUE(cleaner.RunLockError().contains(cleaner.RunLockPath))
            << qPrintable(cleaner.RunLockError());
        EXPECT_TRUE(tree.Exists("a.tmp"));
    }
    EXPECT_TRUE(outside.Exists("target"));
    QFile target(QFile::decodeName(outside.Path("target")));
    // target was created empty and must still be empty: the lock never wrote through the link.
    EXPECT_EQ(target.size(), 0) << "the link's target is never written";
}

TEST_F(CleanerTest, TheObserverSeesEachOutcomeWithThePathBytesAndTheSystemsReason)
{
    tree.File("bad\xff\xfe.tmp", 2);
    tree.File("ro.tmp", 3);
    chmod(tree.Path("ro.tmp").constData(), 0444);
    Watch(tree.Root());
    Watch(tree.Path("gone"));
    std::vector<engine::RunEvent> events;
    cleaner.EventObserver = [&](const engine::RunEvent& event) {
        events.push_back(event);
    };

    cleaner.StartDeleting();

    // Three events: the removal, the failure and the missing folder. The two file events come in
    // walk order, which is not fixed, so they are sorted by path before checking.
    ASSERT_EQ(events.size(), 3u);
    std::sort(events.begin(), events.begin() + 2,
              [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(events[0].kind, engine::RunEvent::Kind::Removed);
    EXPECT_EQ(events[0].path, tree.Path("bad\xff\xfe.tmp"));
    EXPECT_EQ(events[0].size, 2);
    EXPECT_EQ(events[1].kind, engine::RunEvent::Kind::Failed);
    EXPECT_EQ(events[1].path, tree.Path("ro.tmp"));
    // The failure carries the system's text for EACCES, the error the read-only file gives.
    EXPECT_EQ(events[1].reason, platform::SystemReason(EACCES));
    EXPECT_EQ(events[2].kind, engine::RunEvent::Kind::FolderMissing);
    EXPECT_EQ(events[2].text, QFile::decodeName(tree.Path("gone")));
    // At least the tree root was walked; the missing folder adds no walk.
    EXPECT_GE(cleaner.FoldersWalked(), 1);
}

} // namespace
