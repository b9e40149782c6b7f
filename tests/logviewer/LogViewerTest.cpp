#include "logging/viewer/LogViewer.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pgm::logging::TfLog;

class LogViewerTest : public testing::Test
{
protected:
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
    EXPECT_EQ(flushes, 1) << "the log writes what it holds before every load";
}

TEST_F(LogViewerTest, ShowsTheFileAsStoredAndReloadsOnRequest)
{
    Write("[01.02.2026 10:00:00] Purgomat started >\r\n[01.02.2026 10:00:01] a>>b > x\r\n");
    viewer.show();
    EXPECT_TRUE(viewer.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(
        viewer.Memo1->toPlainText(),
        QStringLiteral("[01.02.2026 10:00:00] Purgomat started >\n[01.02.2026 10:00:01] a>>b > x"));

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
    QDir(dir.path()).mkdir(QStringLiteral("pgm.log")); // exists, but no file to read
    viewer.Memo1->setPlainText(QStringLiteral("old"));
    viewer.Load();
    EXPECT_TRUE(viewer.Memo1->toPlainText().isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("pgm.log")));
}

TEST_F(LogViewerTest, EmptyFileGivesAnEmptyMemo)
{
    Write("");
    viewer.Load();
    EXPECT_TRUE(viewer.Memo1->toPlainText().isEmpty());
}

} // namespace
