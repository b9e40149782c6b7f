#include "shell/ListEditing.h"
#include "engine/CheckListModel.h"
#include "tests/shell/FakeDialogs.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace pgm;
using test::FakeDialogs;

const QString Duplicate = QStringLiteral("error|Eintrag bereits vorhanden!|Fehler");

QStringList Texts(const engine::CheckListModel& list)
{
    QStringList out;
    for (const auto& entry : list.Entries())
        out.append(entry.text);
    return out;
}

TEST(ListEditing, DuplicatesCompareOnAsciiLettersOnly)
{
    EXPECT_TRUE(shell::SameEntry(QStringLiteral("/Data/Temp"), QStringLiteral("/data/temp")));
    EXPECT_FALSE(shell::SameEntry(QStringLiteral("/Ä"), QStringLiteral("/ä")));
    EXPECT_EQ(shell::AsciiLower(QStringLiteral("*.TMP-Ä")), QStringLiteral("*.tmp-Ä"));
}

TEST(ListEditing, AddFolderChecksDuplicateBeforeOpticalDisc)
{
    struct Case
    {
        std::optional<QString> chosen;
        bool cdrom;
        QStringList shown; // after the chooser
        QStringList listAfter;
    };
    const QString cd = QStringLiteral(
        "error|Dieses Laufwerk ist ein CD-Rom/DVD-Rom, da dort nicht gelöscht werden kann, kann "
        "es nicht hinzugefügt werden!|Fehler");
    const Case cases[] = {
        {QStringLiteral("/data/new"),
         false,
         {},
         {QStringLiteral("/Data/Temp"), QStringLiteral("/data/new")}},
        {QStringLiteral("/data/TEMP"), false, {Duplicate}, {QStringLiteral("/Data/Temp")}},
        {QStringLiteral("/data/TEMP"), true, {Duplicate}, {QStringLiteral("/Data/Temp")}},
        {QStringLiteral("/media/cdrom"), true, {cd}, {QStringLiteral("/Data/Temp")}},
        {std::nullopt, false, {}, {QStringLiteral("/Data/Temp")}},
    };
    for (const Case& c : cases) {
        FakeDialogs dialogs;
        dialogs.folders.push_back(c.chosen);
        engine::CheckListModel folders;
        folders.Append(QStringLiteral("/Data/Temp"), false);
        const bool changed =
            shell::AddFolder(dialogs, folders, [&c](const QString&) { return c.cdrom; });
        EXPECT_EQ(changed, c.shown.isEmpty() && c.chosen.has_value());
        EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("folder|Ordner auswählen")} + c.shown);
        EXPECT_EQ(Texts(folders), c.listAfter);
        if (changed) {
            EXPECT_TRUE(folders.Checked(folders.Count() - 1));
        }
    }
}

TEST(ListEditing, AddFilterFromFileTakesTheWholeNameAndRemembersTheFolder)
{
    FakeDialogs dialogs;
    engine::CheckListModel filters;
    filters.Append(QStringLiteral("thumbs.db"));
    QString lastDir;
    dialogs.files = {QStringLiteral("/data/report.tmp"), QStringLiteral("/other/Thumbs.db"),
                     std::nullopt};

    EXPECT_TRUE(shell::AddFilterFromFile(dialogs, filters, lastDir));
    EXPECT_EQ(Texts(filters),
              (QStringList{QStringLiteral("thumbs.db"), QStringLiteral("report.tmp")}));
    EXPECT_EQ(lastDir, QStringLiteral("/data"));

    EXPECT_FALSE(shell::AddFilterFromFile(dialogs, filters, lastDir));
    EXPECT_EQ(dialogs.shown, QStringList{Duplicate});
    EXPECT_EQ(lastDir, QStringLiteral("/data")) << "a refused file does not move the chooser";

    EXPECT_FALSE(shell::AddFilterFromFile(dialogs, filters, lastDir)); // cancelled
    EXPECT_EQ(dialogs.fileStartFolders,
              (QStringList{QDir::homePath(), QStringLiteral("/data"), QStringLiteral("/data")}));
}

TEST(ListEditing, TypedExtensions)
{
    const QString bad = QStringLiteral(
        "error|Achtung! Bitte geben Sie nur die Dateierweiterung ohne Sonderzeichen und Punkte "
        "ein!|Fehler");
    auto risky = [](const QString& typed) {
        return QStringLiteral("question|Achtung! Den Dateityp \".") + typed +
               QStringLiteral("\" zu entfernen, kann potentiell gefährlich sein. Möchten Sie ihn "
                              "trotzdem hinzufügen?|Bestätigung erforderlich");
    };
    struct Case
    {
        QString typed;
        std::deque<bool> answers;
        bool added;
        QString entry; // the new last entry when added
        QStringList shown;
    };
    const Case cases[] = {
        {QStringLiteral("  bak "), {}, true, QStringLiteral("*.bak"), {}},
        {QStringLiteral("TMP"), {}, false, {}, {Duplicate}},
        {QStringLiteral(".tmp"), {}, false, {}, {bad}},
        {QStringLiteral("tar.gz"), {}, false, {}, {bad}},
        {QStringLiteral("   "), {}, false, {}, {bad}},
        {QStringLiteral("EXE"),
         {true},
         true,
         QStringLiteral("*.exe"),
         {risky(QStringLiteral("EXE"))}},
        {QStringLiteral(" ini"), {false}, false, {}, {risky(QStringLiteral(" ini"))}},
        {QStringLiteral("*"), {true}, true, QStringLiteral("*.*"), {risky(QStringLiteral("*"))}},
        {QStringLiteral("a b?"), {}, true, QStringLiteral("*.a b?"), {}},
        {QStringLiteral("ÄX"), {}, true, QStringLiteral("*.Äx"), {}},
    };
    for (const Case& c : cases) {
        FakeDialogs dialogs;
        dialogs.answers = c.answers;
        engine::CheckListModel filters;
        filters.Append(QStringLiteral("*.tmp"));
        EXPECT_EQ(shell::AddExtension(dialogs, filters, c.typed), c.added) << qPrintable(c.typed);
        EXPECT_EQ(dialogs.shown, c.shown) << qPrintable(c.typed);
        EXPECT_EQ(filters.Count(), c.added ? 2 : 1) << qPrintable(c.typed);
        if (c.added) {
            EXPECT_EQ(filters.Text(1), c.entry);
        }
    }
}

TEST(ListEditing, DeleteAsksAndSavesWhateverTheAnswer)
{
    struct Case
    {
        int entries;
        int selected;
        std::deque<bool> answers;
        bool folderList;
        bool save;
        int remaining;
        QString shown;
    };
    const Case cases[] = {
        {0, -1, {}, true, false, 0, QStringLiteral("error|Keine Einträge vorhanden!|Fehler")},
        {2, -1, {}, true, false, 2, QStringLiteral("error|Kein Eintrag ausgewählt!|Fehler")},
        {2,
         1,
         {true},
         true,
         true,
         1,
         QStringLiteral("question|Möchten Sie wirklich das Verzeichnis e1 nicht mehr "
                        "überwachen!|Bestätigung erforderlich")},
        {2,
         0,
         {false},
         false,
         true,
         2,
         QStringLiteral("question|Möchten Sie wirklich den Dateityp/Filter e0 nicht mehr "
                        "überwachen!|Bestätigung erforderlich")},
    };
    for (const Case& c : cases) {
        FakeDialogs dialogs;
        dialogs.answers = c.answers;
        engine::CheckListModel list;
        for (int i = 0; i < c.entries; ++i)
            list.Append(QStringLiteral("e") + QString::number(i));
        EXPECT_EQ(shell::DeleteSelected(dialogs, list, c.selected, c.folderList), c.save);
        EXPECT_EQ(list.Count(), c.remaining);
        EXPECT_EQ(dialogs.shown, QStringList{c.shown});
    }
}

TEST(ListEditing, MarkAllAndScrollExtent)
{
    engine::CheckListModel list;
    list.Append(QStringLiteral("a"), false);
    list.Append(QStringLiteral("b"), true);
    shell::MarkAll(list, true);
    EXPECT_TRUE(list.Checked(0) && list.Checked(1));
    shell::MarkAll(list, false);
    EXPECT_FALSE(list.AnyChecked());

    const QStringList sixty{QString(60, u'x'), QStringLiteral("short")};
    EXPECT_EQ(shell::ScrollExtent(sixty, 200), 350);
    EXPECT_EQ(shell::ScrollExtent(sixty, 350), -1);
    EXPECT_EQ(shell::ScrollExtent(sixty, 400), -1);
    EXPECT_EQ(shell::ScrollExtent({}, 10), -1);
}

TEST(ListEditing, OpticalDiscTestUsesTheFileSystemType)
{
    EXPECT_FALSE(shell::IsCDROMDrive(QDir::tempPath()));
    EXPECT_FALSE(shell::IsCDROMDrive(QStringLiteral("/no/such/folder")));
}

} // namespace
