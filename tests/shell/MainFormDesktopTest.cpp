// The main window as a desktop user meets it: its place on screen, the
// keyboard, the tray menu and the status line after a run.
#include "tests/shell/MainFormFixture.h"

#include "shell/MainForm.h"
#include "shell/WindowPlacement.h"
#include "tests/support/TempTree.h"
#include "widgets/Gradient.h"
#include "widgets/LinkLabel.h"
#include "widgets/PictureLink.h"
#include "widgets/Surfaces.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace pgm {
namespace {

using test::MainFormTest;

// Each axis is placed on its own: centred in the work area when the frame fits, else at the area's
// start. Halves round down, so 1920 wide less 807 leaves 1113, and half of that gives x 556.
TEST(WindowPlacement, CentredWhereItFitsElseAtTheAreasStart)
{
    struct Case
    {
        const char* what;
        QRect area;
        QSize frame;
        QPoint expected;
    };
    // "fits below a panel" adds the area's top: 30 + (770 − 617) / 2 = 30 + 76 = 106. "too tall
    // only" keeps x centred at 236 but puts y at the area's top, 24.
    const Case cases[] = {
        {"fits", QRect(0, 0, 1920, 1080), QSize(807, 617), QPoint(556, 231)},
        {"fits below a panel", QRect(0, 30, 1280, 770), QSize(807, 617), QPoint(236, 106)},
        {"exactly as large", QRect(0, 0, 807, 617), QSize(807, 617), QPoint(0, 0)},
        {"too wide and too tall (scale 2 on 1280x800)", QRect(0, 0, 640, 400), QSize(1606, 1200),
         QPoint(0, 0)},
        {"too tall only", QRect(0, 24, 1280, 500), QSize(807, 617), QPoint(236, 24)},
        {"second screen", QRect(1920, 0, 1280, 1024), QSize(807, 617), QPoint(2156, 203)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::WindowPlacement(c.area, c.frame), c.expected) << c.what;
}

TEST(RunSummaryText, CountSizeTimeAndFailures)
{
    struct Case
    {
        std::int64_t files;
        std::int64_t bytes;
        std::int64_t failures;
        const char* expected;
    };
    // 3565158 bytes over 1048576 is just under 3.4, shown as "3,4 MB" with a decimal comma. 2048
    // is "2,0 KB", and below a kilobyte the count stays in bytes. A zero size drops the bracket,
    // the seconds of 14:05:33 are dropped, one file takes the singular, and failures are appended
    // only when nonzero.
    const Case cases[] = {
        {0, 0, 0, "0 Dateien entfernt um 14:05"},
        {1, 512, 0, "1 Datei entfernt (512 Bytes) um 14:05"},
        {12, 3565158, 0, "12 Dateien entfernt (3,4 MB) um 14:05"},
        {2, 2048, 1, "2 Dateien entfernt (2,0 KB) um 14:05, 1 fehlgeschlagen"},
        {0, 0, 3, "0 Dateien entfernt um 14:05, 3 fehlgeschlagen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::RunSummaryText(c.files, c.bytes, c.failures, QTime(14, 5, 33)),
                  QString::fromUtf8(c.expected));
}

TEST_F(MainFormTest, EveryButtonHasAMnemonicOfItsOwn)
{
    shell::TMainForm& f = Form();
    std::map<QString, QString> owners; // mnemonic -> button text
    // Every push button must carry a mnemonic. Other buttons such as check boxes may go without,
    // but any key they do carry counts against the same table.
    for (QAbstractButton* button : f.findChildren<QAbstractButton*>()) {
        if (button->window() != &f)
            continue; // a dialog of its own (the log viewer) has its own keys
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        if (qobject_cast<QPushButton*>(button) != nullptr) {
            EXPECT_FALSE(key.isEmpty()) << qPrintable(button->text()) << " has no mnemonic";
        }
        if (key.isEmpty())
            continue;
        // Upper-casing makes "&a" and "&A" the same key, so a clash that differs only in case is
        // still caught.
        const QString name = key.toString().toUpper();
        EXPECT_TRUE(owners.emplace(name, button->text()).second)
            << qPrintable(name) << " is both " << qPrintable(owners[name]) << " and "
            << qPrintable(button->text());
    }
    // The floor keeps the test from passing on a window whose buttons were not found at all.
    EXPECT_GE(owners.size(), 15u);
}

TEST_F(MainFormTest, DeleteInAListAsksAsTheButtonDoesAndRemovesTheSelectedEntry)
{
    shell::TMainForm& f = Form();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    struct Case
    {
        QListView* list;
        engine::CheckListModel* model;
    };
    // An entry is appended to each list so each has a known last row to select. The Delete key
    // then acts on that selected row.
    f.WatchFolderList.Append(QStringLiteral("/srv/one"));
    f.FilterList.Append(QStringLiteral("*.one"));
    for (const Case& c : {Case{f.FolderCheckListBox, &f.WatchFolderList},
                          Case{f.FileCheckListBox, &f.FilterList}}) {
        const int before = c.model->Count();
        c.list->setFocus();
        c.list->setCurrentIndex(c.model->index(before - 1));
        dialogs.shown.clear();
        // The scripted answer feeds the question box. False plays the user's No, which must leave
        // the count as it was; true on the second press removes the row.
        dialogs.answers = {false};
        QTest::keyClick(c.list, Qt::Key_Delete);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].startsWith(QStringLiteral("question|Möchten Sie wirklich")))
            << qPrintable(dialogs.shown[0]);
        EXPECT_EQ(c.model->Count(), before) << "No keeps the entry";
        dialogs.answers = {true};
        QTest::keyClick(c.list, Qt::Key_Delete);
        EXPECT_EQ(c.model->Count(), before - 1) << "Yes removes it";
    }
}

TEST_F(MainFormTest, LinksOpenWithEnterAndSpace)
{
    shell::TMainForm& f = Form();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QWidget* links[] = {f.Imagenew1, f.LinkLabel1};
    for (QWidget* link : links) {
        // Strong focus lets the link take focus by Tab and by click, which the key presses below
        // need.
        EXPECT_EQ(link->focusPolicy(), Qt::StrongFocus) << qPrintable(link->objectName());
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            // `opened` collects each URL the fixture's openUrl hook receives, so one key press
            // must add exactly one entry.
            opened.clear();
            link->setFocus();
            QTest::keyClick(link, key);
            EXPECT_EQ(opened.size(), 1) << qPrintable(link->objectName()) << " key " << key;
        }
        opened.clear();
        QTest::keyClick(link, Qt::Key_A);
        EXPECT_TRUE(opened.isEmpty()) << "another key opens nothing";
    }
}

TEST_F(MainFormTest, TheTrayMenuRunsNowAndUndoesBesideOpenAndQuit)
{
    test::TempTree tree;
    tree.File("a.tmp", 5);
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    QStringList texts;
    for (QAction* action : f.TrayPopupMenu->actions())
        texts.append(action->text());
    // The list is compared whole, so the order of the menu's entries is checked as well as their
    // texts.
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Hauptfenster öffnen"), QStringLiteral("Jetzt ausführen"),
                           QStringLiteral("Letzten Lauf rückgängig machen"),
                           QStringLiteral("Programm beenden")}));
    // Triggering the action runs at once, without the countdown, over the folder
    // WatchWithoutPopups added.
    f.RunAction->trigger();
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_TRUE(
        f.CountDownlabel->text().startsWith(QStringLiteral("1 Datei entfernt (5 Bytes) um ")))
        << qPrintable(f.CountDownlabel->text());
}

TEST_F(MainFormTest, TheRunsSummaryStaysUntilTheCountdownTakesTheLineBack)
{
    test::TempTree tree;
    tree.File("a.tmp", 5);
    tree.File("b.tmp", 5);
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    f.StartButtonClick();
    const QString summary = f.CountDownlabel->text();
    ASSERT_TRUE(summary.startsWith(QStringLiteral("2 Dateien entfernt (10 Bytes) um ")))
        << qPrintable(summary);
    // No automatic run is switched on here, so a hundred ticks must leave both the summary and the
    // tray tooltip as the click left them.
    Ticks(100);
    EXPECT_EQ(f.CountDownlabel->text(), summary) << "nothing counts down: the summary stays";
    EXPECT_EQ(f.TrayIcon1->toolTip(), engine::CheckListModel::PlainToolTip(summary));

    // Switched on, the countdown shows at once; after the next run the
    // summary is read first, then the countdown comes back.
    f.ZeitintervallEdit->setText(QStringLiteral("1"));
    // Both the check mark and its click handler are used, as a click by the user would set the one
    // and run the other; the interval comes from the edit field, 1 minute.
    f.ActivateCheckBox->setChecked(true);
    f.ActivateCheckBoxClick();
    Ticks(1);
    EXPECT_TRUE(f.CountDownlabel->text().startsWith(QStringLiteral("automatische Ausführung in")))
        << qPrintable(f.CountDownlabel->text());
    tree.File("c.tmp", 7);
    // With a one-minute interval, the tick above and these 60 complete the countdown, so the run
    // over c.tmp happens within this call.
    Ticks(60);
    const QString second = f.CountDownlabel->text();
    ASSERT_TRUE(second.startsWith(QStringLiteral("1 Datei entfernt (7 Bytes) um ")))
        << qPrintable(second);
    // For kSummaryHoldTicks ticks after the run, the line and the tooltip still hold the summary.
    // The very next tick gives the line back to the countdown.
    Ticks(shell::TMainForm::kSummaryHoldTicks);
    EXPECT_EQ(f.CountDownlabel->text(), second);
    EXPECT_EQ(f.TrayIcon1->toolTip(), engine::CheckListModel::PlainToolTip(second));
    Ticks(1);
    EXPECT_TRUE(f.CountDownlabel->text().startsWith(QStringLiteral("automatische Ausführung in")))
        << qPrintable(f.CountDownlabel->text());
    // Once the countdown returns, the tooltip keeps the last summary after it on a second line, so
    // the tray still tells what the last run did.
    EXPECT_EQ(f.TrayIcon1->toolTip(),
              engine::CheckListModel::PlainToolTip(f.CountDownlabel->text() +
                                                   QStringLiteral("\nLetzter Lauf: ") + second));
}

TEST_F(MainFormTest, TheProgramsSurfacesFollowTheBrightnessOfThePalette)
{
    shell::TMainForm& f = Form();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, QColor(0, 0, 0));
    // Dark, then light, then dark again checks that a second switch brings the dark colours back
    // rather than keeping the light ones.
    for (const QPalette& palette : {dark, light, dark}) {
        f.setPalette(palette);
        const QColor text = palette.color(QPalette::WindowText);
        const bool isDark = widgets::IsDarkPalette(palette);
        SCOPED_TRACE(isDark ? "dark" : "light");
        // Both ends of the background gradient must keep a contrast ratio of at least 4.5 to the
        // text colour and to the link colour.
        EXPECT_GE(widgets::ContrastRatio(text, f.Background->StartColor()), 4.5);
        EXPECT_GE(widgets::ContrastRatio(text, f.Background->EndColor()), 4.5);
        const QColor link = widgets::LinkColor(palette);
        EXPECT_GE(widgets::ContrastRatio(link, f.Background->StartColor()), 4.5);
        EXPECT_GE(widgets::ContrastRatio(link, f.Background->EndColor()), 4.5);
        // The field surface is applied as a stylesheet background rule. The strong field rule need
        // only be contained in the radio button's sheet, which may hold further rules.
        const QString field =
            widgets::BackgroundRule(widgets::SurfaceColor(widgets::Surface::Field, palette));
        EXPECT_EQ(f.LogCheckBox->styleSheet(), field);
        EXPECT_EQ(f.CountDownlabel->styleSheet(), field);
        EXPECT_TRUE(f.TrashcanRB->styleSheet().contains(widgets::BackgroundRule(
            widgets::SurfaceColor(widgets::Surface::StrongField, palette))));
    }
}

} // namespace
} // namespace pgm
