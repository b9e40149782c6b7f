/*
 * These tests check that the settings store reads and writes an options file with a [Settings]
 * section and pairs of list and state files, all with CR LF line ends and one state line per list
 * entry. Each test works in a fresh temporary data folder. The tests cover the defaults when
 * nothing is stored, tolerant parsing of values and line ends, and the rule that Write refuses
 * entries with line breaks. They also check how a file that exists but cannot be read is reported
 * through an error out-parameter and kept until the user changes the matching options or list.
 * Helpers plant raw bytes and compare inodes to tell a file left alone from one put anew.
 */
#include "settings/SettingsStore.h"
#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pgm;
using Entry = engine::CheckListModel::Entry;

class SettingsStoreTest : public testing::Test
{
protected:
    // dir is declared before store, so the temporary path already exists when the store's
    // initializer reads it.
    SettingsStoreTest() : store(dir.path() + QStringLiteral("/data/Valdrion/Purgomat/")) {}

    // A file that cannot be opened gives "<missing>", so it never compares equal to an empty file.
    QByteArray Bytes(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The data folder is made first because the store's path does not exist in a fresh fixture.
    // The ASSERT_TRUE inside this helper leaves only the helper, not the calling test.
    void Put(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(store.DataFolder());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // lstat gives the inode of a link or folder itself, and 0 if nothing is there. An equal inode
    // before and after Write shows that nothing was put in the name's place.
    static ino_t Inode(const QString& path)
    {
        struct stat st;
        return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }

    QTemporaryDir dir;
    settings::SettingsStore store;
};

TEST_F(SettingsStoreTest, DataFolderIsBelowTheUsersDataHome)
{
    // The expected path is built from XDG_DATA_HOME as it is set when the test runs.
    EXPECT_EQ(settings::DataFolderPath(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) +
                                              QStringLiteral("/Valdrion/Purgomat/"));
}

TEST_F(SettingsStoreTest, NothingStoredGivesTheDefaults)
{
    const settings::StoredOptions o = store.ReadOptions();
    EXPECT_EQ(o.Zeitintervall, 15);
    EXPECT_EQ(o.Loeschmethode, 0);
    EXPECT_FALSE(o.StartMinimized);
    EXPECT_FALSE(o.Aktiviert);
    EXPECT_TRUE(o.Logfile);
    EXPECT_TRUE(o.ShowMessages);
    EXPECT_FALSE(o.Autostart);
    // std::nullopt means no list was ever stored, which is a different result from an empty list.
    EXPECT_EQ(store.ReadFolders(), std::nullopt);
    EXPECT_EQ(store.ReadFilters(), std::nullopt);
    EXPECT_FALSE(QDir(store.DataFolder()).exists()) << "reading never creates anything";
}

TEST_F(SettingsStoreTest, WriteStoresEveryFileInItsFormat)
{
    engine::CheckListModel folders;
    folders.Append(QStringLiteral("/home/u/Downloads"));
    // Append without a second argument adds a checked entry, as the "1" state lines written below
    // show; false adds it unchecked.
    folders.Append(QStringLiteral("/tmp/ä"), false);
    engine::CheckListModel filters;
    filters.Append(QStringLiteral("thumbs.db"), false);
    filters.Append(QStringLiteral("*.tmp"));
    settings::OptionsToWrite o;
    // The interval text is parsed as an integer, so "007" is stored as 7.
    o.ZeitintervallText = QStringLiteral("007");
    // Trashcan set to true is what gives Loeschmethode=1 in the file below.
    o.Trashcan = true;
    o.Aktiviert = true;
    o.ShowMessages = false;
    o.UpdateCheckAtStart = false;

    store.Write(o, folders, filters);

    // Keys appear in a fixed order, booleans are written as 0 or 1, and the two conditions are
    // written as 0 when not set.
    EXPECT_EQ(Bytes(store.SettingsFile()),
              QByteArray("[Settings]\r\nZeitintervall=7\r\nStartMinimized=0\r\nShowMessages=0\r\n"
                         "Autostart=0\r\nLoeschmethode=1\r\nAktiviert=1\r\nLogfile=1\r\n"
                         "MinAgeMinutes=0\r\nMinSizeKB=0\r\nUpdateCheckAtStart=0\r\n"));
    EXPECT_FALSE(store.ReadOptions().UpdateCheckAtStart);
    EXPECT_EQ(Bytes(store.FoldersFile()), QByteArray("/home/u/Downloads\r\n/tmp/\xc3\xa4\r\n"));
    // There is one state line per entry, in list order: the checked folder gives 1 and the
    // unchecked one gives 0.
    EXPECT_EQ(Bytes(store.FoldersStateFile()), QByteArray("1\r\n0\r\n"));
    EXPECT_EQ(Bytes(store.FiltersFile()), QByteArray("thumbs.db\r\n*.tmp\r\n"));
    EXPECT_EQ(Bytes(store.FiltersStateFile()), QByteArray("0\r\n1\r\n"));

    // And it reads back as written.
    EXPECT_EQ(store.ReadOptions().Zeitintervall, 7);
    EXPECT_EQ(store.ReadFolders(), (std::vector<Entry>{{QStringLiteral("/home/u/Downloads"), true},
                                                       {QStringLiteral("/tmp/ä"), false}}));

    // Empty lists make empty files.
    store.Write(o, engine::CheckListModel(), engine::CheckListModel());
    // An empty list still writes its files, empty, and reads back as an empty vector rather than
    // std::nullopt.
    EXPECT_EQ(Bytes(store.FoldersFile()), QByteArray());
    EXPECT_EQ(Bytes(store.FiltersStateFile()), QByteArray());
    EXPECT_EQ(store.ReadFilters(), std::vector<Entry>{});
}

TEST_F(SettingsStoreTest, ConditionsAreStoredWithTheOptionsAndTheirOwnList)
{
    // A file of the version before: no conditions, no exceptions.
    Put(store.SettingsFile(), "[Settings]\r\nZeitintervall=30\r\nLogfile=0\r\n");
    // An options file without the two condition keys reads them as 0.
    settings::StoredOptions before = store.ReadOptions();
    EXPECT_EQ(before.MinAgeMinutes, 0);
    EXPECT_EQ(before.MinSizeKB, 0);
    EXPECT_EQ(store.ReadExceptions(), std::nullopt);

    // Without exceptions none of their files are made.
    settings::OptionsToWrite o;
    o.ZeitintervallText = QStringLiteral("30");
    engine::CheckListModel exceptions;
    // A pointer to an empty exceptions list does not create the exception files when they do not
    // exist yet.
    store.Write(o, engine::CheckListModel(), engine::CheckListModel(), &exceptions);
    EXPECT_FALSE(QFile::exists(store.ExceptionsFile()));
    EXPECT_FALSE(QFile::exists(store.ExceptionsStateFile()));

    o.MinAgeMinutes = 90;
    o.MinSizeKB = 512;
    exceptions.Append(QStringLiteral("/srv/keep"));
    exceptions.Append(QStringLiteral("*.bak"), false);
    // Once the exceptions list holds entries, both its files are written in the same format as the
    // other lists.
    store.Write(o, engine::CheckListModel(), engine::CheckListModel(), &exceptions);
    const QByteArray written = Bytes(store.SettingsFile());
    EXPECT_TRUE(written.contains("\r\nMinAgeMinutes=90\r\nMinSizeKB=512\r\n"))
        << written.constData();
    EXPECT_EQ(Bytes(store.ExceptionsFile()), QByteArray("/srv/keep\r\n*.bak\r\n"));
    EXPECT_EQ(Bytes(store.ExceptionsStateFile()), QByteArray("1\r\n0\r\n"));
    const settings::StoredOptions after = store.ReadOptions();
    EXPECT_EQ(after.MinAgeMinutes, 90);
    EXPECT_EQ(after.MinSizeKB, 512);
    EXPECT_EQ(after.Zeitintervall, 30);
    EXPECT_EQ(store.ReadExceptions(), (std::vector<Entry>{{QStringLiteral("/srv/keep"), true},
                                                          {QStringLiteral("*.bak"), false}}));

    // A caller that does not hold the exceptions leaves them alone, and an
    // emptied list is stored empty once its file exists.
    store.Write(o, engine::CheckListModel(), engine::CheckListModel());
    EXPECT_EQ(Bytes(store.ExceptionsFile()), QByteArray("/srv/keep\r\n*.bak\r\n"));
    exceptions.SetEntries({});
    // The file now exists, so an emptied list is written as an empty file, and it reads back as an
    // empty vector.
    store.Write(o, engine::CheckListModel(), engine::CheckListModel(), &exceptions);
    EXPECT_EQ(Bytes(store.ExceptionsFile()), QByteArray());
    EXPECT_EQ(store.ReadExceptions(), std::vector<Entry>{});
}

TEST_F(SettingsStoreTest, StoredValuesAreReadLikeTheOriginalDid)
{
    // Each line probes one parsing rule: a hex interval, a value that is not a number, a negative
    // truth value, a trailing blank, and a prefixed value.
    Put(store.SettingsFile(),
        "[Settings]\r\nZeitintervall=0x1E\r\nLoeschmethode=2\r\nLogfile=abc\r\nAktiviert=-1\r\n"
        "ShowMessages=0\r\nStartMinimized=1 \r\nAutostart=$0\r\n");
    const settings::StoredOptions o = store.ReadOptions();
    // The hex value 0x1E is accepted and gives 30.
    EXPECT_EQ(o.Zeitintervall, 30);
    EXPECT_EQ(o.Loeschmethode, 2);
    EXPECT_TRUE(o.Logfile) << "not a number: the default";
    EXPECT_TRUE(o.Aktiviert) << "any non-zero value is true";
    EXPECT_FALSE(o.ShowMessages);
    EXPECT_TRUE(o.StartMinimized) << "blanks around a value do not count";
    EXPECT_FALSE(o.Autostart);

    Put(store.SettingsFile(), "[Settings]\r\nZeitintervall=abc\r\n");
    // An interval that cannot be parsed falls back to the default of 15.
    EXPECT_EQ(store.ReadOptions().Zeitintervall, 15);
}

TEST_F(SettingsStoreTest, ListAndStateFileVariants)
{
    struct Case
    {
        const char* what;
        QByteArray list;
        std::optional<QByteArray> states; // nothing: no state file
        std::vector<Entry> expected;
    };
    // The cases cover CR LF, lone LF and lone CR line ends, a last line without a break, and state
    // files that are short, too long or missing. They also cover empty lines inside a list, UTF-8
    // and UTF-16 LE byte order marks, and an empty list file.
    const Case cases[] = {
        {"CR LF, last line ended",
         "a\r\nb\r\n",
         QByteArray("1\r\n0\r\n"),
         {{QStringLiteral("a"), true}, {QStringLiteral("b"), false}}},
        {"LF and CR, last line open",
         "a\nb\rc",
         QByteArray("1\n1\r1"),
         {{QStringLiteral("a"), true}, {QStringLiteral("b"), true}, {QStringLiteral("c"), true}}},
        {"only an exact 1 checks",
         "a\r\nb\r\nc\r\n",
         QByteArray("1 \r\ntrue\r\n01\r\n"),
         {{QStringLiteral("a"), false},
          {QStringLiteral("b"), false},
          {QStringLiteral("c"), false}}},
        {"short state file",
         "a\r\nb\r\n",
         QByteArray("1\r\n"),
         {{QStringLiteral("a"), true}, {QStringLiteral("b"), false}}},
        {"surplus state lines are ignored",
         "a\r\n",
         QByteArray("1\r\n1\r\n1\r\n"),
         {{QStringLiteral("a"), true}}},
        {"no state file", "a\r\n", std::nullopt, {{QStringLiteral("a"), false}}},
        {"an empty line inside is an empty entry",
         "a\r\n\r\nb\r\n",
         QByteArray("1\r\n1\r\n1\r\n"),
         {{QStringLiteral("a"), true}, {QString(), true}, {QStringLiteral("b"), true}}},
        {"UTF-8 mark",
         "\xEF\xBB\xBF/tmp/\xc3\xa4\r\n",
         QByteArray("\xEF\xBB\xBF"
                    "1\r\n"),
         {{QStringLiteral("/tmp/ä"), true}}},
        {"UTF-16 LE mark",
         QByteArray("\xFF\xFE/\0x\0\r\0\n\0", 10),
         QByteArray("1\r\n"),
         {{QStringLiteral("/x"), true}}},
        {"empty list file", "", QByteArray("1\r\n"), {}},
    };
    for (const Case& c : cases) {
        // The state file is removed each round so that an earlier case's states cannot leak into
        // the case that has no state file.
        QFile::remove(store.FoldersStateFile());
        Put(store.FoldersFile(), c.list);
        if (c.states)
            Put(store.FoldersStateFile(), *c.states);
        EXPECT_EQ(store.ReadFolders(), c.expected) << c.what;
    }
}

TEST_F(SettingsStoreTest, WriteFailuresCarryTheProgramsTexts)
{
    // A plain file stands where the store's parent folder should be, so creating anything below it
    // fails with ENOTDIR.
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    settings::SettingsStore blocked(blocker + QStringLiteral("/Valdrion/Purgomat/"));
    settings::OptionsToWrite o;
    o.ZeitintervallText = QStringLiteral("15");
    try {
        blocked.Write(o, engine::CheckListModel(), engine::CheckListModel());
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("In %1 kann nicht geschrieben werden. %2")
                      .arg(blocked.SettingsFile(), platform::SystemReason(ENOTDIR)));
    }

    // An interval that is not an integer is rejected before any file is touched, as the check
    // after the catch confirms.
    o.ZeitintervallText = QStringLiteral("12a");
    try {
        store.Write(o, engine::CheckListModel(), engine::CheckListModel());
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("'12a' ist kein gültiger Integer-Wert"));
    }
    EXPECT_FALSE(QFile::exists(store.SettingsFile())) << "nothing is written";

    // A list file that cannot be created is not followed by its state file,
    // which would then describe another list; the other files are saved.
    o.ZeitintervallText = QStringLiteral("15");
    // The list is empty, yet its file is still written, so the folder at that name makes the write
    // fail.
    QDir().mkpath(store.FoldersFile()); // a folder where the file should be
    engine::CheckListModel filters;
    filters.Append(QStringLiteral("*.tmp"));
    try {
        store.Write(o, engine::CheckListModel(), filters);
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Datei \"") + store.FoldersFile() +
                                               QStringLiteral("\" kann nicht erstellt werden. ")))
            << qPrintable(error.Message());
    }
    // Even though one list failed, the options and the other list are still saved.
    EXPECT_TRUE(QFile::exists(store.SettingsFile()));
    EXPECT_FALSE(QFile::exists(store.FoldersStateFile()));
    EXPECT_EQ(Bytes(store.FiltersFile()), QByteArray("*.tmp\r\n"));
    EXPECT_EQ(Bytes(store.FiltersStateFile()), QByteArray("1\r\n"));
}

// A name holding a line break would be read back as two entries and shift
// every check mark after it.
TEST_F(SettingsStoreTest, AListEntryWithALineBreakIsNeverWritten)
{
    settings::OptionsToWrite o;
    o.ZeitintervallText = QStringLiteral("15");
    engine::CheckListModel folders;
    folders.Append(QStringLiteral("/a"));
    engine::CheckListModel filters;
    filters.Append(QStringLiteral("*.tmp"), false);
    store.Write(o, folders, filters);
    const QByteArray foldersBefore = Bytes(store.FoldersFile());
    const QByteArray statesBefore = Bytes(store.FoldersStateFile());

    // Each kind of line break is tried at the start, in the middle and at the end of a name.
    const QString breaks[] = {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n")};
    for (const QString& lineBreak : breaks) {
        for (const QString& text : {lineBreak + QStringLiteral("/b"),
                                    QStringLiteral("/b") + lineBreak + QStringLiteral("Documents"),
                                    QStringLiteral("/b") + lineBreak}) {
            engine::CheckListModel broken;
            broken.Append(QStringLiteral("/a"), false);
            broken.Append(text);
            // The filter check is flipped every round, so the filters state file must change each
            // time, which proves that list was still saved despite the error.
            filters.SetChecked(0, !filters.Checked(0));
            try {
                store.Write(o, broken, filters);
                ADD_FAILURE() << "no error";
            } catch (const platform::FileError& error) {
                EXPECT_EQ(error.Message(), platform::CannotCreateText(store.FoldersFile(),
                                                                      platform::LineBreakReason()));
            }
            // The folder files keep the bytes from the first, valid write.
            EXPECT_EQ(Bytes(store.FoldersFile()), foldersBefore);
            EXPECT_EQ(Bytes(store.FoldersStateFile()), statesBefore);
            EXPECT_EQ(Bytes(store.FiltersStateFile()),
                      filters.Checked(0) ? QByteArray("1\r\n") : QByteArray("0\r\n"))
                << "the other list is still saved";
        }
    }
}

// A list file or state file that exists but cannot be read is reported as a
// value, and is not written over until the user changes that list.
TEST_F(SettingsStoreTest, AListThatCannotBeReadIsReportedAndKept)
{
    struct Case
    {
        const char* what;
        // Each case builds its own obstacle at the given path.
        std::function<void(const QString&)> make; // makes the file at this path
        bool stateFileOnly;
        QString reason;
    };
    const auto folder = [](const QString& path) {
        QDir().mkpath(path);
    };
    const auto fifo = [](const QString& path) {
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    };
    const auto huge = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is made one byte larger than the store's limit for list files.
        ASSERT_TRUE(file.resize(platform::MaxListFileBytes + 1));
    };
    const Case cases[] = {
        {"list file is a folder", folder, false, platform::SystemReason(EISDIR)},
        {"list file is a FIFO", fifo, false, platform::NotAFileReason()},
        {"list file is too large", huge, false, platform::TooLargeReason()},
        {"state file is a folder", folder, true, platform::SystemReason(EISDIR)},
        {"state file is too large", huge, true, platform::TooLargeReason()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The data folder is rebuilt for each case, so one case's obstacle does not carry over
        // into the next.
        QDir(store.DataFolder()).removeRecursively();
        QDir().mkpath(store.DataFolder());
        Put(store.FiltersFile(), "*.bak\r\n");
        Put(store.FiltersStateFile(), "1\r\n");
        if (c.stateFileOnly) {
            Put(store.FoldersFile(), "/a\r\n/b\r\n");
            c.make(store.FoldersStateFile());
        } else {
            Put(store.FoldersStateFile(), "1\r\n0\r\n");
            c.make(store.FoldersFile());
        }
        const QString broken = c.stateFileOnly ? store.FoldersStateFile() : store.FoldersFile();
        // A new store per case means each case's reads and writes go through an instance that has
        // seen only that case's files.
        settings::SettingsStore fresh(store.DataFolder());

        QString error;
        std::optional<std::vector<Entry>> folders;
        // A read failure is reported through the error string, not as an exception.
        ASSERT_NO_THROW(folders = fresh.ReadFolders(&error));
        EXPECT_EQ(error, platform::CannotOpenText(broken, c.reason));
        // With its state file lost, a list shows with nothing checked, so
        // that no run cleans what the user may have unchecked.
        const std::vector<Entry> shown =
            c.stateFileOnly
                ? std::vector<Entry>{{QStringLiteral("/a"), false}, {QStringLiteral("/b"), false}}
                : std::vector<Entry>{};
        // A broken list file gives an empty list, not std::nullopt. A broken state file keeps the
        // names but shows them all unchecked.
        EXPECT_EQ(folders, shown);
        QString filtersError;
        EXPECT_EQ(fresh.ReadFilters(&filtersError),
                  (std::vector<Entry>{{QStringLiteral("*.bak"), true}}))
            << "the other list still loads";
        EXPECT_EQ(filtersError, QString());

        // Saving other changes leaves the list's files as they were.
        engine::CheckListModel folderList;
        folderList.SetEntries(shown);
        engine::CheckListModel filterList;
        filterList.Append(QStringLiteral("*.bak"), false);
        settings::OptionsToWrite o;
        o.ZeitintervallText = QStringLiteral("15");
        // The partner is the other file of the same pair, whose bytes must also survive the write.
        const QString partner = c.stateFileOnly ? store.FoldersFile() : store.FoldersStateFile();
        const QByteArray partnerBefore = Bytes(partner);
        const ino_t brokenBefore = Inode(broken);
        // The folder list is written exactly as it was shown after the read, so the store leaves
        // that pair alone, while the changed filter is saved as "0".
        ASSERT_NO_THROW(fresh.Write(o, folderList, filterList));
        EXPECT_EQ(Bytes(store.FiltersStateFile()), QByteArray("0\r\n"));
        EXPECT_EQ(Bytes(partner), partnerBefore);
        EXPECT_EQ(Inode(broken), brokenBefore);

        // Once the user changes the list, it is saved again (a folder or a
        // FIFO in the file's place is not replaced, and says so).
        folderList.Append(QStringLiteral("/c"));
        std::vector<Entry> after = shown;
        after.push_back({QStringLiteral("/c"), true});
        // A folder or FIFO in the file's place makes Write throw. The oversized regular file is
        // written over and then reads back with the new entry.
        if (!QFileInfo(broken).isFile()) {
            EXPECT_THROW(fresh.Write(o, folderList, filterList), platform::FileError);
        } else {
            ASSERT_NO_THROW(fresh.Write(o, folderList, filterList));
            EXPECT_EQ(fresh.ReadFolders(&error), after);
        }
    }
}

// Options the program could not read are shown as the defaults; the user's
// file is kept, and only a change of an option tries to save into it.
TEST_F(SettingsStoreTest, AnOptionsFileThatCannotBeReadIsReportedAndKept)
{
    // The extra [Mine] section is there to show later that a save keeps sections the store does
    // not use.
    const QByteArray stored = "[Settings]\r\nZeitintervall=30\r\n[Mine]\r\nKeep=1\r\n";
    struct Case
    {
        const char* what;
        std::function<void()> make;
        QString reason;
    };
    const Case cases[] = {
        {"a folder", [&] { QDir().mkpath(store.SettingsFile()); }, platform::SystemReason(EISDIR)},
        {"too large",
         [&] { Put(store.SettingsFile(), stored + QByteArray(platform::MaxSmallFileBytes, ';')); },
         platform::TooLargeReason()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(store.DataFolder()).removeRecursively();
        QDir().mkpath(store.DataFolder());
        c.make();
        const ino_t inode = Inode(store.SettingsFile());
        const QString openError = platform::CannotOpenText(store.SettingsFile(), c.reason);
        settings::SettingsStore fresh(store.DataFolder());

        QString error;
        // An unreadable options file gives the defaults, with the reason in the error string.
        const settings::StoredOptions read = fresh.ReadOptions(&error);
        EXPECT_EQ(error, openError);
        EXPECT_EQ(read.Zeitintervall, 15);
        EXPECT_TRUE(read.Logfile);

        // What the window shows after such a load.
        settings::OptionsToWrite shown;
        shown.ZeitintervallText = QStringLiteral("15");
        engine::CheckListModel folders;
        folders.Append(QStringLiteral("/a"));
        // The shown options equal the defaults that were read, so nothing is written to the
        // options file, and the list edit is saved without an error.
        ASSERT_NO_THROW(fresh.Write(shown, folders, engine::CheckListModel()))
            << "a list edit is saved without a word about the options";
        EXPECT_EQ(Bytes(store.FoldersFile()), QByteArray("/a\r\n"));
        EXPECT_EQ(Inode(store.SettingsFile()), inode);

        // The user changes an option: it cannot be saved, and is told so once.
        settings::OptionsToWrite changed = shown;
        changed.Logfile = false;
        folders.Append(QStringLiteral("/b"));
        try {
            // The changed option throws the open error, yet the list edit in the same call is
            // still saved.
            fresh.Write(changed, folders, engine::CheckListModel());
            ADD_FAILURE() << "no error";
        } catch (const platform::FileError& e) {
            EXPECT_EQ(e.Message(), openError);
        }
        EXPECT_EQ(Bytes(store.FoldersFile()), QByteArray("/a\r\n/b\r\n"));
        EXPECT_EQ(Inode(store.SettingsFile()), inode);
        folders.Append(QStringLiteral("/c"));
        // The same change is not reported a second time, but a further change (Aktiviert) throws
        // again. The unreadable file's inode never changes.
        EXPECT_NO_THROW(fresh.Write(changed, folders, engine::CheckListModel()));
        changed.Aktiviert = true;
        EXPECT_THROW(fresh.Write(changed, folders, engine::CheckListModel()), platform::FileError);
        EXPECT_EQ(Inode(store.SettingsFile()), inode);

        // Readable again: the next change is merged into what the file holds.
        QDir(store.SettingsFile()).removeRecursively();
        // The path is turned back into a readable file holding the stored text.
        Put(store.SettingsFile(), stored);
        changed.ZeitintervallText = QStringLiteral("20");
        // The new interval is merged into the file, and the [Mine] section survives.
        ASSERT_NO_THROW(fresh.Write(changed, folders, engine::CheckListModel()));
        const QByteArray now = Bytes(store.SettingsFile());
        EXPECT_TRUE(now.contains("Zeitintervall=20\r\n")) << now.constData();
        EXPECT_TRUE(now.contains("[Mine]\r\nKeep=1\r\n")) << now.constData();
    }
}

TEST_F(SettingsStoreTest, ListFilesThroughLinks)
{
    Put(store.FoldersStateFile(), "1\r\n");
    const QString target = dir.path() + QStringLiteral("/elsewhere.ini");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("/x\r\n");
    }
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(store.FoldersFile()).constData()),
              0);
    QString error;
    // When reading a list, a link at the list file's name is followed to its target without error.
    EXPECT_EQ(store.ReadFolders(&error), (std::vector<Entry>{{QStringLiteral("/x"), true}}));
    EXPECT_EQ(error, QString());

    // A link to nothing is no list, as on a first start.
    ASSERT_TRUE(QFile::remove(target));
    // A link to a missing target reads as no list at all, with an empty error, just like a first
    // start.
    EXPECT_EQ(store.ReadFolders(&error), std::nullopt);
    EXPECT_EQ(error, QString());
}

// Permission bits do not stop root, so the reads run in a child that has
// dropped to an unprivileged user.
TEST_F(SettingsStoreTest, FilesWithoutReadPermissionAreFailuresNotMissingFiles)
{
    Put(store.SettingsFile(), "[Settings]\r\nZeitintervall=30\r\n");
    Put(store.FoldersFile(), "/a\r\n");
    for (const QString& path : {store.SettingsFile(), store.FoldersFile()})
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
    // The folder is opened for others so that the dropped child can get as far as the data folder.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is set before the user, because once root's user id is given up the group can
        // no longer be changed. Exit code 4 marks a failed setup.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(4);
        settings::SettingsStore reader(store.DataFolder());
        const QString denied = platform::SystemReason(EACCES);
        QString optionsError;
        // The child has no way to report through gtest to the parent, so it folds both checks into
        // its exit status. _exit skips exit handlers and stream flushing in the forked copy.
        const bool options =
            reader.ReadOptions(&optionsError).Zeitintervall == 15 &&
            optionsError == platform::CannotOpenText(reader.SettingsFile(), denied);
        QString listError;
        const bool list = reader.ReadFolders(&listError) == std::vector<Entry>{} &&
                          listError == platform::CannotOpenText(reader.FoldersFile(), denied);
        _exit(options && list ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that did not exit normally, for example after a crash, fails here before its status
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 4: set-up failed";
}

} // namespace
