/*
 * Tests the log viewer's failure filter and its search. IsFailureLine sorts a viewer line as a
 * failure by its record title alone. The TfLog window loads a log file into its memo, can narrow
 * it to failure lines, and searches it as plain, case-insensitive text, with one current match and
 * marks around it. The fixture points the viewer's LogFileName callback at a file in a temporary
 * folder. Each test writes bytes there, calls Load or show, drives the search field, check box,
 * keys and buttons, and then reads the hit label, the memo text and the extra selections.
 */
#include "logging/viewer/LogSearch.h"
#include "logging/LogLine.h"
#include "logging/viewer/LogFailures.h"
#include "logging/viewer/LogViewer.h"
#include "platform/LogRecordTitles.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <set>

// Readable failure output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using pgm::logging::IsFailureLine;
using pgm::logging::TfLog;
using pgm::logging::TLogSearch;

// A run with every kind of record the filter has to tell apart; the first
// removed file's name reads like an error, but its record is a success.
const QByteArray kLog =
    "[01.02.2026 10:00:00] Purgomat started >\r\n"
    "[01.02.2026 10:00:01] File successfully deleted > /tmp/Error report.txt\r\n"
    "[01.02.2026 10:00:02] Error deleting file > /tmp/locked.tmp\r\n"
    "[01.02.2026 10:00:03] Error while moving to trashcan > /tmp/ERROR.log\r\n"
    "[01.02.2026 10:00:04] Folder doesnt exist >/media/usb\r\n"
    "[01.02.2026 10:00:05] Trashcan not available > /media/usb: no trash\r\n"
    "[01.02.2026 10:00:06] Direct Deleting finished >1 Files with together 10 "
    "Bytes have been deleted!\r\n";

// These are the four kLog lines whose titles are failure titles, as the filter must show them. The
// second kLog line has "Error" only in its file name, so it is left out, as are the start line and
// the summary line.
const QStringList kFailures = {
    QStringLiteral("[01.02.2026 10:00:02] Error deleting file > /tmp/locked.tmp"),
    QStringLiteral("[01.02.2026 10:00:03] Error while moving to trashcan > /tmp/ERROR.log"),
    QStringLiteral("[01.02.2026 10:00:04] Folder doesnt exist >/media/usb"),
    QStringLiteral("[01.02.2026 10:00:05] Trashcan not available > /media/usb: no trash"),
};

// Each case is a whole viewer line. Only the title, between "] " and the first single ">", decides
// the result. Error words in a description, a second record written into a description, a line
// without a "[...]" stamp and an empty line are all non-failures.
TEST(LogFailuresTest, TellsFailuresByTheRecordTitleOnly)
{
    struct Case
    {
        const char* line;
        bool failure;
    };
    const Case cases[] = {
        {"[t] Error deleting file > /a", true},
        {"[t] Error while moving to trashcan > /a", true},
        {"[t] Folder doesnt exist >/a", true},
        {"[t] Trashcan record not written > disk full", true},
        {"[t] Trashcan not available > /media/usb: no trash", true},
        {"[t] Error restoring from trashcan > /a: gone", true},
        {"[t] Folder not watched >/ is a system folder", true},
        {"[t] Tally not written > /d/pgm-tally.txt: disk full", true},
        {"[t] File successfully deleted > /tmp/Error deleting file ", false},
        {"[t] File successfully moved to trashcan > /x] Error deleting file > y", false},
        {"[t] Purgomat aborted by User >", false},
        {"[t] Folder removed from List >/a", false},
        {"[t] Restoring from trashcan finished >1 Files could not be restored!", false},
        {"[t] Moving to trashcan finished >0 Files", false},
        // A ">" in a title is doubled; the separator is the first single one.
        {"[t] Error deleting file >> x > /a", false},
        {"Error deleting file > no record", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IsFailureLine(QString::fromUtf8(c.line)), c.failure);
    }
}

// The filter knows a failure by the very constants the writers log with:
// a record written with one of them is a failure, one written with any
// other title is not, and a title with the separator in it is read whole.
TEST(LogFailuresTest, FollowsTheTitlesTheWritersLogWith)
{
    namespace Title = pgm::platform::LogTitle;
    // The line is built through TLogRecord::AsLine, the same path the writers take, so the test
    // follows whatever AsLine does to the title.
    const auto line = [](QStringView title, const char* description) {
        QString text = pgm::logging::TLogRecord{QStringLiteral("01.02.2026 10:00:00"),
                                                title.toString(), QString::fromUtf8(description)}
                           .AsLine();
        text.chop(2); // the viewer's lines come without their line ends
        return text;
    };
    // Every failure title must be recognised both with and without a description; the empty one
    // yields a line that ends right at the separator.
    for (const QStringView title : Title::Failures) {
        SCOPED_TRACE(title.toString().toStdString());
        EXPECT_TRUE(IsFailureLine(line(title, " /tmp/a.tmp")));
        EXPECT_TRUE(IsFailureLine(line(title, "")));
    }
    const QStringView others[] = {
        Title::FileDeleted,      Title::FileMovedToTrash,      Title::FolderRemovedFromList,
        Title::DeletingFinished, Title::MovingToTrashFinished, Title::AbortedByUser,
        Title::FileRestored,     Title::RestoringFinished,     Title::ProgramStarted,
        Title::RunBegins,        Title::RunFinished,           Title::ProgramClosed,
    };
    // A description that quotes a failure title must not turn a success record into a failure.
    for (const QStringView title : others) {
        SCOPED_TRACE(title.toString().toStdString());
        EXPECT_FALSE(IsFailureLine(line(title, " /tmp/Error deleting file ")));
    }
    // A failure's title inside another title, separator and all, is no
    // failure.
    EXPECT_FALSE(IsFailureLine(
        line(Title::FileDeleted.toString() + u'>' + Title::ErrorDeletingFile.toString(), "")));
}

// Each test gets its own temporary folder. The constructor points LogFileName at "pgm.log" inside
// it, so Write followed by Load or show feeds that file to the viewer.
class LogSearchTest : public testing::Test
{
protected:
    LogSearchTest()
    {
        viewer.LogFileName = [this] {
            return dir.filePath(QStringLiteral("pgm.log"));
        };
    }
    // Replaces the log file with the given bytes; a later call in the same test sets up a reload.
    void Write(const QByteArray& bytes)
    {
        QFile file(dir.filePath(QStringLiteral("pgm.log")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The memo's text split at line breaks, giving one entry per displayed record.
    QStringList Shown() const { return viewer.Memo1->toPlainText().split(u'\n'); }
    // Setting the text alone runs the search, since the tests read the label and the marks right
    // after it without pressing a key.
    void Find(const QString& text) { viewer.SearchEdit->setText(text); }
    void Enter(Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::Key key = Qt::Key_Return)
    {
        QTest::keyClick(viewer.SearchEdit, key, modifiers);
    }
    QString Label() const { return viewer.TrefferLabel->text(); }
    // Where the memo's text matches `text` case-insensitively, in order.
    std::vector<int> Expected(const QString& text) const
    {
        // The next search starts at at + 1 rather than after the whole match, so overlapping
        // matches are counted too. For "error" in kLog this gives four positions, one of them
        // inside the success line's file name.
        std::vector<int> out;
        const QString all = viewer.Memo1->toPlainText();
        for (qsizetype at = all.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
             at = all.indexOf(text, at + 1, Qt::CaseInsensitive))
            out.push_back(static_cast<int>(at));
        return out;
    }
    // The current match: it is marked apart from the others, and the cursor
    // stands at it.
    void ExpectCurrentAt(int position)
    {
        EXPECT_EQ(viewer.Search().CurrentPosition(), position);
        EXPECT_EQ(viewer.Memo1->textCursor().position(), position);
        // A mark counts as current only if its background is the palette's Highlight brush. Every
        // other mark must use a different brush, and exactly one mark may be current.
        const QBrush strong = viewer.Memo1->palette().brush(QPalette::Highlight);
        int strongMarks = 0;
        for (const QTextEdit::ExtraSelection& mark : viewer.Memo1->extraSelections()) {
            const bool isCurrent = mark.cursor.selectionStart() == position;
            EXPECT_EQ(mark.format.background() == strong, isCurrent)
                << mark.cursor.selectionStart();
            strongMarks += isCurrent;
        }
        EXPECT_EQ(strongMarks, 1);
    }

    QTemporaryDir dir;
    TfLog viewer;
};

TEST_F(LogSearchTest, CountsMarksAndStepsThroughMatchesBothWaysWithWrapAround)
{
    Write(kLog);
    viewer.Load();
    // Before any search text is entered, the hit label is empty.
    EXPECT_TRUE(Label().isEmpty());
    Find(QStringLiteral("error"));
    const std::vector<int> at = Expected(QStringLiteral("error"));
    // "error" occurs four times in kLog: in the second line's file name, in the titles of lines
    // three and four, and in "ERROR.log".
    ASSERT_EQ(at.size(), 4U);
    ASSERT_EQ(viewer.Memo1->extraSelections().size(), 4);
    for (const QTextEdit::ExtraSelection& mark : viewer.Memo1->extraSelections())
        EXPECT_EQ(mark.cursor.selectedText().toLower(), QStringLiteral("error"));
    // Opened at the end, the search starts over at the top.
    EXPECT_EQ(Label(), QStringLiteral("1 von 4 Treffern"));
    ExpectCurrentAt(at[0]);

    struct Step
    {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        int current;
    };
    // Starting at index 0, Return and Enter both step forward. The fourth step wraps from index 3
    // back to 0. Shift with either key steps backward, wrapping from 0 to 3 and then going on to
    // 2.
    const Step steps[] = {
        {Qt::NoModifier, Qt::Key_Return, 1},    {Qt::NoModifier, Qt::Key_Enter, 2},
        {Qt::NoModifier, Qt::Key_Return, 3},    {Qt::NoModifier, Qt::Key_Return, 0},
        {Qt::ShiftModifier, Qt::Key_Return, 3}, {Qt::ShiftModifier, Qt::Key_Enter, 2},
    };
    for (const Step& step : steps) {
        Enter(step.modifiers, step.key);
        SCOPED_TRACE(step.current);
        EXPECT_EQ(Label(), QStringLiteral("%1 von 4 Treffern").arg(step.current + 1));
        ExpectCurrentAt(at[static_cast<std::size_t>(step.current)]);
    }

    Find(QStringLiteral("no such text"));
    // With no match nothing is marked and Enter changes nothing; clearing the field empties the
    // label again.
    EXPECT_EQ(Label(), QStringLiteral("Keine Treffer"));
    EXPECT_TRUE(viewer.Memo1->extraSelections().isEmpty());
    Enter(); // nothing to step to
    EXPECT_EQ(Label(), QStringLiteral("Keine Treffer"));
    Find(QString());
    EXPECT_TRUE(Label().isEmpty());
}

TEST_F(LogSearchTest, IgnoresCaseAndTakesTheTextAsPlainText)
{
    Write(kLog);
    viewer.Load();
    struct Case
    {
        const char* text;
        const char* label;
    };
    // "e.ror" and "\w" find nothing and "(" causes no error, so the text is never read as a
    // regular expression. "[01.02" hits each of the seven dates. One hit reads "1 Treffer", more
    // than one reads "Treffern".
    const Case cases[] = {
        {"error", "1 von 4 Treffern"},    {"ERROR", "1 von 4 Treffern"},
        {"eRrOr.LoG", "1 von 1 Treffer"}, {"e.ror", "Keine Treffer"},
        {"[01.02", "1 von 7 Treffern"},   {"(", "Keine Treffer"},
        {"\\w", "Keine Treffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cursor goes back to the start before each search, which makes the first match
        // current, so every label begins with 1.
        viewer.Memo1->moveCursor(QTextCursor::Start);
        Find(QString::fromUtf8(c.text));
        EXPECT_EQ(Label(), QString::fromUtf8(c.label));
    }
}

TEST_F(LogSearchTest, SearchGoesOnFromWhereTheCursorStands)
{
    Write(kLog);
    viewer.Load();
    const std::vector<int> at = Expected(QStringLiteral("usb"));
    ASSERT_EQ(at.size(), 2U);
    QTextCursor cursor = viewer.Memo1->textCursor();
    // The cursor is one past the start of the first "usb", so the next match at or after it is the
    // second one, giving "2 von 2".
    cursor.setPosition(at[0] + 1);
    viewer.Memo1->setTextCursor(cursor);
    Find(QStringLiteral("usb"));
    EXPECT_EQ(Label(), QStringLiteral("2 von 2 Treffern"));
    // Typing on keeps the match found so far while it still matches.
    Find(QStringLiteral("usb:"));
    EXPECT_EQ(Label(), QStringLiteral("1 von 1 Treffer"));
    ExpectCurrentAt(at[1]);
}

TEST_F(LogSearchTest, FilterShowsOnlyFailureRecords)
{
    Write(kLog);
    viewer.Load();
    const QStringList all = Shown();
    ASSERT_EQ(all.size(), 7);
    // Checking the box redraws the memo with only the failure lines; unchecking it brings back all
    // seven lines.
    viewer.FehlerCheckBox->setChecked(true);
    EXPECT_EQ(Shown(), kFailures);
    viewer.FehlerCheckBox->setChecked(false);
    EXPECT_EQ(Shown(), all);

    // Without a file the notice stays, filter or not.
    QFile::remove(dir.filePath(QStringLiteral("pgm.log")));
    viewer.FehlerCheckBox->setChecked(true);
    // Load shows the notice even with the filter on, so the notice is not passed through the
    // failure filter.
    viewer.Load();
    EXPECT_EQ(viewer.Memo1->toPlainText(),
              QStringLiteral("Es wurde noch keine Logdatei geschrieben!"));
}

TEST_F(LogSearchTest, SearchAndFilterWorkTogetherAndSurviveAReload)
{
    Write(kLog);
    viewer.Load();
    Find(QStringLiteral("error"));
    EXPECT_EQ(Label(), QStringLiteral("1 von 4 Treffern"));
    viewer.FehlerCheckBox->setChecked(true);
    // With the filter on, "Error report.txt" in the second line is hidden, which leaves three
    // matches.
    EXPECT_EQ(Label(), QStringLiteral("1 von 3 Treffern"));
    // This steps to the second match, "Error while moving", which must stay current across the
    // reload.
    Enter();
    const std::vector<int> before = Expected(QStringLiteral("error"));
    ExpectCurrentAt(before[1]);

    // The new success line holds "error" only in its file name and the new failure line holds it
    // in its title. The filtered view therefore gains one match and the full view gains two.
    Write(kLog + "[01.02.2026 10:00:07] File successfully deleted > /tmp/error.txt\r\n"
                 "[01.02.2026 10:00:08] Error restoring from trashcan > /tmp/a: gone\r\n");
    // The refresh button reloads the file but keeps the check box state and the search text. The
    // current match stays the second of four because the failure lines before it have not changed.
    viewer.BitBtn2Click();
    EXPECT_TRUE(viewer.FehlerCheckBox->isChecked());
    EXPECT_EQ(viewer.SearchEdit->text(), QStringLiteral("error"));
    EXPECT_EQ(Shown(), kFailures + QStringList{QStringLiteral(
                                       "[01.02.2026 10:00:08] Error restoring from trashcan > "
                                       "/tmp/a: gone")});
    EXPECT_EQ(Label(), QStringLiteral("2 von 4 Treffern"));
    ExpectCurrentAt(Expected(QStringLiteral("error"))[1]);

    viewer.FehlerCheckBox->setChecked(false);
    // Turning the filter off shows all nine lines with six matches, and the first match becomes
    // current.
    EXPECT_EQ(Label(), QStringLiteral("1 von 6 Treffern"));
    EXPECT_EQ(Shown().size(), 9);
}

TEST_F(LogSearchTest, NamesWithMarkupOrBrokenBytesStayPlainText)
{
    // The file name holds HTML-like markup, an entity and two bytes that are not valid UTF-8. The
    // memo must show exactly what fromUtf8 decodes them to.
    const QByteArray line =
        "[01.02.2026 10:00:01] Error deleting file > /tmp/<b>bold</b>&amp;\xff\xfe<img src=x>.tmp";
    Write(line + "\r\n[01.02.2026 10:00:02] Purgomat closed >\r\n");
    viewer.Load();
    viewer.FehlerCheckBox->setChecked(true);
    EXPECT_EQ(viewer.Memo1->toPlainText(), QString::fromUtf8(line));
    // Only the failure line remains, so the memo holds a single block and the markup created no
    // extra ones.
    EXPECT_EQ(viewer.Memo1->document()->blockCount(), 1);
    Find(QStringLiteral("<b>bold</b>&amp;"));
    EXPECT_EQ(Label(), QStringLiteral("1 von 1 Treffer"));
    Find(QStringLiteral("<img src=x>"));
    EXPECT_EQ(Label(), QStringLiteral("1 von 1 Treffer"));
}

TEST_F(LogSearchTest, EditingTheMemoKeepsTheMatchesTrueAndTheCursorWhereOneTypes)
{
    Write(kLog);
    viewer.Load();
    Find(QStringLiteral("error"));
    viewer.Memo1->moveCursor(QTextCursor::End);
    // The typed text adds a fifth "error", inside "errors" at the end. The matches are recounted,
    // the cursor stays where the typing left it, and the last mark covers the new match.
    QTest::keyClicks(viewer.Memo1, QStringLiteral(" more errors"));
    EXPECT_EQ(Label(), QStringLiteral("1 von 5 Treffern"));
    EXPECT_TRUE(viewer.Memo1->textCursor().atEnd());
    const std::vector<int> at = Expected(QStringLiteral("error"));
    ASSERT_EQ(viewer.Memo1->extraSelections().size(), 5);
    EXPECT_EQ(viewer.Memo1->extraSelections().last().cursor.selectionStart(), at.back());
}

TEST_F(LogSearchTest, MarksABoundedNumberAroundTheCurrentMatch)
{
    // Each of the 3000 lines holds one "x" in its title, which is far more matches than the viewer
    // marks at once.
    QByteArray big;
    for (int i = 0; i < 3000; ++i)
        big += "[01.02.2026 10:00:00] x >" + QByteArray::number(i) + "\r\n";
    Write(big);
    viewer.show(); // opens at the end
    Find(QStringLiteral("x"));
    // show opens the memo at its end, so the search wraps to the first match, and that match must
    // be scrolled into view.
    EXPECT_EQ(Label(), QStringLiteral("1 von 3000 Treffern"));
    EXPECT_TRUE(viewer.Memo1->viewport()->rect().contains(viewer.Memo1->cursorRect()))
        << "the current match is scrolled into view";
    // Only kMarkedBound matches around the current one carry a mark. This holds at the first match
    // and again at the last, after Shift+Return wraps back.
    EXPECT_EQ(viewer.Memo1->extraSelections().size(), TLogSearch::kMarkedBound);
    Enter(Qt::ShiftModifier);
    EXPECT_EQ(Label(), QStringLiteral("3000 von 3000 Treffern"));
    ExpectCurrentAt(Expected(QStringLiteral("x")).back());
    EXPECT_EQ(viewer.Memo1->extraSelections().size(), TLogSearch::kMarkedBound);
}

// The window as the user reaches it: Ctrl+F, the Tab order, the mnemonics
// and the button that only an owner with statistics shows.
class LogViewerKeysTest : public LogSearchTest
{
protected:
    // Focus and key events only reach an active window, so the helper waits until the window is
    // active.
    static void ShowActive(TfLog& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void ShowActive() { ShowActive(viewer); }
    // The widgets Tab visits from the memo on, until it comes back.
    static std::vector<QWidget*> TabChain(TfLog& window)
    {
        // The chain starts with focus on the memo and presses Tab at most eight times, stopping
        // once focus returns to the memo. Each widget therefore appears once, and the chain holds
        // at most nine entries.
        window.Memo1->setFocus();
        std::vector<QWidget*> chain{QApplication::focusWidget()};
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == chain.front())
                break;
            chain.push_back(QApplication::focusWidget());
        }
        return chain;
    }
};

TEST_F(LogViewerKeysTest, CtrlFFocusesTheSearchAndSelectsItsText)
{
    Write(kLog);
    ShowActive();
    Find(QStringLiteral("usb"));
    viewer.Memo1->setFocus();
    ASSERT_TRUE(viewer.Memo1->hasFocus());
    // Ctrl+F moves focus into the search field and selects all of its text, so typing replaces the
    // earlier search.
    QTest::keyClick(viewer.Memo1, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(viewer.SearchEdit->hasFocus());
    EXPECT_EQ(viewer.SearchEdit->selectedText(), QStringLiteral("usb"));
    // Enter in the field steps on and leaves the window open.
    Enter();
    // Enter stepped from the first of the two "usb" matches to the second.
    EXPECT_EQ(Label(), QStringLiteral("2 von 2 Treffern"));
    EXPECT_TRUE(viewer.isVisible());
}

TEST_F(LogViewerKeysTest, StatisticsButtonShowsOnlyWithACallbackAndCallsIt)
{
    Write(kLog);
    for (const bool withCallback : {false, true}) {
        SCOPED_TRACE(withCallback);
        TfLog window;
        window.LogFileName = viewer.LogFileName;
        int calls = 0;
        if (withCallback)
            window.OnStatistics = [&calls] {
                ++calls;
            };
        ShowActive(window);
        // Without an OnStatistics callback the button stays hidden and is left out of the Tab
        // order. With one, it comes after the check box and before the two bottom buttons.
        EXPECT_EQ(window.StatistikButton->isVisible(), withCallback);
        std::vector<QWidget*> chain{window.Memo1, window.SearchEdit, window.FehlerCheckBox,
                                    window.BitBtn2, window.BitBtn1};
        if (withCallback)
            chain.insert(chain.begin() + 3, window.StatistikButton);
        EXPECT_EQ(TabChain(window), chain);
        if (!withCallback)
            continue;
        QTest::mouseClick(window.StatistikButton, Qt::LeftButton);
        EXPECT_EQ(calls, 1);
        // A mnemonic clicks after a short delay.
        QTest::keyClick(window.Memo1, Qt::Key_S, Qt::AltModifier);
        // Alt+S fires the callback a second time, and the test waits for that call rather than
        // checking at once.
        EXPECT_TRUE(QTest::qWaitFor([&calls] { return calls == 2; }));
    }
}

// The memo keeps to all four edges and the buttons to the bottom right, at
// their width, with the new controls in the row beside them.
TEST_F(LogViewerKeysTest, MemoFillsTheWindowAndButtonsKeepTheirPlace)
{
    // An empty callback is enough to make the statistics button visible, so its place in the
    // bottom row is checked as well.
    viewer.OnStatistics = [] {
    };
    viewer.show();
    for (const QSize size : {QSize(1600, 900), QSize(1200, 700)}) {
        // Leaving any maximized state first lets resize take effect. The two sizes show that the
        // widgets follow the window's edges rather than fixed positions.
        viewer.setWindowState(Qt::WindowNoState);
        viewer.resize(size);
        QApplication::processEvents();
        const int w = viewer.width();
        const int h = viewer.height();
        SCOPED_TRACE(w);
        EXPECT_EQ(viewer.Memo1->geometry().topLeft(), QPoint(8, 8));
        EXPECT_EQ(viewer.Memo1->geometry().right(), w - 10);
        // Both buttons are 219 x 25 and placed from the window's right and bottom edges. BitBtn2
        // starts 232 pixels left of BitBtn1, which is 13 pixels more than its width.
        EXPECT_EQ(viewer.BitBtn1->geometry(), QRect(w - 228, h - 40, 219, 25));
        EXPECT_EQ(viewer.BitBtn2->geometry(), QRect(w - 460, h - 40, 219, 25));
        EXPECT_LT(viewer.Memo1->geometry().bottom(), viewer.BitBtn1->y());
        for (QWidget* control :
             std::initializer_list<QWidget*>{viewer.SearchEdit, viewer.TrefferLabel,
                                             viewer.FehlerCheckBox, viewer.StatistikButton}) {
            // The search field, hit label, check box and statistics button each lie left of
            // BitBtn2 and below the memo.
            EXPECT_LT(control->geometry().right(), viewer.BitBtn2->x());
            EXPECT_GT(control->geometry().bottom(), viewer.Memo1->geometry().bottom());
        }
    }
}

TEST_F(LogViewerKeysTest, CaptionsAndMnemonicsDoNotClash)
{
    const std::pair<QAbstractButton*, const char*> captions[] = {
        {viewer.BitBtn1, "Fenster schließen"},
        {viewer.BitBtn2, "Aktualisieren"},
        {viewer.StatistikButton, "Statistik…"},
        {viewer.FehlerCheckBox, "Nur Fehler anzeigen"},
    };
    std::set<QChar> keys;
    // The character after "&" is the mnemonic. Removing the ampersand must leave the plain
    // caption, and the set collects the mnemonic letters in lower case.
    for (const auto& [button, caption] : captions) {
        QString text = button->text();
        const qsizetype amp = text.indexOf(u'&');
        ASSERT_GE(amp, 0) << caption;
        keys.insert(text[amp + 1].toLower());
        text.remove(amp, 1);
        EXPECT_EQ(text, QString::fromUtf8(caption));
    }
    // Four distinct letters for four captions means no two controls share a mnemonic.
    EXPECT_EQ(keys.size(), std::size(captions));
    EXPECT_EQ(viewer.SearchEdit->placeholderText(), QStringLiteral("Suchen…"));

    // The mnemonic of the check box works from the memo.
    Write(kLog);
    ShowActive();
    viewer.Memo1->setFocus();
    // Alt+N reaches the check box even while the memo has focus. The test waits for the box to
    // become checked before comparing the filtered lines.
    QTest::keyClick(viewer.Memo1, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return viewer.FehlerCheckBox->isChecked(); }));
    EXPECT_EQ(Shown(), kFailures);
}

} // namespace
