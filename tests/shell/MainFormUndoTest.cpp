// The window's undo of the last run into the trash: when it is offered, and
// what it puts back.
#include "tests/shell/MainFormFixture.h"

#include "shell/MainForm.h"
#include "tests/support/TempTree.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

using namespace pgm;
using test::MainFormTest;

// Reads a whole file. A file that cannot be opened yields "<missing>", so comparing it with
// expected contents fails instead of matching an empty read.
QByteArray Content(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates or overwrites the file with the given bytes. On a failed open, ASSERT_TRUE ends only
// this helper, not the calling test.
void Write(const QByteArray& path, const QByteArray& bytes)
{
    QFile file(QFile::decodeName(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_F(MainFormTest, ATrashRunCanBeUndoneFromTheWindowOnce)
{
    test::TempTree tree;
    tree.File("keep.txt");
    // Each file gets its own content, so after the undo the checks can tell that each came back as
    // itself and to its own folder.
    Write(tree.Path("a.tmp"), "first");
    tree.File("sub/b.tmp");
    Write(tree.Path("sub/b.tmp"), "second");
    shell::TMainForm& f = Form();
    // Nothing to undo yet, and the window says why.
    EXPECT_FALSE(f.UndoButton->isEnabled());
    EXPECT_FALSE(f.UndoAction->isEnabled());
    EXPECT_TRUE(f.UndoButton->toolTip().startsWith(QStringLiteral("Kein Lauf in den Papierkorb")));
    EXPECT_TRUE(f.UndoButton->toolTip().contains(QStringLiteral("Direkt gelöschte Dateien")));

    WatchWithoutPopups(tree);
    // The trash mode is chosen before the start, so the run moves the files to the trash and the
    // undo has something to give back.
    f.TrashcanRB->setChecked(true);
    f.StartButtonClick();
    ASSERT_FALSE(tree.Exists("a.tmp"));
    ASSERT_FALSE(tree.Exists("sub/b.tmp"));
    EXPECT_TRUE(f.UndoButton->isEnabled());
    EXPECT_TRUE(f.UndoAction->isEnabled());
    // The tool tip counts the two files the run moved, a.tmp and sub/b.tmp. keep.txt is not among
    // them.
    EXPECT_TRUE(f.UndoButton->toolTip().startsWith(QStringLiteral("Holt 2 Dateien")))
        << qPrintable(f.UndoButton->toolTip());

    // Asked first: No changes nothing.
    dialogs.answers = {false};
    f.UndoButtonClick();
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_TRUE(f.UndoButton->isEnabled());

    // Clearing the shown dialogs lets the error filter below count only those of the accepted
    // undo.
    dialogs.shown.clear();
    dialogs.answers = {true};
    f.UndoButtonClick();
    EXPECT_EQ(Content(tree.Path("a.tmp")), QByteArray("first"));
    EXPECT_EQ(Content(tree.Path("sub/b.tmp")), QByteArray("second"));
    EXPECT_TRUE(tree.Exists("keep.txt"));
    EXPECT_EQ(dialogs.shown.filter(QStringLiteral("error|")).size(), 0)
        << qPrintable(dialogs.shown.join(u'\n'));
    // After every file has come back, nothing is left to undo, so the button turns off.
    EXPECT_FALSE(f.UndoButton->isEnabled()) << "given back once";
    EXPECT_TRUE(Bytes(Data("pgm.log")).contains(tree.Path("sub/b.tmp")));
}

TEST_F(MainFormTest, AnUndoSaysWhichFilesStayedInTheTrash)
{
    test::TempTree tree;
    Write(tree.Path("a.tmp"), "old a");
    Write(tree.Path("b.tmp"), "old b");
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    f.TrashcanRB->setChecked(true);
    f.StartButtonClick();
    ASSERT_FALSE(tree.Exists("a.tmp"));
    // The place of one is taken meanwhile: it is never overwritten.
    Write(tree.Path("a.tmp"), "new a");

    dialogs.shown.clear();
    dialogs.answers = {true};
    f.UndoButtonClick();
    // The file written meanwhile keeps its new content. Only b.tmp comes back from the trash.
    EXPECT_EQ(Content(tree.Path("a.tmp")), QByteArray("new a"));
    EXPECT_EQ(Content(tree.Path("b.tmp")), QByteArray("old b"));
    const QStringList errors = dialogs.shown.filter(QStringLiteral("error|"));
    ASSERT_EQ(errors.size(), 1) << qPrintable(dialogs.shown.join(u'\n'));
    // One error dialog gives the split, one restored and one not, and names the file that stayed.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("1 Dateien wiederhergestellt, 1 nicht")));
    EXPECT_TRUE(errors[0].contains(QFile::decodeName(tree.Path("a.tmp"))));
    // What stayed can be tried again once its place is free.
    EXPECT_TRUE(f.UndoButton->isEnabled());
    // Removing the newer a.tmp frees its place, so a second undo restores the old content and then
    // leaves nothing to undo.
    QFile::remove(QFile::decodeName(tree.Path("a.tmp")));
    dialogs.answers = {true};
    f.UndoButtonClick();
    EXPECT_EQ(Content(tree.Path("a.tmp")), QByteArray("old a"));
    EXPECT_FALSE(f.UndoButton->isEnabled());
}

} // namespace
