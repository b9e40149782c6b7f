// What the settings store refuses to write into: a link planted at one of
// its file names, and a data folder that others could have written.
#include "platform/DataFolder.h"
#include "platform/Result.h"
#include "platform/TextFile.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;

class SettingsSafetyTest : public testing::Test
{
protected:
    // Each test gets its own temporary folder and a store whose data folder sits, not yet created,
    // below it. This works because dir is declared before store, so it is built first and its path
    // exists when the store's initializer reads it.
    SettingsSafetyTest() : store(dir.path() + QStringLiteral("/data/Valdrion/Purgomat/")) {}

    // An unreadable or absent file yields the "<missing>" marker rather than empty bytes, so a
    // file that vanished never passes as one that was emptied.
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static mode_t Mode(const QString& path)
    {
        struct stat st = {};
        // lstat describes a link itself, not what it points at. A failed call gives 0, which is
        // neither a link nor any expected permission set.
        return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
    }
    // What a click on "Alle" writes: every option, one folder, one filter.
    void Write()
    {
        engine::CheckListModel folders;
        folders.Append(QStringLiteral("/home/u/Downloads"));
        engine::CheckListModel filters;
        filters.Append(QStringLiteral("*.tmp"));
        // Only the interval text is set, to a valid integer, so the condition each test plants is
        // the only reason Write can fail.
        settings::OptionsToWrite o;
        o.ZeitintervallText = QStringLiteral("15");
        store.Write(o, folders, filters);
    }

    QTemporaryDir dir;
    settings::SettingsStore store;
};

TEST_F(SettingsSafetyTest, APlantedLinkIsNeverWrittenThrough)
{
    using FileOf = QString (settings::SettingsStore::*)() const;
    // Every one of these five store files is tried in turn, once linked to an existing file and
    // once to a name that does not exist.
    const FileOf files[] = {
        &settings::SettingsStore::SettingsFile,     &settings::SettingsStore::FoldersFile,
        &settings::SettingsStore::FoldersStateFile, &settings::SettingsStore::FiltersFile,
        &settings::SettingsStore::FiltersStateFile,
    };
    const QString target = dir.filePath(QStringLiteral("precious.txt"));
    const QString nowhere = dir.filePath(QStringLiteral("nowhere.txt"));
    for (const FileOf fileOf : files) {
        for (const bool dangling : {false, true}) {
            const QString name = (store.*fileOf)();
            SCOPED_TRACE(qPrintable(QFileInfo(name).fileName() +
                                    (dangling ? QStringLiteral(" to nothing") : QString())));
            // The data folder is rebuilt each round so that a link planted in an earlier round
            // cannot be the one that stops the write.
            QDir(store.DataFolder()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(store.DataFolder()));
            {
                // The target is rewritten every round, so a write through an earlier link would
                // still show up in the check below.
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("precious\n");
            }
            ASSERT_EQ(symlink(QFile::encodeName(dangling ? nowhere : target).constData(),
                              QFile::encodeName(name).constData()),
                      0);

            try {
                Write();
                ADD_FAILURE() << "no error";
            } catch (const platform::FileError& error) {
                // The options file reports with the "kann nicht geschrieben werden" text, and the
                // list files with CannotCreateText; both carry the symbolic-link reason.
                const QString expected =
                    fileOf == &settings::SettingsStore::SettingsFile
                        ? QStringLiteral("In %1 kann nicht geschrieben werden. %2")
                              .arg(name, platform::SymbolicLinkReason())
                        : platform::CannotCreateText(name, platform::SymbolicLinkReason());
                EXPECT_EQ(error.Message(), expected);
            }
            EXPECT_EQ(Bytes(target), QByteArray("precious\n"));
            // In the dangling case, following the link would have created this file.
            EXPECT_FALSE(QFileInfo::exists(nowhere));
            EXPECT_TRUE(S_ISLNK(Mode(name))) << "the link itself stays";
            // Only dot-named entries are listed, so this catches temporary files that are named
            // that way.
            EXPECT_EQ(QDir(store.DataFolder())
                          .entryList({QStringLiteral(".*")}, QDir::Hidden | QDir::Files |
                                                                 QDir::System |
                                                                 QDir::NoDotAndDotDot),
                      QStringList())
                << "no temporary file is left behind";
        }
    }
}

TEST_F(SettingsSafetyTest, ADataFolderThatOthersCanWriteIsNotWrittenTo)
{
    ASSERT_TRUE(QDir().mkpath(store.DataFolder()));
    const QByteArray folder = QFile::encodeName(store.DataFolder());
    // 0777 makes the folder writable by group and others, which the store has to refuse before it
    // writes anything.
    ASSERT_EQ(chmod(folder.constData(), 0777), 0);
    try {
        Write();
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Message(), platform::CheckDataFolder(store.DataFolder()).error);
        EXPECT_TRUE(error.Message().contains(QStringLiteral("chmod go-w")))
            << qPrintable(error.Message());
    }
    EXPECT_TRUE(QDir(store.DataFolder()).isEmpty()) << "nothing is written";
    // The mask keeps the setuid, setgid and sticky bits too, so any chmod done by the store would
    // show here.
    EXPECT_EQ(Mode(store.DataFolder()) & 07777, 0777u) << "nor is the folder changed";

    // Made safe again, it is written to; a missing one is made private.
    ASSERT_EQ(chmod(folder.constData(), 0755), 0);
    EXPECT_NO_THROW(Write());
    EXPECT_EQ(Bytes(store.FiltersFile()), QByteArray("*.tmp\r\n"));
    // With the folder gone, Write has to create it, and the expected 0700 shows that it creates
    // the folder with owner-only access.
    ASSERT_TRUE(QDir(store.DataFolder()).removeRecursively());
    EXPECT_NO_THROW(Write());
    EXPECT_EQ(Mode(store.DataFolder()) & 07777, 0700u);
}

} // namespace
