// The window under bad input and bad state: names that carry markup,
// unreadable files at start-up, errors in automatic runs, closing during a
// run and at the end of the session, check marks set with the keyboard.
#include "tests/shell/MainFormFixture.h"

#include "logging/LogFile.h"
#include "shell/QtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using test::MainFormTest;

int Reports(const QStringList& shown)
{
    int count = 0;
    for (const QString& line : shown)
        if (line.startsWith(QStringLiteral("report|")))
            ++count;
    return count;
}

QList<QByteArray> LogTitles(const QByteArray& log)
{
    QList<QByteArray> titles;
    for (const QByteArray& line : log.split('\n')) {
        const qsizetype close = line.indexOf(']');
        const qsizetype sep = line.indexOf('>', close);
        if (close >= 0 && sep > close)
            titles.append(line.mid(close + 1, sep - close - 1));
    }
    return titles;
}

TEST_F(MainFormTest, NamesWithMarkupShowAsTheirCharacters)
{
    test::TempTree tree;
    const QByteArray name = "<img src=/dev/zero>x.tmp";
    tree.File(name);
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    f.StartButtonClick();
    EXPECT_FALSE(tree.Exists(name));
    EXPECT_EQ(f.CountDownlabel->textFormat(), Qt::PlainText);
    // During a run the line shows each outcome as the run tells it.
    f.DisplayIntervalMs = 0;
    const QString outcome = QStringLiteral("Gelöscht: ") + QFile::decodeName(tree.Path(name));
    f.SetStatusText(outcome);
    EXPECT_EQ(f.CountDownlabel->text(), outcome);
}

TEST(QtDialogsTest, EveryBoxShowsItsTextAsPlainText)
{
    shell::QtDialogs dialogs;
    const QString text = QStringLiteral("<b>Datei</b> <img src=/dev/zero>");
    const std::function<void()> shows[] = {
        [&] { dialogs.Error(text, QStringLiteral("Fehler")); },
        [&] { dialogs.Question(text, QStringLiteral("Bestätigung erforderlich")); },
        [&] { dialogs.ReportError(text); },
    };
    for (const auto& show : shows) {
        Qt::TextFormat format = Qt::RichText;
        QString shownText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            shownText = box->text();
            box->done(QMessageBox::No);
        });
        show();
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shownText, text);
    }
}

// Each case breaks one file the start-up reads. Start-up reports it once and
// finishes: the window saves again, the countdown runs, the other list is
// there, and the broken file is left as it was.
TEST_F(MainFormTest, StartUpFinishesWhateverFileIsBroken)
{
    struct Case
    {
        const char* file;
        const char* kind; // "folder", "fifo" or "huge"
        bool reported;
    };
    const Case cases[] = {
        {"pgm.log", "folder", true},     {"pgm.log", "fifo", true},
        {"Folders.ini", "folder", true}, {"Folders.ini", "fifo", true},
        {"Folders.ini", "huge", true},   {"Files.ini", "folder", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.kind);
        form.reset();
        dialogs.shown.clear();
        QDir(paths.dataFolder).removeRecursively();
        Put(Data("pgm-settings.ini"), "[Settings]\r\nZeitintervall=2\r\nAktiviert=1\r\n");
        Put(Data("Folders.ini"), "/srv/a\r\n");
        Put(Data("FoldersState.ini"), "1\r\n");
        Put(Data("Files.ini"), "*.bak\r\n");
        Put(Data("FileState.ini"), "1\r\n");
        const QString broken = Data(c.file);
        QFile::remove(broken);
        const QByteArray brokenPath = QFile::encodeName(broken);
        if (qstrcmp(c.kind, "folder") == 0) {
            ASSERT_TRUE(QDir().mkpath(broken));
        } else if (qstrcmp(c.kind, "fifo") == 0) {
            ASSERT_EQ(mkfifo(brokenPath.constData(), 0600), 0);
        } else {
            Put(broken, "/srv/kept\r\n");
            ASSERT_EQ(truncate(brokenPath.constData(), 100 * 1024 * 1024), 0);
        }

        shell::TMainForm& f = Form();
        EXPECT_EQ(Reports(dialogs.shown), c.reported ? 1 : 0)
            << qPrintable(dialogs.shown.join(u'\n'));
        EXPECT_FALSE(f.SettingsLoading);
        EXPECT_TRUE(f.Timer1.isActive());
        EXPECT_EQ(f.CountdownSeconds, 120);
        if (qstrcmp(c.file, "Folders.ini") != 0) {
            ASSERT_EQ(f.WatchFolderList.Count(), 1);
            EXPECT_EQ(f.WatchFolderList.Text(0), QStringLiteral("/srv/a"));
        }
        if (qstrcmp(c.file, "Files.ini") != 0) {
            ASSERT_EQ(f.FilterList.Count(), 1);
            EXPECT_EQ(f.FilterList.Text(0), QStringLiteral("*.bak"));
        }

        // A change of an option is saved; the list that could not be read
        // is not replaced by the one the window holds.
        f.TrashcanRB->setChecked(true);
        EXPECT_TRUE(Bytes(f.Store().SettingsFile()).contains("Loeschmethode=1\r\n"));
        const QFileInfo after(broken);
        if (qstrcmp(c.kind, "folder") == 0)
            EXPECT_TRUE(after.isDir());
        else if (qstrcmp(c.kind, "fifo") == 0)
            EXPECT_FALSE(after.isFile() || after.isDir()) << "still the FIFO";
        else
            EXPECT_EQ(after.size(), 100 * 1024 * 1024);
    }
}

TEST_F(MainFormTest, AnIntervalThatIsNoNumberNeverCountsFromZero)
{
    test::TempTree tree;
    tree.File("a.tmp");
    StoreAutomaticRunOver(tree);
    shell::TMainForm& f = Form();
    f.ZeitintervallEdit->setText(QStringLiteral("99999999999")); // pasted
    EXPECT_EQ(Reports(dialogs.shown), 1);
    Ticks(61);
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_EQ(f.CountdownSeconds, 60) << "the last valid interval";
    tree.File("b.tmp");
    Ticks(5);
    EXPECT_TRUE(tree.Exists("b.tmp")) << "no run a second after the last";
    EXPECT_EQ(Reports(dialogs.shown), 1);
}

TEST_F(MainFormTest, AnErrorThatEndsAnAutomaticRunIsReportedOnce)
{
    // More files than one piece of log records: a run writes its records in
    // pieces, and the first piece that cannot be written ends it.
    constexpr int files = 2 * static_cast<int>(logging::TLogFile::kBufferedRecords) + 100;
    test::TempTree tree;
    for (int i = 0; i < files; ++i)
        tree.File("f" + QByteArray::number(i) + ".tmp");
    StoreAutomaticRunOver(tree);
    Put(Data("pgm-settings.ini"), "[Settings]\r\nZeitintervall=0\r\nAktiviert=1\r\n"
                                  "ShowMessages=0\r\n"); // a run at every tick
    shell::TMainForm& f = Form();
    // The disk is full, so to speak: the log cannot be written any more.
    ASSERT_TRUE(QFile::remove(Data("pgm.log")));
    ASSERT_TRUE(QDir().mkpath(Data("pgm.log")));
    auto left = [&tree] {
        return static_cast<int>(QDir(QFile::decodeName(tree.Root())).entryList(QDir::Files).size());
    };
    int leftAtReport = -1;
    int leftWhileOpen = -1;
    int reportsWhileOpen = -1;
    bool timerWhileOpen = true;
    bool inside = false;
    dialogs.whileReportOpen = [&] {
        if (inside)
            return;
        inside = true;
        leftAtReport = left();
        // A real box runs the event loop: the countdown's ticks come in.
        Ticks(3);
        reportsWhileOpen = Reports(dialogs.shown);
        timerWhileOpen = f.Timer1.isActive();
        leftWhileOpen = left();
    };
    Ticks(1);
    EXPECT_EQ(Reports(dialogs.shown), 1) << qPrintable(dialogs.shown.join(u'\n'));
    EXPECT_EQ(reportsWhileOpen, 1) << "no second box";
    EXPECT_FALSE(timerWhileOpen) << "the countdown waits while the report is open";
    EXPECT_LT(leftAtReport, files) << "the run removed files before its first piece";
    EXPECT_GE(leftAtReport, files - static_cast<int>(logging::TLogFile::kBufferedRecords))
        << "the run ended at its first piece of records";
    EXPECT_EQ(leftWhileOpen, leftAtReport) << "no other run began while the report was open";
    EXPECT_TRUE(f.Timer1.isActive());
    EXPECT_EQ(f.CountdownSeconds, 0) << "the interval, 0 minutes";
    EXPECT_FALSE(f.Cleaner().Running());
    EXPECT_FALSE(f.AbortButton->isEnabled());
    Ticks(1); // after the box: the next run, and its own single report
    EXPECT_LT(left(), leftWhileOpen);
    EXPECT_GE(left(), leftWhileOpen - static_cast<int>(logging::TLogFile::kBufferedRecords));
    EXPECT_EQ(Reports(dialogs.shown), 2);
}

// A close during a run ends the run before its next file, with the abort
// record and the summary, and only then the close record.
TEST_F(MainFormTest, ClosingDuringARunStopsItFirst)
{
    test::TempTree tree;
    for (int i = 0; i < 20; ++i)
        tree.File("d" + QByteArray::number(i % 4) + "/f" + QByteArray::number(i) + ".tmp");
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    QTimer::singleShot(0, &f, [&f] { f.close(); });
    f.StartButtonClick();
    EXPECT_FALSE(f.Cleaner().Running());
    QCoreApplication::processEvents(); // the close that waited for the run
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(
            tree.Exists("d" + QByteArray::number(i % 4) + "/f" + QByteArray::number(i) + ".tmp"));
    const QList<QByteArray> titles = LogTitles(Bytes(Data("pgm.log")));
    ASSERT_GE(titles.size(), 4);
    EXPECT_EQ(titles.mid(titles.size() - 4),
              (QList<QByteArray>{" Purgomat aborted by User ", " Direct Deleting finished ",
                                 " Purgomat Process finished", " Purgomat closed "}));
    EXPECT_TRUE(dialogs.shown.filter(QStringLiteral("abgebrochen")).isEmpty())
        << "a close asks nothing";
}

TEST_F(MainFormTest, TheEndOfTheSessionNeverWaitsForABox)
{
    shell::TMainForm& f = Form();
    ASSERT_TRUE(QFile::remove(Data("pgm.log")));
    ASSERT_TRUE(QDir().mkpath(Data("pgm.log")));
    dialogs.shown.clear();
    f.CloseFromSignal();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << qPrintable(dialogs.shown.join(u'\n'));
    EXPECT_FALSE(f.Timer1.isActive());
}

TEST_F(MainFormTest, CheckMarksSetWithTheKeyboardAreSaved)
{
    shell::TMainForm& f = Form();
    dialogs.folders.push_back(QStringLiteral("/srv/data"));
    f.BitBtn1Click();
    ASSERT_EQ(Bytes(f.Store().FoldersStateFile()), QByteArray("1\r\n"));
    f.show();
    f.FolderCheckListBox->setFocus();
    f.FolderCheckListBox->setCurrentIndex(f.WatchFolderList.index(0));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(f.FolderCheckListBox, &press);
    QApplication::sendEvent(f.FolderCheckListBox, &release);
    EXPECT_FALSE(f.WatchFolderList.Checked(0));
    EXPECT_EQ(Bytes(f.Store().FoldersStateFile()), QByteArray("0\r\n"));
}

TEST_F(MainFormTest, TheActionRowFitsItsFrame)
{
    shell::TMainForm& f = Form();
    QWidget* box = f.DirectDeleteRB->parentWidget();
    QLabel* label = nullptr;
    for (QLabel* candidate : box->findChildren<QLabel*>())
        if (candidate->text() == QStringLiteral("Aktion:"))
            label = candidate;
    ASSERT_NE(label, nullptr);
    const QWidget* row[] = {label, f.DirectDeleteRB, f.TrashcanRB};
    for (const QWidget* w : row)
        EXPECT_GE(w->width(), w->sizeHint().width()) << "the whole text is shown";
    EXPECT_LT(label->geometry().right(), f.DirectDeleteRB->x());
    EXPECT_LT(f.DirectDeleteRB->geometry().right(), f.TrashcanRB->x());
    EXPECT_LT(f.TrashcanRB->geometry().right(), box->width() - 2) << "clear of the frame";
}

// A folder entry just wider than the list once stood where the list's own
// width and the stretched scroll range kept toggling the scroll bar: the
// window laid itself out for ever and never answered again.
TEST_F(MainFormTest, AWideEntryLaysTheListOutOnce)
{
    for (const char* entry :
         {"/work/main/build-bench-h7/tryEHKL/tree", "/work/main/build-bench-h7/prof/tree",
          "/srv/a-folder-with-a-name-of-fifty-characters-x"}) {
        SCOPED_TRACE(entry);
        form.reset();
        QDir(paths.dataFolder).removeRecursively();
        Put(Data("Folders.ini"), QByteArray(entry) + "\r\n");
        Put(Data("FoldersState.ini"), "1\r\n");
        shell::TMainForm& f = Form();
        int resizes = 0;
        struct Counter : QObject
        {
            int& count;
            explicit Counter(int& c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Resize)
                    ++count;
                return false;
            }
        } counter(resizes);
        f.FolderCheckListBox->viewport()->installEventFilter(&counter);
        f.show();
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        f.FolderCheckListBox->viewport()->removeEventFilter(&counter);
        EXPECT_LT(resizes, 10);
        // The long entry can still be scrolled into view.
        const shell::CheckListView* list = f.FolderCheckListBox;
        EXPECT_GT(list->ScrollExtent(), list->viewport()->width());
        EXPECT_GE(list->horizontalScrollBar()->maximum(),
                  list->ScrollExtent() - list->viewport()->width());
        f.hide();
    }
}

} // namespace
