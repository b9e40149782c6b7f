/*
 * Drives the main window through the fixture and checks what each user action or timer tick leaves
 * behind: widget states, the texts captured by the fake dialogs, and the bytes of the settings,
 * list, log and marker files. The window comes from Form(). After form.reset(), Form() gives a
 * window that starts again from the files on disk. Ticks(n) steps the countdown by n ticks, so the
 * automatic run can be followed second by second. Captured dialog texts begin with a kind and a
 * bar, such as "report|" or "error|", and the checks match on that prefix.
 */
#include "tests/shell/MainFormFixture.h"

#include "platform/Autostart.h"
#include "platform/Result.h"
#include "shell/MainForm.h"
#include "tests/shell/FakeDialogs.h"
#include "tests/support/TempTree.h"
#include "tests/update/UpdateCheckFixture.h"
#include "update/OnlineUpdate.h"
#include "update/Transfer.h"
#include "widgets/PictureLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pgm;
using test::Fehler;
using test::MainFormTest;

// With no stored files, every control shows its default, and the only file written is the log with
// its start record.
TEST_F(MainFormTest, FirstStartUsesTheDefaultsAndWritesOnlyTheLog)
{
    shell::TMainForm& f = Form();
    EXPECT_EQ(f.ZeitintervallEdit->text(), QStringLiteral("15"));
    EXPECT_TRUE(f.DirectDeleteRB->isChecked());
    EXPECT_FALSE(f.TrashcanRB->isChecked());
    EXPECT_FALSE(f.MinimiertCheckBox->isChecked());
    EXPECT_FALSE(f.ActivateCheckBox->isChecked());
    EXPECT_TRUE(f.LogCheckBox->isChecked());
    EXPECT_TRUE(f.MessagesCheckbox->isChecked());
    EXPECT_FALSE(f.MinimiertStartCheckBox->isChecked());
    EXPECT_EQ(f.WatchFolderList.Count(), 0);
    ASSERT_EQ(f.FilterList.Count(), 3);
    EXPECT_EQ(f.FilterList.Text(2), QStringLiteral("*.tmp"));
    EXPECT_TRUE(f.FilterList.Checked(0));
    // The default interval of 15 minutes becomes 15 * 60 = 900 countdown seconds.
    EXPECT_EQ(f.CountdownSeconds, 15 * 60);
    EXPECT_FALSE(f.AbortButton->isEnabled());
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Purgomat V1.0.3 ")));
    EXPECT_EQ(f.size(), QSize(799, 583));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << qPrintable(dialogs.shown.join(u'\n'));
    EXPECT_FALSE(QFile::exists(f.Store().SettingsFile())) << "nothing is written before a change";
    EXPECT_FALSE(QFile::exists(f.Store().FiltersFile()));
    // Log records end in CR LF, so the start record must be the last bytes of the file.
    EXPECT_TRUE(Bytes(Data("pgm.log")).endsWith("] Purgomat started >\r\n"));
}

TEST_F(MainFormTest, VersionFileVariants)
{
    struct Case
    {
        std::optional<QByteArray> file;
        QString version;
        QString report; // start of the one error report, if any
    };
    // Cases: a valid line gives "2.5"; an empty value or a line without '=' gives an empty version
    // and no message; an empty file and a missing file each give exactly one report, whose start
    // is matched.
    const Case cases[] = {
        {QByteArray("Version=2.5\r\nmore\r\n"), QStringLiteral("2.5"), QString()},
        {QByteArray("Version=\r\n"), QString(), QString()},
        {QByteArray("short"), QString(), QString()},
        {QByteArray(), QString(),
         QStringLiteral("report|Listenindex überschreitet das Maximum (0)")},
        {std::nullopt, QString(), QStringLiteral("report|Datei ")},
    };
    // Each case rewrites or removes ver.ini and then builds a new window, so the version is read
    // again by construction.
    for (const Case& c : cases) {
        const QString verIni = paths.programFolder + QStringLiteral("ver.ini");
        QFile::remove(verIni);
        if (c.file)
            Put(verIni, *c.file);
        dialogs.shown.clear();
        // Resetting the form pointer makes the next Form() call create a window that reads ver.ini
        // again.
        form.reset();
        shell::TMainForm& f = Form();
        EXPECT_EQ(f.ProgramVersion, c.version);
        EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Purgomat V") + c.version +
                                               QStringLiteral(" ")));
        if (c.report.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.isEmpty());
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_TRUE(dialogs.shown[0].startsWith(c.report)) << qPrintable(dialogs.shown[0]);
        }
        // The start goes on normally and the settings stay writable.
        EXPECT_FALSE(f.SettingsLoading);
        // A list button is used here only because it saves the settings; the file existing
        // afterwards shows that writes are not held back by a bad version file.
        f.PathMarkAllBtnClick();
        EXPECT_TRUE(QFile::exists(f.Store().SettingsFile()));
        // Removed so that the next case again starts without a settings file.
        QFile::remove(f.Store().SettingsFile());
    }
}

TEST_F(MainFormTest, StoredActivationAtStartUpPassesWithoutMessages)
{
    // The interval is stored as hex: 0x1E parses as 30, so the field shows 30 and the countdown
    // holds 30 * 60 = 1800 seconds, while method 2 selects the trash option.
    Put(Data("pgm-settings.ini"),
        "[Settings]\r\nZeitintervall=0x1E\r\nAktiviert=1\r\nLoeschmethode=2\r\n");
    shell::TMainForm& f = Form();
    EXPECT_TRUE(f.ActivateCheckBox->isChecked()) << "the folder list is empty, yet no message";
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(f.ZeitintervallEdit->text(), QStringLiteral("30"));
    EXPECT_EQ(f.CountdownSeconds, 30 * 60);
    EXPECT_TRUE(f.TrashcanRB->isChecked());
    f.PathMarkNoneBtnClick(); // any write stores the method as 1
    EXPECT_TRUE(Bytes(f.Store().SettingsFile()).contains("Loeschmethode=1\r\n"));
}

// With no filter checked and no folder listed, one start click gives two errors in a fixed order:
// the filter check first, then the empty-list check.
TEST_F(MainFormTest, StartChecksAndTheirMessages)
{
    shell::TMainForm& f = Form();
    f.FilterAddNoneBtnClick();
    dialogs.shown.clear();
    f.StartButtonClick();
    EXPECT_EQ(
        dialogs.shown,
        (QStringList{QStringLiteral("error|Es kann nicht gestartet werden, da keine "
                                    "Datei/Filter ausgewählt wurde!") +
                         Fehler,
                     QStringLiteral("error|Es kann nicht gestartet werden, da eine der beiden "
                                    "Listen leer ist!") +
                         Fehler}));

    dialogs.shown.clear();
    // All filters are checked now, so only the empty folder list still fails the check.
    f.FilterAddAllBtnClick();
    f.ActivateCheckBox->setChecked(true); // as a click: the start check runs
    EXPECT_FALSE(f.ActivateCheckBox->isChecked()) << "a failed check unchecks the box";
    EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("error|Es kann nicht gestartet werden, da "
                                                        "eine der beiden Listen leer ist!") +
                                         Fehler});
}

// The stored interval is 7. Each rejected entry gives exactly one error and puts the stored 7 back
// into the field.
TEST_F(MainFormTest, IntervalValidationReloadsTheStoredValue)
{
    Put(Data("pgm-settings.ini"), "[Settings]\r\nZeitintervall=7\r\n");
    shell::TMainForm& f = Form();
    // " 5" is rejected too, so leading spaces count as non-digits.
    for (const QString& typed : {QStringLiteral("1a"), QString(), QStringLiteral(" 5")}) {
        dialogs.shown.clear();
        f.ZeitintervallEdit->setText(typed);
        EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("error|Bitte geben Sie nur ganzzahlige "
                                                            "Werte ein!") +
                                             Fehler})
            << qPrintable(typed);
        EXPECT_EQ(f.ZeitintervallEdit->text(), QStringLiteral("7"));
    }
    // An accepted value takes effect and is saved at once: 5 minutes gives 300 countdown seconds.
    f.ZeitintervallEdit->setText(QStringLiteral("5"));
    EXPECT_EQ(f.CountdownSeconds, 300);
    EXPECT_TRUE(Bytes(f.Store().SettingsFile()).contains("Zeitintervall=5\r\n"));

    dialogs.shown.clear();
    f.ZeitintervallEdit->setText(QStringLiteral("99999999999")); // digits, but no 32-bit number
    // An overflowing number gives a report instead of the input error, and the countdown keeps its
    // 300 seconds.
    EXPECT_EQ(dialogs.shown,
              QStringList{QStringLiteral("report|'99999999999' ist kein gültiger Integer-Wert")});
    EXPECT_EQ(f.CountdownSeconds, 300);
}

// The stored interval here is one minute. Tick 1 shows 60 seconds left, tick 2 shows 59, and tick
// 60 shows 1; tick 61 runs the purge, after which the countdown starts again at 60.
TEST_F(MainFormTest, CountdownAndTheAutomaticRunAtTickNTimes60Plus1)
{
    test::TempTree tree;
    // The 3-byte size is what appears as "3 Bytes" in the summary and in the finish record.
    tree.File("a.tmp", 3);
    tree.File("keep.txt");
    StoreAutomaticRunOver(tree);
    shell::TMainForm& f = Form();
    Ticks(1);
    EXPECT_EQ(f.CountDownlabel->text(),
              QStringLiteral("automatische Ausführung in 1 Minute, 0 Sekunden"));
    // The tray tooltip follows the label, passed through PlainToolTip.
    EXPECT_EQ(f.TrayIcon1->toolTip(),
              engine::CheckListModel::PlainToolTip(f.CountDownlabel->text()));
    Ticks(1);
    EXPECT_EQ(f.CountDownlabel->text(),
              QStringLiteral("automatische Ausführung in 0 Minuten, 59 Sekunden"));
    Ticks(58);
    EXPECT_EQ(f.CountDownlabel->text(),
              QStringLiteral("automatische Ausführung in 0 Minuten, 1 Sekunde"));
    EXPECT_TRUE(tree.Exists("a.tmp"));
    Ticks(1); // tick 61
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_TRUE(tree.Exists("keep.txt"));
    EXPECT_TRUE(
        f.CountDownlabel->text().startsWith(QStringLiteral("1 Datei entfernt (3 Bytes) um ")))
        << qPrintable(f.CountDownlabel->text());
    EXPECT_EQ(f.CountdownSeconds, 60);
    EXPECT_TRUE(f.Timer1.isActive());
    const QByteArray log = Bytes(Data("pgm.log"));
    EXPECT_TRUE(log.contains("] File successfully deleted > " + tree.Path("a.tmp") + "\r\n"));
    EXPECT_TRUE(log.endsWith("] Direct Deleting finished >1 Files with together 3 Bytes have been "
                             "deleted!\r\n"));
    EXPECT_FALSE(log.contains("begin Process")) << "an automatic run writes no records of its own";

    // Unchecking is seen at the next tick, which shows the deactivated text instead of a count.
    f.ActivateCheckBox->setChecked(false);
    Ticks(1);
    EXPECT_EQ(f.CountDownlabel->text(), QStringLiteral("automatische Ausführung deaktiviert"));
}

// A run started by hand is framed by begin and finish records, and afterwards it leaves no
// interactive flag, disabled abort button or override cursor behind.
TEST_F(MainFormTest, ManualRunWritesItsRecordsAndReturnsToIdle)
{
    test::TempTree tree;
    tree.File("x.tmp");
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    f.StartButtonClick();
    EXPECT_FALSE(tree.Exists("x.tmp"));
    const QByteArray log = Bytes(Data("pgm.log"));
    EXPECT_TRUE(log.contains("] Purgomat begin Process >\r\n["));
    EXPECT_TRUE(log.endsWith("] Purgomat Process finished>\r\n"));
    EXPECT_FALSE(f.Cleaner().InteractiveRun);
    EXPECT_FALSE(f.AbortButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Outcomes come far faster than a screen shows them: the label and the
// pop-up are refreshed at display rate, yet every message joins the pop-up's
// list and the last outcome is on screen when the run ends.
TEST_F(MainFormTest, OutcomesReachTheScreenAtDisplayRate)
{
    test::TempTree tree;
    constexpr int files = 300;
    for (int i = 0; i < files; ++i)
        tree.File("f" + QByteArray::number(i) + ".tmp");
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    f.MessagesCheckbox->setChecked(true);
    // With a 1000 ms display interval, a run that took 2500 ms allows at most 2500 / 1000 + 2 = 4
    // refreshes.
    f.DisplayIntervalMs = 1000;
    QElapsedTimer clock;
    clock.start();
    f.StartButtonClick();
    const qint64 elapsed = clock.elapsed();
    EXPECT_LE(f.DisplayRefreshes, elapsed / f.DisplayIntervalMs + 2);
    // Besides the time bound, refreshes must stay under 300 / 10 = 30, so there is no refresh per
    // file.
    EXPECT_LT(f.DisplayRefreshes, files / 10);
    ASSERT_EQ(f.AlertPopup1.AlertMessages.Count(), files);
    // The scroller position equals the message count, which places the newest message in view.
    EXPECT_EQ(f.AlertPopup1.Scroller().Position, files) << "the newest message is shown";
    EXPECT_TRUE(f.AlertPopup1.Showing());
    const QString last = f.AlertPopup1.AlertMessages.Item(files - 1).JoinedText();
    ASSERT_TRUE(last.startsWith(QStringLiteral("Datei gelöscht:<br>")));
    // The status line keeps the run's summary once it has ended.
    EXPECT_TRUE(
        f.CountDownlabel->text().startsWith(QStringLiteral("300 Dateien entfernt (0 Bytes) um ")))
        << qPrintable(f.CountDownlabel->text());
    EXPECT_EQ(f.TrayIcon1->toolTip(),
              engine::CheckListModel::PlainToolTip(f.CountDownlabel->text()));
    // Even though the screen is throttled, the log keeps one deletion record per file.
    EXPECT_EQ(Bytes(Data("pgm.log")).count("] File successfully deleted > "), files);
}

// A folder put where the log file belongs makes the first log write fail during the run.
TEST_F(MainFormTest, LogWriteErrorEndsTheRunAndTheWindowIsIdleAgain)
{
    test::TempTree tree;
    tree.File("x.tmp");
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    ASSERT_TRUE(QFile::remove(Data("pgm.log")));
    ASSERT_TRUE(QDir().mkpath(Data("pgm.log"))); // a folder where the log should be
    dialogs.shown.clear();
    // The click goes through the button's signal rather than calling the slot directly.
    f.StartButton->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    // The single report names the log path in quotes, and the window is then idle again: not
    // running, not interactive, abort disabled, and no override cursor.
    EXPECT_TRUE(dialogs.shown[0].startsWith(QStringLiteral("report|Datei \"") + Data("pgm.log")))
        << qPrintable(dialogs.shown[0]);
    EXPECT_FALSE(f.Cleaner().Running());
    EXPECT_FALSE(f.Cleaner().InteractiveRun);
    EXPECT_FALSE(f.AbortButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, LogWriteErrorInAnAutomaticRunRestartsTheCountdown)
{
    test::TempTree tree;
    tree.File("a.tmp");
    StoreAutomaticRunOver(tree);
    shell::TMainForm& f = Form();
    ASSERT_TRUE(QFile::remove(Data("pgm.log")));
    ASSERT_TRUE(QDir().mkpath(Data("pgm.log")));
    // Sixty ticks bring the countdown to its last second without running, so the dialogs cleared
    // next hold only what the run at tick 61 produces.
    Ticks(60);
    dialogs.shown.clear();
    Ticks(1);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].startsWith(QStringLiteral("report|Datei \"") + Data("pgm.log")))
        << qPrintable(dialogs.shown[0]);
    // After the failed automatic run, the timer keeps going and the countdown is back at its full
    // 60 seconds.
    EXPECT_TRUE(f.Timer1.isActive());
    EXPECT_EQ(f.CountdownSeconds, 60);
    EXPECT_FALSE(f.AbortButton->isEnabled());
    EXPECT_FALSE(f.Cleaner().Running());
}

TEST_F(MainFormTest, ListEditsAreSavedAtOnce)
{
    shell::TMainForm& f = Form();
    // The queued folder is the answer the fake folder dialog gives to the next request.
    dialogs.folders.push_back(QStringLiteral("/srv/data"));
    // Adding one folder writes all three lists: the path, its checked state as "1", and the
    // default filters, each line ending in CR LF.
    f.BitBtn1Click();
    EXPECT_EQ(Bytes(f.Store().FoldersFile()), QByteArray("/srv/data\r\n"));
    EXPECT_EQ(Bytes(f.Store().FoldersStateFile()), QByteArray("1\r\n"));
    EXPECT_EQ(Bytes(f.Store().FiltersFile()), QByteArray("thumbs.db\r\n.DS_Store\r\n*.tmp\r\n"));

    // Surrounding spaces are trimmed and "*." is put in front, so " bak " is stored as "*.bak" and
    // the edit is cleared.
    f.ExtensionEdit->setText(QStringLiteral(" bak "));
    f.ExtensionButtonClick();
    EXPECT_TRUE(f.ExtensionEdit->text().isEmpty());
    EXPECT_TRUE(Bytes(f.Store().FiltersFile()).endsWith("*.bak\r\n"));

    // Delete answered No: nothing goes, but the lists are written.
    QFile::remove(f.Store().FoldersFile());
    f.FolderCheckListBox->selectionModel()->select(f.WatchFolderList.index(0),
                                                   QItemSelectionModel::ClearAndSelect);
    // Queues a No for the delete confirmation, so the selected folder stays in the list.
    dialogs.answers.push_back(false);
    f.PathDeleteBtnClick();
    EXPECT_EQ(f.WatchFolderList.Count(), 1);
    EXPECT_EQ(Bytes(f.Store().FoldersFile()), QByteArray("/srv/data\r\n"));

    // The radio buttons store method 1 for the trash and 0 for direct deletion, each as soon as it
    // is toggled.
    f.TrashcanRB->setChecked(true);
    EXPECT_TRUE(Bytes(f.Store().SettingsFile()).contains("Loeschmethode=1\r\n"));
    f.DirectDeleteRB->setChecked(true);
    EXPECT_TRUE(Bytes(f.Store().SettingsFile()).contains("Loeschmethode=0\r\n"));
}

TEST_F(MainFormTest, AutostartEntryFollowsTheBox)
{
    shell::TMainForm& f = Form();
    // The entry path is derived from the given name, so checking and unchecking the box creates
    // and removes that one file.
    const QString entry = platform::AutostartEntryPath(QStringLiteral("Velquor-Beacon"));
    f.MinimiertStartCheckBox->setChecked(true);
    // The Exec line quotes the program path and ends in a bare LF, unlike the settings file, which
    // uses CR LF.
    EXPECT_TRUE(Bytes(entry).contains("Exec=\"" + QFile::encodeName(paths.programFile) + "\"\n"));
    EXPECT_TRUE(Bytes(f.Store().SettingsFile()).contains("Autostart=1\r\n"));
    f.MinimiertStartCheckBox->setChecked(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(Bytes(f.Store().SettingsFile()).contains("Autostart=0\r\n"));
}

TEST_F(MainFormTest, FirstStartWarningOncePerAccount)
{
    shell::TMainForm& f = Form();
    // The first activation shows the notice and writes the marker with the version copied from
    // ver.ini; a second activation finds the marker and stays silent.
    f.FormActivate();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(
        dialogs.shown[0].startsWith(QStringLiteral("notice|Achtung! Bitte beachten!\r\n\r\n")));
    EXPECT_TRUE(dialogs.shown[0].endsWith(QStringLiteral("|Wichtiger Hinweis")));
    EXPECT_EQ(Bytes(f.Store().FirstStartMarker()), QByteArray("Version=1.0.3\r\n"));
    f.FormActivate();
    EXPECT_EQ(dialogs.shown.size(), 1);
    // Removing the marker brings the warning back once, so the marker alone decides whether the
    // warning is shown.
    QFile::remove(f.Store().FirstStartMarker());
    f.FormActivate();
    EXPECT_EQ(dialogs.shown.size(), 2);

    // Without a version file to copy, the marker still comes into being.
    QFile::remove(f.Store().FirstStartMarker());
    QFile::remove(paths.programFolder + QStringLiteral("ver.ini"));
    f.FormActivate();
    // The second activation after a marker written without ver.ini still shows nothing, so that
    // marker counts too.
    f.FormActivate();
    EXPECT_EQ(dialogs.shown.size(), 3);
    EXPECT_TRUE(QFile::exists(f.Store().FirstStartMarker()));
}

TEST_F(MainFormTest, ClosingWritesTheCloseRecord)
{
    // Closing the window adds the close record as the last line of the log.
    Form().close();
    EXPECT_TRUE(Bytes(Data("pgm.log")).endsWith("] Purgomat closed >\r\n"));
}

TEST_F(MainFormTest, MinimisedStartGoesToTheTrayAndRestores)
{
    // Starting minimised, with a tray available, hides the window: the picture timer stops but the
    // countdown timer keeps running, and a click on the tray icon brings both back.
    Put(Data("pgm-settings.ini"), "[Settings]\r\nStartMinimized=1\r\n");
    shell::TMainForm& f = Form();
    EXPECT_TRUE(f.InTray());
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.Timer2.isActive()) << "no picture rotation in the tray";
    EXPECT_TRUE(f.Timer1.isActive()) << "the countdown runs on";
    f.TrayIcon1Click();
    EXPECT_FALSE(f.InTray());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.Timer2.isActive());
}

TEST_F(MainFormTest, WithoutATrayAMinimisedStartIsAnOrdinaryMinimisedWindow)
{
    // Tells the fixture that no tray is available, so the same setting has to end in a minimised
    // window instead.
    tray = false;
    Put(Data("pgm-settings.ini"), "[Settings]\r\nStartMinimized=1\r\n");
    shell::TMainForm& f = Form();
    EXPECT_FALSE(f.InTray()) << "there would be no way back without an icon";
    EXPECT_TRUE(f.windowState() & Qt::WindowMinimized);
}

TEST_F(MainFormTest, TheLogViewerSeesEveryRecordAddedSoFar)
{
    shell::TMainForm& f = Form();
    // Records added during a run may still be on their way to the file.
    f.LogFile1.BeginBatch();
    f.LogFile1.Add(QStringLiteral("t"), QStringLiteral(" during a run "), QString());
    f.fLog->Load();
    // Add("t", " during a run ", "") comes out as "[t] during a run >": the first part in
    // brackets, the second as it is, then ">".
    EXPECT_TRUE(f.fLog->Memo1->toPlainText().endsWith(QStringLiteral("[t] during a run >")));
    f.LogFile1.EndBatch();
}

TEST_F(MainFormTest, PicturesRotateWhileShownAndOpenTheirPages)
{
    shell::TMainForm& f = Form();
    // Returns -1 if no picture is visible, its index if exactly one is, and 99 if more than one
    // is, so each check also proves that exactly one picture is shown.
    auto visible = [&f] {
        int shown = -1;
        for (int i = 0; i < shell::kProductCount; ++i)
            if (f.Images[i]->isVisibleTo(&f))
                shown = shown < 0 ? i : 99;
        return shown;
    };
    EXPECT_EQ(visible(), 1) << "Image2 at start";
    EXPECT_TRUE(f.Timer2.isActive());
    // Picture 1 changes to picture 2 at the first tick; the next ten ticks keep picture 2, and the
    // twelfth tick moves on to picture 3.
    f.Timer2Timer();
    EXPECT_EQ(visible(), 2) << "the first change comes at the first tick";
    for (int i = 0; i < 10; ++i)
        f.Timer2Timer();
    EXPECT_EQ(visible(), 2);
    f.Timer2Timer();
    EXPECT_EQ(visible(), 3);

    // Going to the tray stops the rotation and coming back resumes it at the same picture, without
    // restarting at picture 1.
    f.TrayIcon1MinimizeToTray();
    EXPECT_FALSE(f.Timer2.isActive());
    f.TrayIcon1Click();
    EXPECT_TRUE(f.Timer2.isActive());
    EXPECT_EQ(visible(), 3) << "the rotation keeps its place";

    // Each of the three clicks opens one address, in click order: the page for product 3, the
    // social page, and the home page.
    f.KlickAufsBild(3);
    f.Imagenew1Click();
    f.LinkLabel1Click();
    EXPECT_EQ(opened, (QList<QUrl>{shell::ProductUrl(3), shell::SocialUrl(), shell::HomeUrl()}));
    EXPECT_EQ(f.Images[0]->pixmap().size(), QSize(280, 214));
    EXPECT_FALSE(f.BitBtn2->isEnabled()) << "no update window was given";
}

// "Updatecheck" configures the update window for a check on request, runs it
// at once and switches its log off; here against a file location.
TEST_F(MainFormTest, UpdateButtonChecksAtOnceAndTellsThatThereIsNoNewerVersion)
{
    // An earlier window of this process was closed, which ends every
    // transfer for good.
    update::ResetTransferAbortForTests();
    update::test::ScriptedUpdateHost host;
    update::test::UpdateFiles files;
    // The offered version is 1.0.3, the same as the program's own, so the check must report that
    // no newer version is available.
    files.Offer(QStringLiteral("server/pgm_update.inf"), QStringLiteral("1.0.3"));
    update::TOnlineUpdate window(host, QStringLiteral("updates.purgomat.example"),
                                 files.PublicKey(), paths.programFolder);
    // The check timer is stopped so that only the button starts a check.
    window.NetUpdater1->CheckTimer().stop();
    window.NetUpdater1->SetURLProtocol(update::pFILE);
    auto& f = Form();
    // Giving the window an update window and a server folder is what enables BitBtn2.
    f.SetOnlineUpdate(&window, files.Path(QStringLiteral("server/")));
    ASSERT_TRUE(f.BitBtn2->isEnabled());
    // While the check works, the button offers to cancel it.
    int pumps = 0;
    QStringList texts;
    // Every event pump made during the check is counted, and the button text is recorded whenever
    // the button is enabled.
    host.OnProcessEvents = [&f, &pumps, &texts] {
        ++pumps;
        if (f.BitBtn2->isEnabled())
            texts.append(f.BitBtn2->text());
    };

    f.BitBtn2->click();
    EXPECT_GT(pumps, 0) << "the check keeps the window alive";
    // Equal counts mean the button was enabled at every pump, offering to cancel throughout the
    // check.
    EXPECT_EQ(texts.size(), pumps);
    EXPECT_EQ(texts.value(0), QStringLiteral("Abbrechen"));
    EXPECT_EQ(f.BitBtn2->text(), QStringLiteral("&Updatecheck")) << "again once the check is over";
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_EQ(host.Boxes[0].Text,
              QStringLiteral("Es ist keine neuere Version dieses Programmes verfügbar! "));

    // A click while it works cancels it: no second check, nothing to say.
    host.Boxes.clear();
    // Clicking the button while it shows "Abbrechen" cancels the check from inside its own pump,
    // so no message box follows.
    host.OnProcessEvents = [&f] {
        if (f.BitBtn2->text() == QStringLiteral("Abbrechen"))
            f.BitBtn2->click();
    };
    f.BitBtn2->click();
    EXPECT_TRUE(host.Boxes.isEmpty());
    EXPECT_FALSE(window.NetUpdater1->Checking());
    // The button's setup stays in place after the cancelled check: the offered version, the file
    // name split from its server path, the log switched off, no schedule, and busy depth back at
    // zero.
    EXPECT_EQ(window.NetUpdater1->VersionNumber, QStringLiteral("1.0.3"));
    EXPECT_EQ(window.NetUpdater1->URLFile, QStringLiteral("pgm_update.inf"));
    EXPECT_FALSE(window.NetUpdater1->LogFile);
    EXPECT_EQ(window.NetUpdater1->Schedule, update::schNone);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(host.BusyDepth, 0);
}

} // namespace
