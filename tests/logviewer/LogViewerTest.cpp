/*
 * Tests for the log viewer TfLog. A fixture points the viewer at a file in a temporary directory,
 * counts each BeforeLoad call and collects each OnError text. Each test then writes bytes to that
 * file and checks what Memo1 holds after Load, show or BitBtn2Click. The cases cover a missing
 * file, CRLF lines, a reload that throws away user edits, opening scrolled to the end, paths that
 * exist but cannot be read, markup shown as plain characters, a bounded read from the end of a
 * huge file, and an empty file.
 */
#include "logging/viewer/LogViewer.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sys/stat.h>

namespace {

using pgm::logging::TfLog;

class LogViewerTest : public testing::Test
{
protected:
    // The three hooks capture this, so every test sees the same file name and can inspect flushes
    // and errors after the viewer has run.
    LogViewerTest()
    {
        viewer.LogFileName = [this] {
            return dir.filePath(QStringLiteral("pgm.log"));
        };
        viewer.BeforeLoad = [this] {
            ++flushes;
        };
        viewer.OnError = [this](const QString& text) {
            errors.append(text);
        };
    }
    // Opening WriteOnly truncates, so each call replaces the whole log. The QFile closes at the
    // end of scope, so the bytes are on disk before the viewer reads them. ASSERT_TRUE only
    // returns from this helper, not from the test.
    void Write(const QByteArray& bytes)
    {
        QFile file(dir.filePath(QStringLiteral("pgm.log")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    TfLog viewer;
    int flushes = 0;
    QStringList errors;
};

TEST_F(LogViewerTest, NoFileYet)
{
    viewer.Load();
    EXPECT_EQ(viewer.Memo1->toPlainText(),
              QStringLiteral("Es wurde noch keine Logdatei geschrieben!"));
    // BeforeLoad runs even when there is no file to show.
    EXPECT_EQ(flushes, 1) << "the log writes what it holds before every load";
}

TEST_F(LogViewerTest, ShowsTheFileAsStoredAndReloadsOnRequest)
{
    // The file holds CRLF endings and a trailing line break. The memo shows LF only, with no empty
    // last line.
    Write("[01.02.2026 10:00:00] Purgomat started >\r\n[01.02.2026 10:00:01] a>>b > x\r\n");
    viewer.show();
    EXPECT_TRUE(viewer.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(
        viewer.Memo1->toPlainText(),
        QStringLiteral("[01.02.2026 10:00:00] Purgomat started >\n[01.02.2026 10:00:01] a>>b > x"));

    // This edit exists only in the memo. The reload below replaces it with the file's current
    // text, and the read-back shows it was never written to the file.
    viewer.Memo1->appendPlainText(QStringLiteral("typed by the user"));
    Write(
        "[01.02.2026 10:00:00] Purgomat started >\r\n[01.02.2026 10:05:00] Purgomat closed >\r\n");
    viewer.BitBtn2Click();
    EXPECT_EQ(
        viewer.Memo1->toPlainText(),
        QStringLiteral(
            "[01.02.2026 10:00:00] Purgomat started >\n[01.02.2026 10:05:00] Purgomat closed >"));
    QFile file(dir.filePath(QStringLiteral("pgm.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("typed")) << "nothing typed reaches the file";
}

TEST_F(LogViewerTest, OpensScrolledToTheNewestLine)
{
    QByteArray big;
    // 2000 lines make the text taller than the memo, so the scroll bar has a range (maximum > 0)
    // and being at its end means something.
    for (int i = 0; i < 2000; ++i)
        big += "[01.02.2026 10:00:00] line " + QByteArray::number(i) + " >\r\n";
    Write(big);
    viewer.show();
    QScrollBar* bar = viewer.Memo1->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(viewer.Memo1->textCursor().atEnd());
}

TEST_F(LogViewerTest, UnreadableFileIsReportedAndLeavesTheMemoEmpty)
{
    // Both exist, but neither is a file to read; a FIFO must not make the
    // viewer wait for a writer.
    struct Case
    {
        const char* what;
        std::function<bool(const QString&)> make;
    };
    // Each case builds something at the log's own path that exists but cannot be read as a file.
    const Case cases[] = {
        {"folder",
         [](const QString& p) {
             return QDir().mkdir(p);
         }},
        {"FIFO",
         [](const QString& p) {
             return mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("pgm.log"));
        ASSERT_TRUE(c.make(path));
        errors.clear();
        // Preset text shows that a failed load clears the memo rather than leaving the previous
        // content.
        viewer.Memo1->setPlainText(QStringLiteral("old"));
        viewer.Load();
        EXPECT_TRUE(viewer.Memo1->toPlainText().isEmpty());
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QStringLiteral("pgm.log")));
        // rmdir removes the folder and remove removes the FIFO, so the next case can create its
        // object at the same path.
        ASSERT_TRUE(QDir().rmdir(path) || QFile::remove(path));
    }
}

// A name can carry markup; the viewer shows its characters, never a picture
// or a bold word.
TEST_F(LogViewerTest, ShowsMarkupInNamesAsTheCharactersItHas)
{
    const QByteArray lines[] = {
        "[01.02.2026 10:00:01] File successfully deleted > /tmp/<img src=/dev/zero>x.tmp",
        "[01.02.2026 10:00:02] File successfully deleted > /tmp/<b>x</b>&amp;.tmp",
    };
    Write(lines[0] + "\r\n" + lines[1] + "\r\n");
    viewer.Load();
    // Compares UTF-8 bytes so that <, > and & must appear literally. A block count of 2 shows the
    // markup added no line.
    EXPECT_EQ(viewer.Memo1->toPlainText().toUtf8(), lines[0] + "\n" + lines[1]);
    EXPECT_EQ(viewer.Memo1->document()->blockCount(), 2);
}

// A huge file is shown from its end: the newest whole lines within the bound.
TEST_F(LogViewerTest, HugeFileShowsItsNewestLines)
{
    QFile file(dir.filePath(QStringLiteral("pgm.log")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 2^30 bytes of zeros come before the lines, far more than the viewer is allowed to read.
    ASSERT_TRUE(file.resize(std::int64_t{1} << 30)); // a hole of zeros costs no disk
    ASSERT_TRUE(file.seek(file.size()));
    // The leading CRLF ends the zero region, so the first real line starts cleanly.
    QByteArray lines = "\r\n";
    for (int i = 0; i < 100; ++i)
        lines += "[" + QByteArray::number(1000 + i) + "] line >\r\n"; // 15 bytes
    ASSERT_EQ(file.write(lines), lines.size());
    file.close();

    // The last 157 bytes are the ten lines [1090] to [1099] plus the final 7 bytes of line [1089].
    // That partial line is dropped, leaving exactly ten lines.
    viewer.ReadBound = 15 * 10 + 7; // ten lines and half of one
    viewer.Load();
    const QStringList shown = viewer.Memo1->toPlainText().split(u'\n');
    ASSERT_EQ(shown.size(), 10);
    EXPECT_EQ(shown.front(), QStringLiteral("[1090] line >"));
    EXPECT_EQ(shown.back(), QStringLiteral("[1099] line >"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(LogViewerTest, EmptyFileGivesAnEmptyMemo)
{
    // A file of zero bytes exists, so the memo stays empty instead of showing the missing-file
    // text.
    Write("");
    viewer.Load();
    EXPECT_TRUE(viewer.Memo1->toPlainText().isEmpty());
}

} // namespace
