// purgomat-clean and the window's automatic run, each on its own copy of the
// same tricky tree with the same stored settings, remove the same entries and
// write the same log records (time stamps aside).
#include "tests/clean/CommandFixture.h"
#include "tests/shell/MainFormFixture.h"

#include <QDirIterator>

#include <algorithm>

#include <sys/stat.h>

namespace {

using namespace pgm;
using test::TempTree;

// Links in and out, a name that is no UTF-8, a read-only file, a matching
// folder with a match inside, a hidden folder, a name two filters match.
void BuildTrickyTree(TempTree& tree, TempTree& outside)
{
    outside.File("precious.tmp", 3);
    outside.File("target.txt", 3);
    tree.File("a.tmp", 3);
    tree.File("keep.txt", 5);
    tree.File("bad\xff\xfe.tmp", 2);
    tree.File("ro.tmp", 7);
    chmod(tree.Path("ro.tmp").constData(), 0444);
    tree.File("cache.tmp/inner.tmp", 11);
    tree.File("sub/Thumbs.db", 4);
    tree.File("sub/deep/x.TMP", 6);
    tree.File(".hidden/h.tmp", 1);
    tree.File("thumbs.db", 8);
    tree.Link("linked", outside.Root());
    tree.Link("pointer.tmp", outside.Path("target.txt"));
}

// Stored settings over `tree`: a vanished folder and an unchecked one among
// the folders, an unchecked filter among the filters; a run at the first tick.
void StoreTrickySettings(const QString& dataFolder, const TempTree& tree, const TempTree& outside,
                         bool direct)
{
    test::PutFile(dataFolder + QStringLiteral("pgm-settings.ini"),
                  QByteArray("[Settings]\r\nZeitintervall=0\r\nAktiviert=1\r\nShowMessages=0\r\n"
                             "Logfile=1\r\nLoeschmethode=") +
                      (direct ? "0" : "1") + "\r\n");
    test::PutFile(dataFolder + QStringLiteral("Folders.ini"),
                  tree.Root() + "\r\n" + tree.Root() + "/gone\r\n" + outside.Root() + "\r\n");
    test::PutFile(dataFolder + QStringLiteral("FoldersState.ini"), "1\r\n1\r\n0\r\n");
    test::PutFile(dataFolder + QStringLiteral("Files.ini"),
                  "thumbs.db\r\n*.db\r\n*.tmp\r\n*.txt\r\n.DS_Store\r\n");
    test::PutFile(dataFolder + QStringLiteral("FileState.ini"), "1\r\n1\r\n1\r\n0\r\n1\r\n");
}

// The records with the roots of the two scratch trees put as names.
QByteArrayList Neutral(QByteArrayList records, const TempTree& tree, const TempTree& outside)
{
    for (QByteArray& record : records)
        record.replace(tree.Root(), "<tree>").replace(outside.Root(), "<outside>");
    return records;
}

QStringList Left(const TempTree& tree)
{
    QStringList names;
    QDirIterator it(tree.RootText(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(tree.RootText().size()));
    names.sort();
    return names;
}

class SameAsWindowTest : public test::MainFormTest, public testing::WithParamInterface<bool>
{};

TEST_P(SameAsWindowTest, SameRemovalsAndSameLogRecords)
{
    const bool direct = GetParam();
    TempTree windowTree;
    TempTree windowOutside;
    BuildTrickyTree(windowTree, windowOutside);
    StoreTrickySettings(paths.dataFolder, windowTree, windowOutside, direct);
    shell::TMainForm& f = Form();
    Ticks(1);
    ASSERT_TRUE(f.CountDownlabel->text().contains(QStringLiteral(" entfernt")))
        << "the run ended with its summary: " << qPrintable(f.CountDownlabel->text());
    QByteArrayList windowRecords =
        test::RecordsOf(test::FileBytes(paths.dataFolder + QStringLiteral("pgm.log")));
    ASSERT_FALSE(windowRecords.isEmpty());
    ASSERT_EQ(windowRecords.takeFirst(), " Purgomat started >") << "the window's own record";

    TempTree tree;
    TempTree outside;
    BuildTrickyTree(tree, outside);
    const QString dataFolder = dir.path() + QStringLiteral("/clean-data/");
    StoreTrickySettings(dataFolder, tree, outside, direct);
    const test::CommandResult result =
        test::RunClean({QStringLiteral("--data-folder"), dataFolder});
    const QByteArrayList records =
        test::RecordsOf(test::FileBytes(dataFolder + QStringLiteral("pgm.log")));

    const QByteArrayList expected = Neutral(windowRecords, windowTree, windowOutside);
    // A removal that failed in the window fails here too, and the exit
    // status says so.
    const bool windowFailed =
        std::any_of(expected.begin(), expected.end(),
                    [](const QByteArray& record) { return record.startsWith(" Error "); });
    EXPECT_EQ(result.status, windowFailed ? 1 : 0) << result.err.constData();
    QByteArrayList got = Neutral(records, tree, outside);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.last(), expected.last()) << "the summary";
    // The order within one folder's group is the file system's listing order.
    QByteArrayList sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sortedExpected);
    EXPECT_GE(got.size(), 10);
    EXPECT_TRUE(expected.contains(" Folder doesnt exist ><tree>/gone"));

    EXPECT_EQ(Left(tree), Left(windowTree));
    EXPECT_TRUE(tree.Exists("keep.txt"));
    EXPECT_TRUE(tree.Exists(".hidden/h.tmp"));
    EXPECT_TRUE(outside.Exists("precious.tmp"));
    EXPECT_TRUE(outside.Exists("target.txt"));
    EXPECT_FALSE(tree.Exists("bad\xff\xfe.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Methods, SameAsWindowTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Direct" : "Trash");
                         });

} // namespace
