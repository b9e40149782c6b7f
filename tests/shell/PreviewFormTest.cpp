// The preview: what a run would remove now, collected in a worker.
#include "tests/shell/MainFormFixture.h"

#include "shell/PreviewForm.h"
#include "tests/shell/FakeDialogs.h"
#include "tests/support/TempTree.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTableView>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace pgm;
using shell::TPreviewModel;
using test::MainFormTest;

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMinute = 60 * kSecond;

void SetMtime(const QByteArray& path, std::int64_t ns)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = ns / kSecond;
    times[1].tv_nsec = ns % kSecond;
    ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::int64_t CtimeOf(const QByteArray& path)
{
    struct stat st = {};
    EXPECT_EQ(lstat(path.constData(), &st), 0);
    return st.st_ctim.tv_sec * kSecond + st.st_ctim.tv_nsec;
}

std::set<QByteArray> Listed(const TPreviewModel& model)
{
    std::set<QByteArray> paths;
    for (int row = 0; row < model.rowCount(); ++row)
        paths.insert(model.PathOf(row));
    return paths;
}

int RowOf(const TPreviewModel& model, const QByteArray& path)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.PathOf(row) == path)
            return row;
    return -1;
}

void Select(shell::TPreviewForm& form, const QByteArray& path)
{
    const int row = RowOf(form.Model(), path);
    ASSERT_GE(row, 0) << path.constData();
    form.List->setCurrentIndex(form.Model().index(row, 0));
}

// A batch as the collector sends it: one folder and its entries.
shell::PreviewBatch
Batch(std::uint32_t folderIndex, const QByteArray& folder,
      std::initializer_list<std::tuple<const char*, std::int64_t, std::int64_t>> entries)
{
    shell::PreviewBatch batch;
    batch.folders.push_back(folder);
    for (const auto& [name, size, changed] : entries) {
        shell::PreviewRow row;
        row.folder = folderIndex;
        row.nameOffset = static_cast<std::uint64_t>(batch.names.size());
        row.nameLength = static_cast<std::uint32_t>(std::strlen(name));
        row.size = size;
        row.changedNs = changed;
        batch.names += name;
        batch.rows.push_back(row);
    }
    return batch;
}

TEST(PreviewText, NumbersSizesAgesAndPathsAsTheListShowsThem)
{
    EXPECT_EQ(TPreviewModel::CountText(1), QStringLiteral("1 Datei"));
    EXPECT_EQ(TPreviewModel::CountText(12345), QStringLiteral("12.345 Dateien"));
    EXPECT_EQ(TPreviewModel::CountText(1234567), QStringLiteral("1.234.567 Dateien"));
    const struct
    {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 Bytes"},
        {1, "1 Byte"},
        {1023, "1.023 Bytes"},
        {1024, "1,0 KB"},
        {1536, "1,5 KB"},
        {1024 * 1024 - 1, "1,0 MB"}, // rounds into the next unit, not "1.024,0 KB"
        {std::int64_t{1288490189}, "1,2 GB"},
        {std::int64_t{5} << 40, "5,0 TB"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(TPreviewModel::SizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    const struct
    {
        std::int64_t seconds;
        const char* text;
    } ages[] = {
        {-5, "in der Zukunft"},  {0, "0 Sekunden"},        {1, "1 Sekunde"},
        {59, "59 Sekunden"},     {60, "1 Minute"},         {3599, "59 Minuten"},
        {7200, "2 Stunden"},     {86400, "1 Tag"},         {30 * 86400, "30 Tage"},
        {400 * 86400, "1 Jahr"}, {800 * 86400, "2 Jahre"},
    };
    for (const auto& c : ages)
        EXPECT_EQ(TPreviewModel::AgeText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    const struct
    {
        QByteArray path;
        QString shown;
    } paths[] = {
        {"/a/<b>fett</b>\nzwei.tmp", QStringLiteral("/a/<b>fett</b>\\nzwei.tmp")},
        {"/a/tab\there\r.tmp", QStringLiteral("/a/tab\\there\\r.tmp")},
        {"/a/bell\x07.tmp", QStringLiteral("/a/bell\\x07.tmp")},
        {"/a/\xff\xfe.tmp", QStringLiteral("/a/\uFFFD\uFFFD.tmp")},
        {"/a/sep\xe2\x80\xa8.tmp", QStringLiteral("/a/sep\\u2028.tmp")},
        {"/a/Grüße.tmp", QStringLiteral("/a/Grüße.tmp")},
    };
    for (const auto& c : paths)
        EXPECT_EQ(TPreviewModel::DisplayPath(c.path), c.shown) << c.path.constData();
}

// Sorting by every column both ways, paths by folder and then by name, and
// the current row staying on its entry.
TEST(PreviewModel, SortsByEveryColumnAndKeepsTheCurrentEntry)
{
    TPreviewModel model;
    model.Clear(100 * kMinute);
    model.Append(Batch(0, "/w/a/", {{"x.tmp", 300, 10 * kMinute}, {"b.txt", 100, 50 * kMinute}}));
    // A folder's own entries come before those of its subfolders.
    model.Append(Batch(1, "/w/a/b/", {{"c", 200, 30 * kMinute}}));
    QPersistentModelIndex current = model.index(0, 0); // /w/a/x.tmp

    const auto order = [&] {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << QString::fromUtf8(model.PathOf(row));
        return names.join(u' ');
    };
    const struct
    {
        int column;
        Qt::SortOrder order;
        const char* expected;
    } cases[] = {
        {TPreviewModel::PathColumn, Qt::AscendingOrder, "/w/a/b.txt /w/a/x.tmp /w/a/b/c"},
        {TPreviewModel::PathColumn, Qt::DescendingOrder, "/w/a/b/c /w/a/x.tmp /w/a/b.txt"},
        {TPreviewModel::SizeColumn, Qt::AscendingOrder, "/w/a/b.txt /w/a/b/c /w/a/x.tmp"},
        {TPreviewModel::SizeColumn, Qt::DescendingOrder, "/w/a/x.tmp /w/a/b/c /w/a/b.txt"},
        {TPreviewModel::AgeColumn, Qt::AscendingOrder, "/w/a/b.txt /w/a/b/c /w/a/x.tmp"},
        {TPreviewModel::AgeColumn, Qt::DescendingOrder, "/w/a/x.tmp /w/a/b/c /w/a/b.txt"},
        {-1, Qt::AscendingOrder, "/w/a/x.tmp /w/a/b.txt /w/a/b/c"},
    };
    for (const auto& c : cases) {
        model.sort(c.column, c.order);
        EXPECT_EQ(order(), QString::fromUtf8(c.expected)) << c.column << ' ' << c.order;
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(model.PathOf(current.row()), QByteArray("/w/a/x.tmp"));
    }
    EXPECT_EQ(model.data(model.index(0, TPreviewModel::AgeColumn), Qt::DisplayRole).toString(),
              QStringLiteral("1 Stunde"));

    // A batch that arrives while sorted waits, counted, and then goes to
    // its places.
    model.sort(TPreviewModel::SizeColumn, Qt::AscendingOrder);
    model.Append(Batch(2, "/w/z/", {{"mid.tmp", 150, 0}, {"big.tmp", 900, 0}}));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.TotalCount(), 5);
    model.MergePending();
    EXPECT_EQ(order(), QStringLiteral("/w/a/b.txt /w/z/mid.tmp /w/a/b/c /w/a/x.tmp /w/z/big.tmp"));
    EXPECT_EQ(model.PathOf(current.row()), QByteArray("/w/a/x.tmp"));
    EXPECT_EQ(model.TotalCount(), 5);
    EXPECT_EQ(model.TotalBytes(), 300 + 100 + 200 + 150 + 900);
}

TEST(PreviewModel, SearchFindsPathSubstringsInAnyCase)
{
    TPreviewModel model;
    model.Clear(0);
    model.Append(Batch(0, "/home/Ärger/", {{"Report.TMP", 1, 0}, {"\xff.log", 2, 0}}));
    model.Append(Batch(1, "/home/other/", {{"report-2.tmp", 4, 0}, {"note.tmp", 8, 0}}));
    const struct
    {
        const char* search;
        int shown;
    } cases[] = {
        {"", 4},
        {"report", 2},
        {"REPORT.tmp", 1},
        {"ärger/", 2},       // not ASCII: compared as text, in any case
        {"ger/rep", 1},      // across the folder and the name
        {"\xef\xbf\xbd", 1}, // the replacement character of the invalid byte
        {"nothing", 0},
    };
    for (const auto& c : cases) {
        model.SetSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(model.rowCount(), c.shown) << c.search;
        // The totals stay those of the whole list: what a run removes.
        EXPECT_EQ(model.TotalCount(), 4) << c.search;
    }
    // A batch that arrives while searching is searched too.
    model.SetSearch(QStringLiteral("report"));
    model.Append(Batch(2, "/home/third/", {{"REPORT", 16, 0}, {"x", 32, 0}}));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.TotalCount(), 6);
}

// An exception made from the list takes its entries out, also those of
// batches that the collecting still sends.
TEST(PreviewModel, DroppedExceptionsKeepLaterBatchesOut)
{
    TPreviewModel model;
    model.Clear(0);
    model.Append(Batch(0, "/w/", {{"Keep.tmp", 1, 0}, {"go.tmp", 2, 0}}));
    model.Append(Batch(1, "/w/sub/", {{"a.tmp", 4, 0}}));
    model.DropPattern(QStringLiteral("keep.tmp")); // names match in any case
    model.DropFolder("/w/sub");
    EXPECT_EQ(Listed(model), (std::set<QByteArray>{"/w/go.tmp"}));
    EXPECT_EQ(model.TotalBytes(), 2);
    model.Append(Batch(2, "/w/sub/deeper/", {{"b.tmp", 8, 0}}));
    model.Append(Batch(3, "/w/subway/", {{"KEEP.TMP", 16, 0}, {"c.tmp", 32, 0}}));
    EXPECT_EQ(Listed(model), (std::set<QByteArray>{"/w/go.tmp", "/w/subway/c.tmp"}));
    EXPECT_EQ(model.TotalCount(), 2);
    EXPECT_EQ(model.TotalBytes(), 34);
}

// One tree with every condition: the preview lists exactly what the run
// started from it then removes.
TEST_F(MainFormTest, ThePreviewListsWhatTheRunThenRemoves)
{
    test::TempTree tree;
    tree.File("old-large.tmp", 2000);
    tree.File("young-large.tmp", 2000);
    tree.File("old-small.tmp", 10);
    tree.File("keep-me.tmp", 2000);
    tree.File("skip/inner.tmp", 2000);
    tree.File("sub/deep.tmp", 2000);
    tree.File("sub/other.txt", 2000);
    const std::int64_t base = CtimeOf(tree.Path("old-large.tmp"));
    SetMtime(tree.Path("young-large.tmp"), base + 90 * kMinute);
    WatchWithoutPopups(tree);
    shell::TMainForm& f = Form();
    f.MinAgeMinutes = 60;
    f.MinSizeKB = 1;
    f.ExceptionList.Append(QStringLiteral("KEEP*"), true);
    f.ExceptionList.Append(QString::fromUtf8(tree.Path("skip")), true);
    f.Cleaner().Clock = [base] {
        return base + 2 * 60 * kMinute;
    };
    std::set<QByteArray> removed;
    bool previewButtonDuringRun = true;
    f.Cleaner().EventObserver = [&](const engine::RunEvent& event) {
        if (event.kind == engine::RunEvent::Kind::Removed)
            removed.insert(event.path);
        previewButtonDuringRun = f.PreviewButton->isEnabled();
    };

    f.PreviewButtonClick();
    ASSERT_NE(f.PreviewForm, nullptr);
    shell::TPreviewForm& preview = *f.PreviewForm;
    preview.Collector().Wait();
    EXPECT_TRUE(preview.isVisible());
    EXPECT_FALSE(preview.CancelButton->isEnabled());
    const std::set<QByteArray> listed = Listed(preview.Model());
    EXPECT_EQ(listed,
              (std::set<QByteArray>{tree.Path("old-large.tmp"), tree.Path("sub/deep.tmp")}));
    EXPECT_EQ(preview.CountLabel->text(), QStringLiteral("2 Dateien, 3,9 KB"));
    EXPECT_EQ(preview.StateLabel->text(),
              QStringLiteral("Diese Dateien würde ein Lauf jetzt entfernen."));

    preview.RunButtonClick();
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(removed, listed);
    EXPECT_FALSE(previewButtonDuringRun);
    EXPECT_TRUE(f.PreviewButton->isEnabled());
    for (const char* kept :
         {"young-large.tmp", "old-small.tmp", "keep-me.tmp", "skip/inner.tmp", "sub/other.txt"})
        EXPECT_TRUE(tree.Exists(kept)) << kept;
}

// A preview left open while the window runs cannot start a second run,
// and shows afterwards what is left.
TEST_F(MainFormTest, AnOpenPreviewFollowsTheWindowsRun)
{
    test::TempTree tree;
    tree.File("a.tmp");
    tree.File("b.txt");
    WatchWithoutPopups(tree);
    shell::TMainForm& f = Form();
    f.PreviewButtonClick();
    shell::TPreviewForm& preview = *f.PreviewForm;
    preview.Collector().Wait();
    ASSERT_EQ(preview.Model().TotalCount(), 1);
    bool runPossibleDuringRun = true;
    f.Cleaner().EventObserver = [&](const engine::RunEvent&) {
        runPossibleDuringRun = preview.RunButton->isEnabled() || f.PreviewButton->isEnabled();
    };
    f.StartButtonClick();
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_FALSE(runPossibleDuringRun);
    EXPECT_TRUE(preview.RunButton->isEnabled());
    // The new collection starts once the run's handler has returned.
    QElapsedTimer waited;
    waited.start();
    while (preview.Model().TotalCount() != 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        preview.Collector().Wait();
    }
    EXPECT_EQ(preview.Model().TotalCount(), 0);
    EXPECT_TRUE(preview.isVisible());
}

// Folders a run leaves out are not walked by the preview either, and it
// says so; nothing opens while a condition cannot be obeyed.
TEST_F(MainFormTest, ThePreviewLeavesOutWhatTheRunLeavesOut)
{
    test::TempTree tree;
    tree.File("a.tmp");
    WatchWithoutPopups(tree);
    shell::TMainForm& f = Form();
    f.WatchFolderList.Append(QStringLiteral("/"), true);
    f.WatchFolderList.Append(QStringLiteral("relative/folder"), true);
    f.WatchFolderList.Append(tree.RootText() + QStringLiteral("/none"), false);
    f.PreviewButtonClick();
    ASSERT_NE(f.PreviewForm, nullptr);
    f.PreviewForm->Collector().Wait();
    EXPECT_EQ(Listed(f.PreviewForm->Model()), (std::set<QByteArray>{tree.Path("a.tmp")}));
    const QString state = f.PreviewForm->StateLabel->text();
    EXPECT_TRUE(state.contains(QStringLiteral("ausgelassen (Systemverzeichnis): /\n")))
        << qPrintable(state);
    EXPECT_TRUE(state.endsWith(QStringLiteral("existiert nicht: relative/folder")))
        << qPrintable(state);
    f.PreviewForm->reject();

    f.ExceptionList.Append(QStringLiteral("no/pattern"), true);
    dialogs.shown.clear();
    f.PreviewButtonClick();
    EXPECT_FALSE(f.PreviewForm->isVisible());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].contains(QStringLiteral("no/pattern")));
}

// "Nie entfernen" stores the exception as the conditions dialog would, the
// preview drops what it keeps, and the next run keeps it too.
TEST_F(MainFormTest, ThePreviewsNeverRemoveAddsAnExceptionThatTheNextRunObeys)
{
    test::TempTree tree;
    tree.File("a.tmp");
    tree.File("b.tmp");
    tree.File("star*.tmp");
    tree.File("sub/c.tmp");
    tree.File("sub/d.tmp");
    tree.File("line\nbreak.tmp");
    WatchWithoutPopups(tree);
    shell::TMainForm& f = Form();
    f.PreviewButtonClick();
    shell::TPreviewForm& preview = *f.PreviewForm;
    preview.Collector().Wait();
    ASSERT_EQ(preview.Model().rowCount(), 6);

    Select(preview, tree.Path("a.tmp"));
    preview.NeverRemoveNameAction->trigger();
    ASSERT_EQ(f.ExceptionList.Count(), 1);
    EXPECT_EQ(f.ExceptionList.Text(0), QStringLiteral("a.tmp"));
    EXPECT_TRUE(f.ExceptionList.Checked(0));
    EXPECT_EQ(Bytes(Data("Exceptions.ini")), QByteArray("a.tmp\r\n"));
    EXPECT_EQ(f.ConditionsLabel->text(), QStringLiteral("1 Ausnahme"));
    EXPECT_EQ(RowOf(preview.Model(), tree.Path("a.tmp")), -1);

    // A '*' in a name would keep every name: it keeps one character there.
    Select(preview, tree.Path("star*.tmp"));
    preview.NeverRemoveNameAction->trigger();
    ASSERT_EQ(f.ExceptionList.Count(), 2);
    EXPECT_EQ(f.ExceptionList.Text(1), QStringLiteral("star?.tmp"));

    Select(preview, tree.Path("sub/d.tmp"));
    preview.NeverRemoveFolderAction->trigger();
    ASSERT_EQ(f.ExceptionList.Count(), 3);
    EXPECT_EQ(f.ExceptionList.Text(2), tree.RootText() + QStringLiteral("/sub"));
    EXPECT_EQ(Listed(preview.Model()),
              (std::set<QByteArray>{tree.Path("b.tmp"), tree.Path("line\nbreak.tmp")}));
    EXPECT_EQ(preview.CountLabel->text(), QStringLiteral("2 Dateien, 0 Bytes"));

    // A name with a line break can be no pattern: said, nothing stored.
    dialogs.shown.clear();
    Select(preview, tree.Path("line\nbreak.tmp"));
    preview.NeverRemoveNameAction->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].startsWith(QStringLiteral("error|")));
    EXPECT_TRUE(dialogs.shown[0].contains(QStringLiteral("line\\nbreak.tmp")))
        << qPrintable(dialogs.shown[0]);
    EXPECT_EQ(f.ExceptionList.Count(), 3);
    EXPECT_EQ(preview.Model().rowCount(), 2);

    // An unchecked exception of the same text is checked again, not doubled.
    f.ExceptionList.SetChecked(0, false);
    f.PreviewButtonClick();
    preview.Collector().Wait();
    Select(preview, tree.Path("a.tmp"));
    preview.NeverRemoveNameAction->trigger();
    EXPECT_EQ(f.ExceptionList.Count(), 3);
    EXPECT_TRUE(f.ExceptionList.Checked(0));
    EXPECT_EQ(Bytes(Data("ExceptionsState.ini")), QByteArray("1\r\n1\r\n1\r\n"));

    preview.RunButtonClick();
    for (const char* kept : {"a.tmp", "star*.tmp", "sub/c.tmp", "sub/d.tmp"})
        EXPECT_TRUE(tree.Exists(kept)) << kept;
    EXPECT_FALSE(tree.Exists("b.tmp"));
    EXPECT_FALSE(tree.Exists("line\nbreak.tmp"));
}

// A name is shown as the characters it has, in the list and its tool tip;
// the search narrows the list and the count line says how far.
TEST_F(MainFormTest, ThePreviewShowsNamesAsPlainTextAndSearches)
{
    test::TempTree tree;
    tree.File("<b>fett</b>\nzwei.tmp", 5);
    tree.File("Bericht.tmp", 7);
    tree.File("sub/bericht-alt.tmp", 11);
    WatchWithoutPopups(tree);
    shell::TMainForm& f = Form();
    f.PreviewButtonClick();
    shell::TPreviewForm& preview = *f.PreviewForm;
    preview.Collector().Wait();
    const int row = RowOf(preview.Model(), tree.Path("<b>fett</b>\nzwei.tmp"));
    ASSERT_GE(row, 0);
    const QModelIndex index = preview.Model().index(row, TPreviewModel::PathColumn);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(),
              tree.RootText() + QStringLiteral("/<b>fett</b>\\nzwei.tmp"));
    // The tool tip is read as rich text; what it shows is the name.
    QTextDocument tip;
    tip.setHtml(index.data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tip.toPlainText(), index.data(Qt::DisplayRole).toString());
    EXPECT_EQ(preview.CountLabel->text(), QStringLiteral("3 Dateien, 23 Bytes"));

    preview.SearchEdit->setText(QStringLiteral("BERICHT"));
    preview.SearchEditChange();
    EXPECT_EQ(Listed(preview.Model()),
              (std::set<QByteArray>{tree.Path("Bericht.tmp"), tree.Path("sub/bericht-alt.tmp")}));
    EXPECT_EQ(preview.CountLabel->text(),
              QStringLiteral("3 Dateien, 23 Bytes (angezeigt: 2 Dateien)"));
    // Typing applies the search after a pause, by itself.
    preview.SearchEdit->setText(QStringLiteral("sub/"));
    QElapsedTimer waited;
    waited.start();
    while (preview.Model().Search() != QStringLiteral("sub/") && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Listed(preview.Model()), (std::set<QByteArray>{tree.Path("sub/bericht-alt.tmp")}));
}

// Cancel ends the walk before its next folder: the list keeps what was
// found and says it is incomplete.
TEST(PreviewForm, CancelStopsTheCollecting)
{
    test::TempTree tree;
    constexpr int kFolders = 50;
    for (int i = 0; i < kFolders; ++i)
        tree.File("f" + QByteArray::number(i) + "/x.tmp");
    test::FakeDialogs dialogs;
    shell::TPreviewForm form(dialogs);
    form.Collector().BatchRows = 1;
    // The clock is read on the worker once per folder: the third reading
    // holds it until the test has pressed Cancel.
    std::atomic<int> readings{0};
    QSemaphore reached;
    QSemaphore go;
    shell::PreviewRequest request;
    request.folders = {{tree.RootText(), true}};
    request.filters = {{QStringLiteral("*.tmp"), true}};
    request.clock = [&]() -> std::int64_t {
        if (++readings == 3) {
            reached.release();
            go.acquire();
        }
        return engine::NowNs();
    };
    form.show();
    form.Collect(std::move(request));
    EXPECT_TRUE(form.CancelButton->isEnabled());
    ASSERT_TRUE(reached.tryAcquire(1, 10000));
    form.CancelButton->click();
    go.release();
    form.Collector().Wait();

    EXPECT_FALSE(form.Collector().Running());
    EXPECT_FALSE(form.CancelButton->isEnabled());
    EXPECT_LT(readings.load(), 6);
    EXPECT_GE(form.Model().TotalCount(), 1);
    EXPECT_LT(form.Model().TotalCount(), kFolders / 2);
    EXPECT_EQ(form.StateLabel->text(), QStringLiteral("Abgebrochen: die Liste ist unvollständig."));

    // Closed, the preview forgets its list; a later one starts afresh.
    form.reject();
    EXPECT_EQ(form.Model().rowCount(), 0);
    EXPECT_EQ(form.Model().TotalCount(), 0);
}

// Collecting anew (the button again, or after a run) does not wait for the
// collection in progress to reach its next folder, and nothing of that one
// reaches the new list.
TEST(PreviewForm, CollectingAgainDoesNotWaitForTheCollectionInProgress)
{
    test::TempTree first;
    first.File("a/old.tmp");
    first.File("b/old.tmp");
    test::TempTree second;
    second.File("new.tmp");
    test::FakeDialogs dialogs;
    QSemaphore reached;
    QSemaphore go;
    QSemaphore pastCollect;
    std::atomic<bool> waitedForOld{false};
    std::thread watchdog;
    {
        shell::TPreviewForm form(dialogs);
        // The first reading is the start's own; the second, the worker's in
        // its first folder, holds it.
        std::atomic<int> readings{0};
        shell::PreviewRequest slow;
        slow.folders = {{first.RootText(), true}};
        slow.filters = {{QStringLiteral("*.tmp"), true}};
        slow.clock = [&]() -> std::int64_t {
            if (++readings == 2) {
                reached.release();
                go.acquire();
            }
            return engine::NowNs();
        };
        form.Collect(std::move(slow));
        ASSERT_TRUE(reached.tryAcquire(1, 10000));
        // Should the new start wait for the held worker, this frees it
        // after a while, so that the test fails instead of hanging.
        watchdog = std::thread([&] {
            if (!pastCollect.tryAcquire(1, 5000)) {
                waitedForOld = true;
                go.release();
            }
        });
        shell::PreviewRequest quick;
        quick.folders = {{second.RootText(), true}};
        quick.filters = {{QStringLiteral("*.tmp"), true}};
        form.Collect(std::move(quick));
        pastCollect.release();
        watchdog.join();
        EXPECT_FALSE(waitedForOld);
        form.Collector().Wait();
        const std::set<QByteArray> expected{second.Path("new.tmp")};
        EXPECT_EQ(Listed(form.Model()), expected);

        go.release(); // the old worker ends; its reports are dropped
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(Listed(form.Model()), expected);
        EXPECT_EQ(form.StateLabel->text(),
                  QStringLiteral("Diese Dateien würde ein Lauf jetzt entfernen."));
    } // the form waits for both workers as it goes
}

} // namespace
