/*
 * Checks `SettingsStore` in a fresh temporary data folder. The areas covered are the folder's
 * location, the defaults when nothing is stored, and the exact bytes `Write` puts in the settings
 * file and the four list and state files. They also include the lenient reading of stored values
 * and of list files, and the `FileError` texts `Write` throws. The fixture's `Put` and `Bytes`
 * helpers write and read raw files around the store. Tests then compare bytes exactly, including
 * CR LF endings and encodings.
 */
#include "shell/SettingsStore.h"
#include "platform/Result.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace pgm;
using Entry = engine::CheckListModel::Entry;

class SettingsStoreTest : public testing::Test
{
protected:
    // The store points at a folder that does not exist yet. Its path ends in a slash, like
    // `DataFolderPath`.
    SettingsStoreTest() : store(dir.path() + QStringLiteral("/data/Valdrion/Purgomat/")) {}

    // Returns "<missing>" when the file cannot be opened, so a missing file never compares equal
    // to an empty one.
    QByteArray Bytes(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Creates the data folder first, because reading through the store never creates it.
    void Put(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(store.DataFolder());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // `dir` is declared before `store`, so it is built first; the store's initializer needs
    // `dir.path()`.
    QTemporaryDir dir;
    shell::SettingsStore store;
};

// The expected path is `XDG_DATA_HOME` plus "/Valdrion/Purgomat/", trailing slash included.
TEST_F(SettingsStoreTest, DataFolderIsBelowTheUsersDataHome)
{
    EXPECT_EQ(shell::DataFolderPath(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) +
                                           QStringLiteral("/Valdrion/Purgomat/"));
}

// Defaults: interval 15, method 0, `Logfile` and `ShowMessages` on, the rest off. Missing list
// files give `nullopt`, not an empty list, so "never stored" differs from "stored empty".
TEST_F(SettingsStoreTest, NothingStoredGivesTheDefaults)
{
    const shell::StoredOptions o = store.ReadOptions();
    EXPECT_EQ(o.Zeitintervall, 15);
    EXPECT_EQ(o.Loeschmethode, 0);
    EXPECT_FALSE(o.StartMinimized);
    EXPECT_FALSE(o.Aktiviert);
    EXPECT_TRUE(o.Logfile);
    EXPECT_TRUE(o.ShowMessages);
    EXPECT_FALSE(o.Autostart);
    EXPECT_EQ(store.ReadFolders(), std::nullopt);
    EXPECT_EQ(store.ReadFilters(), std::nullopt);
    EXPECT_FALSE(QDir(store.DataFolder()).exists()) << "reading never creates anything";
}

// `Write` produces CR LF lines with the keys in a fixed order. The interval text "007" is written
// as 7, and `Trashcan` is written as `Loeschmethode=1`. Names are stored as UTF-8, so ä becomes C3
// A4. The state files hold 1 or 0 for each entry, in list order.
TEST_F(SettingsStoreTest, WriteStoresEveryFileInItsFormat)
{
    engine::CheckListModel folders;
    folders.Append(QStringLiteral("/home/u/Downloads"));
    folders.Append(QStringLiteral("/tmp/ä"), false);
    engine::CheckListModel filters;
    filters.Append(QStringLiteral("thumbs.db"), false);
    filters.Append(QStringLiteral("*.tmp"));
    shell::OptionsToWrite o;
    o.ZeitintervallText = QStringLiteral("007");
    o.Trashcan = true;
    o.Aktiviert = true;
    o.ShowMessages = false;

    store.Write(o, folders, filters);

    EXPECT_EQ(Bytes(store.SettingsFile()),
              QByteArray("[Settings]\r\nZeitintervall=7\r\nStartMinimized=0\r\nShowMessages=0\r\n"
                         "Autostart=0\r\nLoeschmethode=1\r\nAktiviert=1\r\nLogfile=1\r\n"));
    EXPECT_EQ(Bytes(store.FoldersFile()), QByteArray("/home/u/Downloads\r\n/tmp/\xc3\xa4\r\n"));
    EXPECT_EQ(Bytes(store.FoldersStateFile()), QByteArray("1\r\n0\r\n"));
    EXPECT_EQ(Bytes(store.FiltersFile()), QByteArray("thumbs.db\r\n*.tmp\r\n"));
    EXPECT_EQ(Bytes(store.FiltersStateFile()), QByteArray("0\r\n1\r\n"));

    // And it reads back as written.
    EXPECT_EQ(store.ReadOptions().Zeitintervall, 7);
    EXPECT_EQ(store.ReadFolders(), (std::vector<Entry>{{QStringLiteral("/home/u/Downloads"), true},
                                                       {QStringLiteral("/tmp/ä"), false}}));

    // Empty lists make empty files.
    store.Write(o, engine::CheckListModel(), engine::CheckListModel());
    // Empty lists give zero-byte files. Reading such a file gives an empty vector, not `nullopt`.
    EXPECT_EQ(Bytes(store.FoldersFile()), QByteArray());
    EXPECT_EQ(Bytes(store.FiltersStateFile()), QByteArray());
    EXPECT_EQ(store.ReadFilters(), std::vector<Entry>{});
}

// 0x1E is read as hex, 30. `Loeschmethode` 2 is kept as it is. A value that is not a number falls
// back to its default, and -1 counts as true.
TEST_F(SettingsStoreTest, StoredValuesAreReadLikeTheOriginalDid)
{
    Put(store.SettingsFile(),
        "[Settings]\r\nZeitintervall=0x1E\r\nLoeschmethode=2\r\nLogfile=abc\r\nAktiviert=-1\r\n"
        "ShowMessages=0\r\nStartMinimized=1 \r\nAutostart=$0\r\n");
    const shell::StoredOptions o = store.ReadOptions();
    EXPECT_EQ(o.Zeitintervall, 30);
    EXPECT_EQ(o.Loeschmethode, 2);
    EXPECT_TRUE(o.Logfile) << "not a number: the default";
    EXPECT_TRUE(o.Aktiviert) << "any non-zero value is true";
    EXPECT_FALSE(o.ShowMessages);
    EXPECT_TRUE(o.StartMinimized) << "blanks around a value do not count";
    EXPECT_FALSE(o.Autostart);

    // An interval that cannot be parsed falls back to 15.
    Put(store.SettingsFile(), "[Settings]\r\nZeitintervall=abc\r\n");
    EXPECT_EQ(store.ReadOptions().Zeitintervall, 15);
}

// List lines and state lines are paired by position. CR LF, LF and a lone CR each end a line, and
// a last line without an ending still counts. Missing state lines or a missing state file mean
// unchecked.
TEST_F(SettingsStoreTest, ListAndStateFileVariants)
{
    struct Case
    {
        const char* what;
        QByteArray list;
        std::optional<QByteArray> states; // nothing: no state file
        std::vector<Entry> expected;
    };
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
        // Each case starts without a state file, so an earlier case's states cannot leak into the
        // "no state file" case.
        QFile::remove(store.FoldersStateFile());
        Put(store.FoldersFile(), c.list);
        if (c.states)
            Put(store.FoldersStateFile(), *c.states);
        EXPECT_EQ(store.ReadFolders(), c.expected) << c.what;
    }
}

// Three ways `Write` fails with a `FileError` and a German text. The data folder cannot be made,
// the interval text is not a whole number, or a list file cannot be created.
TEST_F(SettingsStoreTest, WriteFailuresCarryTheProgramsTexts)
{
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This path runs through a regular file, so its folders can never be created.
    const shell::SettingsStore blocked(blocker + QStringLiteral("/Valdrion/Purgomat/"));
    shell::OptionsToWrite o;
    o.ZeitintervallText = QStringLiteral("15");
    try {
        blocked.Write(o, engine::CheckListModel(), engine::CheckListModel());
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(
            error.Message(),
            QStringLiteral("In %1 kann nicht geschrieben werden").arg(blocked.SettingsFile()));
    }

    // "12a" is refused before any file is written. The text doubles the quotes around the value.
    o.ZeitintervallText = QStringLiteral("12a");
    try {
        store.Write(o, engine::CheckListModel(), engine::CheckListModel());
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("''12a'' ist kein gültiger Integer-Wert"));
    }
    EXPECT_FALSE(QFile::exists(store.SettingsFile())) << "nothing is written";

    // A list file that cannot be created stops the files after it.
    o.ZeitintervallText = QStringLiteral("15");
    // The settings file is written before the folders file, and the filters file comes after it.
    // So the settings file exists and the filters file does not.
    QDir().mkpath(store.FoldersFile()); // a folder where the file should be
    try {
        store.Write(o, engine::CheckListModel(), engine::CheckListModel());
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Datei \"") + store.FoldersFile() +
                                               QStringLiteral("\" kann nicht erstellt werden. ")))
            << qPrintable(error.Message());
    }
    EXPECT_TRUE(QFile::exists(store.SettingsFile()));
    EXPECT_FALSE(QFile::exists(store.FiltersFile()));
}

} // namespace
