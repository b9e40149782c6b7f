/*
 * Tests how the desktop autostart entry is created under the home folder's .config/autostart,
 * written again with a new program path, and removed, all through the entry name alone. They also
 * cover how the program path is quoted on the Exec line, and which error texts come back when the
 * entry's place is taken by a link or a folder. Each test relies on the run's home folder being a
 * scratch location, so the files it writes and deletes belong to no real account.
 */
#include "platform/Autostart.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace pgm::platform;

// Returns the file's bytes as UTF-8, or an empty string when it cannot be opened, so a missing
// entry compares as "" instead of failing the read.
QString Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(Autostart, EntryIsAddedWithTheProgramPathAndRemovedAgain)
{
    const QString path = AutostartEntryPath(QStringLiteral("Velquor-Beacon"));
    // Stops the test before anything is written if the entry would land outside the home folder
    // the run provides.
    ASSERT_TRUE(path.startsWith(QDir::homePath())) << "tests run with a scratch home";
    EXPECT_TRUE(path.endsWith(QStringLiteral("/.config/autostart/Velquor-Beacon.desktop")));
    // Starting without an entry means every later read sees only what AddAutostartEntry wrote.
    ASSERT_FALSE(QFile::exists(path));

    ASSERT_TRUE(
        AddAutostartEntry(QStringLiteral("Velquor-Beacon"), QStringLiteral("/opt/my apps/purgomat"))
            .ok);
    const QString text = Read(path);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // The whole path sits in one pair of double quotes, so the space in "/opt/my apps" stays
    // inside a single argument.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my apps/purgomat\"\n")));

    // Adding again over an existing entry must succeed and replace the Exec line, not keep the old
    // path.
    ASSERT_TRUE(
        AddAutostartEntry(QStringLiteral("Velquor-Beacon"), QStringLiteral("/new/path")).ok);
    EXPECT_TRUE(Read(path).contains(QStringLiteral("\nExec=\"/new/path\"\n")));

    EXPECT_TRUE(RemoveAutostartEntry(QStringLiteral("Velquor-Beacon")).ok);
    EXPECT_FALSE(QFile::exists(path));
    // A second removal finds no file and still reports success.
    EXPECT_TRUE(RemoveAutostartEntry(QStringLiteral("Velquor-Beacon")).ok)
        << "nothing to remove is no error";
}

// A desktop session runs what an entry says: one planted as a link to
// another file must not make us write that file.
TEST(Autostart, ALinkAtTheEntryIsNotWrittenThrough)
{
    const QString path = AutostartEntryPath(QStringLiteral("Velquor-Beacon"));
    const QString target = QDir::homePath() + QStringLiteral("/other.desktop");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nExec=/usr/bin/true\n");
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // symlink returns 0 on success; from here on, the entry's path is a link to target.
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
              0);
    const Result result =
        AddAutostartEntry(QStringLiteral("Velquor-Beacon"), QStringLiteral("/usr/bin/purgomat"));
    EXPECT_FALSE(result.ok);
    // The refusal names the entry's own path, not the link's target.
    EXPECT_EQ(result.error, CannotCreateText(path, SymbolicLinkReason()));
    // The target keeps exactly the bytes written above, so nothing was written through the link.
    EXPECT_EQ(Read(target), QStringLiteral("[Desktop Entry]\nExec=/usr/bin/true\n"));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    // Unchecking the option removes the link itself, never its target.
    EXPECT_TRUE(RemoveAutostartEntry(QStringLiteral("Velquor-Beacon")).ok);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

TEST(Autostart, ExecArgumentEscapes)
{
    struct Case
    {
        const char* path;
        const char* written;
    };
    // From the table: a double quote, dollar sign or backquote each get two backslashes in front
    // of them, one backslash becomes four, and a percent sign becomes two. For example "/a$b`c" is
    // written as "/a\\$b\\`c" inside the quotes.
    const Case cases[] = {
        {"/usr/bin/purgomat", R"("/usr/bin/purgomat")"},
        {"/a b/c", R"("/a b/c")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/a$b`c", R"("/a\\$b\\`c")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%/x", R"("/100%%/x")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteExecArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.written))
            << c.path;
}

TEST(Autostart, RemovalFailureNamesTheEntryInTheProgramsWords)
{
    // A folder in the entry's place cannot be unlinked, by root neither.
    const QString path = AutostartEntryPath(QStringLiteral("Velquor-Beacon"));
    // mkpath makes a directory at the entry's full path, so RemoveAutostartEntry finds a folder
    // where it expects a file.
    ASSERT_TRUE(QDir().mkpath(path));
    const Result result = RemoveAutostartEntry(QStringLiteral("Velquor-Beacon"));
    EXPECT_FALSE(result.ok);
    // The expected reason is the system text for EISDIR, wrapped in the same sentence the program
    // uses for any file it cannot delete.
    EXPECT_EQ(result.error, CannotDeleteText(path, SystemReason(EISDIR)));
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Datei ") + path +
                                        QStringLiteral(" kann nicht gelöscht werden. ")));
    // The folder has to be gone before a link can be placed at the same path.
    ASSERT_TRUE(QDir().rmdir(path));

    // A link whose target is gone is still an entry, and is removed.
    ASSERT_EQ(symlink("/nowhere/purgomat.desktop", QFile::encodeName(path).constData()), 0);
    // The link is removed even though its target does not exist.
    EXPECT_TRUE(RemoveAutostartEntry(QStringLiteral("Velquor-Beacon")).ok);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

} // namespace
