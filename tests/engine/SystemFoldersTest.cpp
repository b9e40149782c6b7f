/*
 * Tests which folders count as system folders, and how a Cleaner run treats a stored folder that
 * it may not watch. IsSystemFolder is checked against the root and every folder above home,
 * reached by any spelling or link. The run tests add folders to a CheckListModel and run the
 * Cleaner twice against CountingHost. A refused entry is skipped on each run, and it is reported
 * to the user and the log only once. The other entries are still cleaned, and the refused entry
 * stays in the list.
 */
#include "engine/SystemFolders.h"
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "engine/RunHost.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace pgm;
using test::TempTree;

TEST(SystemFolders, TheRootAndEveryFolderAboveHomeHoweverSpelled)
{
    TempTree tree;
    tree.Folder("home/user/Downloads");
    tree.Folder("home/other");
    tree.Folder("real/user");
    // "named" leads to "real", so named/user and real/user are one home folder under two
    // spellings.
    tree.Link("named", tree.Path("real")); // the home folder reached through a link
    tree.Link("to-home-parent", tree.Path("home"));
    tree.Link("to-root", "/");
    const QByteArray home = tree.Path("home/user");
    const QByteArray linkedHome = tree.Path("named/user");

    struct Case
    {
        QByteArray folder;
        QByteArray home;
        bool system;
    };
    // Spellings that reduce to "/" (doubled slash, "/.", "/tmp/..", a link) all count as root.
    // Every parent of home, including the tree root, is a system folder, while home itself and
    // anything under it is not.
    const Case cases[] = {
        {"/", home, true},
        {"//", home, true},
        {"/.", home, true},
        {"/tmp/..", home, true},
        {tree.Path("to-root"), home, true},
        {tree.Root(), home, true},
        {tree.Path("home"), home, true},
        {tree.Path("home") + "/", home, true},
        {tree.Path("home/user/.."), home, true},
        {tree.Path("to-home-parent"), home, true},
        {home, home, false},
        {tree.Path("home/user/Downloads"), home, false},
        {tree.Path("home/other"), home, false},
        {tree.Path("missing"), home, false},
        {tree.Path("named"), linkedHome, true}, // above home as the account names it
        {tree.Path("real"), linkedHome, true},  // and as it resolves
        {tree.Path("real/user"), linkedHome, false},
        {tree.Path("home"), "/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::IsSystemFolder(c.folder, c.home), c.system)
            << c.folder.constData() << " with home " << c.home.constData();
}

// Chooses direct deletion with logging on and messages off, and keeps every error and log record
// as "caption|text" or "title|text" for the expectations.
class CountingHost : public engine::RunHost
{
public:
    QStringList errors;
    QStringList log;
    bool DirectDeleteChosen() override { return true; }
    bool LoggingOn() override { return true; }
    bool MessagesOn() override { return false; }
    void AddLogRecord(const QString&, const QString& title, const QString& text) override
    {
        log.append(title + u'|' + text);
    }
    void SetStatusText(const QString&) override {}
    void PopupMessage(const QString&) override {}
    bool AskQuestion(const QString&, const QString&) override { return false; }
    void ShowError(const QString& text, const QString& caption) override
    {
        errors.append(caption + u'|' + text);
    }
    void SetAbortEnabled(bool) override {}
    void ProcessEvents() override {}
};

// HOME for the length of one test.
class ScopedHome
{
public:
    // Keeps the old value so that the destructor can put it back when the test ends.
    explicit ScopedHome(const QByteArray& home) : old_(qgetenv("HOME")) { qputenv("HOME", home); }
    ~ScopedHome() { qputenv("HOME", old_); }

private:
    QByteArray old_;
};

TEST(SystemFolders, AStoredFolderAboveHomeIsLeftOutOfEveryRunAndExplainedOnce)
{
    TempTree tree;
    tree.File("home/x.tmp");
    tree.File("home/user/y.tmp");
    tree.File("other/z.tmp");
    const ScopedHome home(tree.Path("home/user"));
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    engine::ApplyDefaultFilters(filters);
    folders.Append(QFile::decodeName(tree.Path("home")));
    folders.Append(QFile::decodeName(tree.Path("other")));
    CountingHost host;
    engine::Cleaner cleaner(folders, filters, host);
    // Counts one FolderRefused event for each run that meets the home parent.
    int refusals = 0;
    cleaner.EventObserver = [&refusals](const engine::RunEvent& event) {
        refusals += event.kind == engine::RunEvent::Kind::FolderRefused;
    };

    ASSERT_TRUE(cleaner.StartDeleting());
    // The first run removed z.tmp; making it again shows that the second run still cleans the
    // other entries.
    tree.File("other/z.tmp");
    ASSERT_TRUE(cleaner.StartDeleting());

    EXPECT_TRUE(tree.Exists("home/x.tmp"));
    EXPECT_TRUE(tree.Exists("home/user/y.tmp"));
    EXPECT_FALSE(tree.Exists("other/z.tmp")) << "the other entries still run";
    // One refusal for each run, while the error and the log record below come only once for both
    // runs.
    EXPECT_EQ(refusals, 2);
    const QString why = engine::SystemFolderText(QFile::decodeName(tree.Path("home")));
    EXPECT_EQ(host.errors, QStringList{QStringLiteral("Fehler|") + why});
    EXPECT_EQ(host.log.count(QStringLiteral(" Folder not watched |") + why), 1);
    EXPECT_EQ(folders.Count(), 2) << "the entry stays in the list";

    // A program that is told so (the command line's option) runs it.
    cleaner.AllowSystemFolders = true;
    ASSERT_TRUE(cleaner.StartDeleting());
    EXPECT_FALSE(tree.Exists("home/x.tmp"));
    EXPECT_FALSE(tree.Exists("home/user/y.tmp"));
}

// A stored folder that a CD or DVD holds now: nothing can be removed there,
// so the run leaves it out as it leaves out a system folder, and says why.
TEST(SystemFolders, AStoredFolderOnAnOpticalDiscIsLeftOutAndExplainedOnce)
{
    TempTree tree;
    tree.File("disc/x.tmp");
    tree.File("other/z.tmp");
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    engine::ApplyDefaultFilters(filters);
    const QString disc = QFile::decodeName(tree.Path("disc"));
    folders.Append(disc);
    folders.Append(QFile::decodeName(tree.Path("other")));
    CountingHost host;
    engine::Cleaner cleaner(folders, filters, host);
    // Stands in for the disc check, so that the test needs no real CD or DVD.
    cleaner.OnOpticalDisc = [&tree](const QByteArray& folder) {
        return folder == tree.Path("disc");
    };
    std::vector<engine::RunEvent> refused;
    cleaner.EventObserver = [&refused](const engine::RunEvent& event) {
        if (event.kind == engine::RunEvent::Kind::FolderRefused)
            refused.push_back(event);
    };

    ASSERT_TRUE(cleaner.StartDeleting());
    ASSERT_TRUE(cleaner.StartDeleting());

    EXPECT_TRUE(tree.Exists("disc/x.tmp"));
    EXPECT_FALSE(tree.Exists("other/z.tmp"));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].refusal, engine::FolderVerdict::OpticalDisc);
    // The event carries the entry text, which is the folder as it was stored.
    EXPECT_EQ(refused[0].text, disc);
    const QString why = engine::FolderRefusalText(engine::FolderVerdict::OpticalDisc, disc);
    EXPECT_TRUE(why.contains(disc) && why.contains(QStringLiteral("CD-ROM/DVD-ROM")))
        << qPrintable(why);
    EXPECT_EQ(host.errors, QStringList{QStringLiteral("Fehler|") + why});
    EXPECT_EQ(host.log.count(QStringLiteral(" Folder not watched |") + why), 1);
    // The refusal is no failed removal, so no log line may mention an error.
    EXPECT_FALSE(host.log.join(u'\n').contains(QStringLiteral("Error"))) << "no failed removal";
}

} // namespace
