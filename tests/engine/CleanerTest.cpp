#include "engine/Cleaner.h"
#include "engine/CheckListModel.h"
#include "engine/Filters.h"
#include "engine/RunHost.h"
#include "platform/Result.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>

namespace {

using namespace pgm;
using pgm::test::TempTree;

// Records everything a run reports, in order, as "kind|text|text" lines.
class FakeHost : public engine::RunHost
{
public:
    bool direct = true;
    bool logging = true;
    bool messages = true;
    std::function<bool(int call)> directByCall; // overrides `direct` when set
    std::deque<bool> answers;                   // for questions, Yes when empty
    std::function<void(int pump)> onPump;       // runs inside "process events"
    bool failLog = false;

    QStringList calls;
    QStringList log; // "title|description"
    int pumps = 0;
    int directCalls = 0;
    bool abortEnabled = false;

    bool DirectDeleteChosen() override
    {
        const int call = directCalls++;
        return directByCall ? directByCall(call) : direct;
    }
    bool LoggingOn() override { return logging; }
    bool MessagesOn() override { return messages; }
    void AddLogRecord(const QString& timeStamp, const QString& title,
                      const QString& description) override
    {
        if (failLog)
            throw platform::FileError(QStringLiteral("disk full"));
        EXPECT_EQ(timeStamp.size(), 19) << qPrintable(timeStamp);
        log.append(title + u'|' + description);
        calls.append(QStringLiteral("log|") + title + u'|' + description);
    }
    void SetStatusText(const QString& text) override
    {
        calls.append(QStringLiteral("status|") + text);
    }
    void PopupMessage(const QString& text) override
    {
        calls.append(QStringLiteral("popup|") + text);
    }
    bool AskQuestion(const QString& text, const QString& caption) override
    {
        calls.append(QStringLiteral("ask|") + text + u'|' + caption);
        if (answers.empty())
            return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void ShowError(const QString& text, const QString& caption) override
    {
        calls.append(QStringLiteral("error|") + text + u'|' + caption);
    }
    void SetAbortEnabled(bool enabled) override { abortEnabled = enabled; }
    void ProcessEvents() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
    }

    QStringList Filtered(const QString& kind) const
    {
        QStringList out;
        for (const QString& call : calls)
            if (call.startsWith(kind + u'|'))
                out.append(call.mid(kind.size() + 1));
        return out;
    }
};

class CleanerTest : public testing::Test
{
protected:
    CleanerTest() : cleaner(folders, filters, host) { engine::ApplyDefaultFilters(filters); }

    void Watch(const QByteArray& path, bool checked = true)
    {
        folders.Append(QFile::decodeName(path), checked);
    }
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

    EXPECT_TRUE(cleaner.StartDeleting());

    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_FALSE(tree.Exists("sub/Thumbs.db"));
    EXPECT_TRUE(tree.Exists("keep.txt"));
    EXPECT_EQ(cleaner.FileCount(), 2);
    EXPECT_EQ(cleaner.ByteTotal(), 42);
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
    EXPECT_FALSE(host.abortEnabled);
    EXPECT_FALSE(cleaner.Running());
}

TEST_F(CleanerTest, TrashRunMovesMatchesAndUsesTheTrashWording)
{
    tree.File("a.tmp", 7);
    tree.File("cache.tmp/inner.tmp", 3); // a matching folder goes whole
    Watch(tree.Root());
    host.direct = false;
    host.messages = false;

    cleaner.StartDeleting();

    EXPECT_TRUE(tree.InTrash("a.tmp"));
    EXPECT_TRUE(tree.InTrash("cache.tmp/inner.tmp"));
    EXPECT_FALSE(tree.Exists("cache.tmp"));
    EXPECT_EQ(cleaner.FileCount(), 2) << "the folder counts as one file";
    EXPECT_EQ(cleaner.ByteTotal(), 7) << "a folder's size is 0";
    EXPECT_EQ(host.log,
              (QStringList{
                  QStringLiteral(" File successfully moved to trashcan | ") + P("a.tmp"),
                  QStringLiteral(" File successfully moved to trashcan | ") + P("cache.tmp"),
                  QStringLiteral(" Error while moving to trashcan | ") + P("cache.tmp/inner.tmp"),
                  QStringLiteral(" Moving to trashcan finished |2 Files with together "
                                 "7 Bytes have been sent to trashcan!"),
              }));
    EXPECT_EQ(host.Filtered(QStringLiteral("status")).last(),
              QStringLiteral("Fehler: ") + P("cache.tmp/inner.tmp"));
    EXPECT_TRUE(host.Filtered(QStringLiteral("popup")).isEmpty());
}

TEST_F(CleanerTest, FailuresAreReportedAndNotCounted)
{
    tree.File("ro.tmp", 9);
    chmod(tree.Path("ro.tmp").constData(), 0444);
    tree.File("cache.tmp/x.txt");
    tree.File("empty.tmp");
    tree.File("thumbs.db", 4);
    filters.Append(QStringLiteral("*.db")); // thumbs.db is collected twice
    Watch(tree.Root());

    cleaner.StartDeleting();

    EXPECT_TRUE(tree.Exists("ro.tmp")) << "the read-only mark is respected";
    EXPECT_TRUE(tree.Exists("cache.tmp/x.txt"));
    EXPECT_FALSE(tree.Exists("empty.tmp"));
    EXPECT_FALSE(tree.Exists("thumbs.db"));
    EXPECT_EQ(cleaner.FileCount(), 2); // empty.tmp and thumbs.db once
    EXPECT_EQ(cleaner.ByteTotal(), 4);
    const QStringList log = host.log;
    EXPECT_TRUE(log.contains(QStringLiteral(" Error deleting file | ") + P("ro.tmp")));
    EXPECT_TRUE(log.contains(QStringLiteral(" Error deleting file | ") + P("cache.tmp")));
    EXPECT_TRUE(log.contains(QStringLiteral(" File successfully deleted | ") + P("empty.tmp")));
    EXPECT_EQ(log.count(QStringLiteral(" File successfully deleted | ") + P("thumbs.db")), 1);
    EXPECT_EQ(log.count(QStringLiteral(" Error deleting file | ") + P("thumbs.db")), 1);
    EXPECT_TRUE(host.Filtered(QStringLiteral("popup"))
                    .contains(QStringLiteral("Fehler beim löschen der Datei:<br>") + P("ro.tmp")));
    EXPECT_TRUE(
        host.Filtered(QStringLiteral("status")).contains(QStringLiteral("Fehler: ") + P("ro.tmp")));
}

TEST_F(CleanerTest, ReadOnlyFileGoesToTheTrash)
{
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
    EXPECT_EQ(cleaner.FileCount(), 2);
    EXPECT_EQ(cleaner.ByteTotal(), 2) << "a link counts 0 bytes";
}

TEST_F(CleanerTest, PathsLongerThanOneSystemCallTakes)
{
    const QByteArray folder = tree.LongFolder(PATH_MAX + 300, "deep.tmp");
    Watch(tree.Root());
    cleaner.StartDeleting();
    EXPECT_EQ(host.log.first(), QStringLiteral(" File successfully deleted | ") +
                                    QFile::decodeName(folder) + QStringLiteral("/deep.tmp"));
    EXPECT_EQ(cleaner.ByteTotal(), 5);
}

TEST_F(CleanerTest, TotalsBeyondThirtyTwoBits)
{
    tree.File("huge.tmp", 3LL * 1024 * 1024 * 1024); // sparse
    Watch(tree.Root());
    cleaner.StartDeleting();
    EXPECT_EQ(cleaner.ByteTotal(), 3LL * 1024 * 1024 * 1024);
    EXPECT_EQ(host.log.last(), QStringLiteral(" Direct Deleting finished |1 Files with together "
                                              "3221225472 Bytes have been deleted!"));
}

TEST_F(CleanerTest, OnlyStatusAndCountersWithLoggingAndPopupsOff)
{
    tree.File("a.tmp", 1);
    Watch(tree.Root());
    host.logging = false;
    host.messages = false;
    cleaner.StartDeleting();
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("status|Gelöscht: ") + P("a.tmp")});
    EXPECT_EQ(cleaner.FileCount(), 1);
}

TEST_F(CleanerTest, EmptyListsOnlyWriteTheSummary)
{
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
    Watch(gone);
    host.answers = {true, false, true};
    cleaner.InteractiveRun = true;

    cleaner.StartDeleting();

    const QString g = QFile::decodeName(gone);
    const QString g2 = QFile::decodeName(gone2);
    const QString question = QStringLiteral("ask|Achtung! Das Verzeichnis %1 existiert nicht! "
                                            "Möchten Sie ihn entfernen, ansonsten wird es "
                                            "übersprungen!|Bestätigung erforderlich");
    EXPECT_EQ(host.Filtered(QStringLiteral("ask")).size(), 3);
    EXPECT_EQ(host.calls.first(), QStringLiteral("log| Folder doesnt exist |") + g);
    EXPECT_EQ(host.calls.at(1), question.arg(g));
    EXPECT_TRUE(host.calls.contains(question.arg(g2)));
    // Both entries of the folder answered Yes go; the one answered No stays.
    ASSERT_EQ(folders.Count(), 3);
    EXPECT_EQ(folders.Text(0), P("live"));
    EXPECT_EQ(folders.Text(1), g2);
    EXPECT_EQ(host.log.count(QStringLiteral(" Folder removed from List |") + g), 2);
    EXPECT_FALSE(host.log.contains(QStringLiteral(" Folder doesnt exist |") + P("unchecked-gone")));
    EXPECT_TRUE(host.log.last().startsWith(QStringLiteral(" Direct Deleting finished |1 Files")));
}

TEST_F(CleanerTest, VanishedFolderInAnAutomaticRunIsOnlyLogged)
{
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
    host.onPump = [this](int) {
        cleaner.AbortButtonClick();
    };

    cleaner.StartDeleting();

    EXPECT_TRUE(tree.Exists("a.tmp"));
    EXPECT_TRUE(tree.Exists("b.tmp"));
    EXPECT_EQ(folders.Count(), 2) << "the folder answered Yes stays after an abort";
    EXPECT_EQ(host.calls.mid(host.calls.size() - 2),
              (QStringList{QStringLiteral("error|Aktion abgebrochen!!|Abbruch"),
                           QStringLiteral("log| Purgomat aborted by User |")}));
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
    EXPECT_EQ(cleaner.FileCount(), 1);
    EXPECT_EQ(host.log.size(), 2);
    EXPECT_EQ(host.log.last(), QStringLiteral(" Purgomat aborted by User |"));
}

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
    EXPECT_FALSE(tree.Exists("b.tmp"));
}

TEST_F(CleanerTest, MethodSwitchedDuringTheRun)
{
    tree.File("a.tmp", 1);
    tree.File("b.tmp", 2);
    tree.File("c.tmp", 4);
    Watch(tree.Root());
    host.directByCall = [](int call) {
        return call == 0;
    };
    cleaner.StartDeleting();
    EXPECT_EQ(host.log.filter(QStringLiteral(" File successfully deleted ")).size(), 1);
    EXPECT_EQ(host.log.filter(QStringLiteral(" File successfully moved to trashcan ")).size(), 2);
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
    host.onPump = [&](int pump) {
        if (pump == 1) {
            innerStarted = cleaner.StartDeleting();
            folders.Delete(1); // the user deletes an entry meanwhile
            folders.Delete(0);
        }
    };
    EXPECT_TRUE(cleaner.StartDeleting());
    EXPECT_FALSE(innerStarted);
    EXPECT_FALSE(tree.Exists("one/a.tmp"));
    EXPECT_FALSE(tree.Exists("two/b.tmp")) << "the run works on the list as it started";
    EXPECT_EQ(folders.Count(), 0);
    EXPECT_EQ(host.log.filter(QStringLiteral("finished")).size(), 1);
}

TEST_F(CleanerTest, LogWriteErrorEndsTheRunAndLeavesItIdle)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    Watch(tree.Root());
    host.failLog = true;
    EXPECT_THROW(cleaner.StartDeleting(), platform::FileError);
    EXPECT_FALSE(cleaner.Running());
    EXPECT_FALSE(host.abortEnabled);
    EXPECT_EQ(cleaner.FileCount(), 1) << "the removed file is counted, not reported as failed";

    host.failLog = false;
    EXPECT_TRUE(cleaner.StartDeleting());
    EXPECT_FALSE(tree.Exists("b.tmp"));
}

} // namespace
