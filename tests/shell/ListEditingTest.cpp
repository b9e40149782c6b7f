/*
 * Tests the shell helpers that edit CheckListModel lists: adding folders, adding filters from a
 * picked file or a typed extension, deleting, marking all, and the horizontal scroll extent. Each
 * test gives FakeDialogs queued answers and compares the recorded boxes with the program's exact
 * German texts, so a change of wording breaks them. The add helpers return whether the list
 * changed. They take the last chooser folder as an in-out argument, and AddFolder also takes a
 * test that gets the path's bytes and says whether it is an optical disc. The tests also check
 * that names with line breaks, or bytes that are not UTF-8, are refused, and how CheckListView and
 * the model's tool tips behave.
 */
#include "shell/ListEditing.h"
#include "engine/CheckListModel.h"
#include "shell/CheckListView.h"
#include "tests/shell/FakeDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace pgm;
using test::FakeDialogs;

// The exact record shown when an entry is a repeat.
const QString Duplicate = QStringLiteral("error|Eintrag bereits vorhanden!|Fehler");

// Collects the entry texts in list order, for comparing a whole list at once.
QStringList Texts(const engine::CheckListModel& list)
{
    QStringList out;
    for (const auto& entry : list.Entries())
        out.append(entry.text);
    return out;
}

TEST(ListEditing, DuplicatesCompareOnAsciiLettersOnly)
{
    // Only A to Z are folded: "/Ä" and "/ä" count as different, and AsciiLower leaves Ä unchanged.
    EXPECT_TRUE(shell::SameEntry(QStringLiteral("/Data/Temp"), QStringLiteral("/data/temp")));
    EXPECT_FALSE(shell::SameEntry(QStringLiteral("/Ä"), QStringLiteral("/ä")));
    EXPECT_EQ(shell::AsciiLower(QStringLiteral("*.TMP-Ä")), QStringLiteral("*.tmp-Ä"));
}

TEST(ListEditing, TheRootAndFoldersAboveHomeAreNeverAdded)
{
    const QString home = QDir::homePath();
    const QString above = QFileInfo(home).absolutePath();
    // Both the root and the folder just above home are refused.
    for (const QString& chosen : {QStringLiteral("/"), above}) {
        FakeDialogs dialogs;
        dialogs.folders.push_back(chosen);
        engine::CheckListModel folders;
        QString lastFolder;
        EXPECT_FALSE(shell::AddFolder(dialogs, folders, lastFolder,
                                      [](const QByteArray&) { return false; }));
        EXPECT_EQ(folders.Count(), 0) << qPrintable(chosen);
        // Record 0 is the folder chooser, so the error is record 1. value() gives an empty string
        // if it is missing, so the check fails instead of crashing.
        EXPECT_EQ(dialogs.shown.value(1),
                  QStringLiteral("error|Das Verzeichnis ") + chosen +
                      QStringLiteral(" ist das Wurzelverzeichnis des Systems oder enthält Ihr "
                                     "Benutzerverzeichnis. Es kann nicht hinzugefügt werden, "
                                     "weil ein Lauf dort Dateien des ganzen Systems oder aller "
                                     "Benutzer entfernen würde.|Fehler"));
    }
    FakeDialogs dialogs;
    dialogs.folders.push_back(home);
    engine::CheckListModel folders;
    QString lastFolder;
    EXPECT_TRUE(shell::AddFolder(dialogs, folders, lastFolder, [](const QByteArray&) {
        return false;
    })) << "the home folder itself is the user's to clean";
}

TEST(ListEditing, TheFolderChooserOpensInHomeThenInTheLastFolderChosen)
{
    FakeDialogs dialogs;
    engine::CheckListModel folders;
    QString lastFolder;
    const auto noDisc = [](const QByteArray&) {
        return false;
    };
    // The answers are /srv/one, a cancel, /srv/one again (a duplicate) and /srv/two. The chooser
    // opens in home (lastFolder is still empty), then in /srv/one three times; at the end
    // lastFolder is /srv/two.
    dialogs.folders = {QStringLiteral("/srv/one"), std::nullopt, QStringLiteral("/srv/one"),
                       QStringLiteral("/srv/two")};
    EXPECT_TRUE(shell::AddFolder(dialogs, folders, lastFolder, noDisc));
    EXPECT_FALSE(shell::AddFolder(dialogs, folders, lastFolder, noDisc)) << "cancelled";
    EXPECT_FALSE(shell::AddFolder(dialogs, folders, lastFolder, noDisc)) << "a duplicate";
    EXPECT_TRUE(shell::AddFolder(dialogs, folders, lastFolder, noDisc));
    EXPECT_EQ(dialogs.folderStartFolders,
              (QStringList{QDir::homePath(), QStringLiteral("/srv/one"), QStringLiteral("/srv/one"),
                           QStringLiteral("/srv/one")}))
        << "a cancel keeps the last folder; a refused one still becomes it";
    EXPECT_EQ(lastFolder, QStringLiteral("/srv/two"));
}

// The third row pairs a duplicate with a disc. Only the duplicate error is shown, so the duplicate
// is checked first.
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
        "error|Dieses Laufwerk ist eine CD-ROM/DVD-ROM. Da dort nicht gelöscht werden kann, kann "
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
        // The existing entry is unchecked and differs only in ASCII case from "/data/TEMP".
        folders.Append(QStringLiteral("/Data/Temp"), false);
        QString lastFolder;
        const bool changed = shell::AddFolder(dialogs, folders, lastFolder,
                                              [&c](const QByteArray&) { return c.cdrom; });
        // The list changed exactly when the chooser gave a path and no box followed it.
        EXPECT_EQ(changed, c.shown.isEmpty() && c.chosen.has_value());
        EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("folder|Ordner auswählen")} + c.shown);
        EXPECT_EQ(Texts(folders), c.listAfter);
        if (changed) {
            // A newly added folder is appended checked.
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
    // The first file adds its whole name, not just the extension, and moves lastDir to /data.
    // "Thumbs.db" repeats "thumbs.db" apart from ASCII case, so it is refused. The nullopt is a
    // cancel.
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
    // The file chooser opens in home first, then in /data for both later calls.
    EXPECT_EQ(dialogs.fileStartFolders,
              (QStringList{QDir::homePath(), QStringLiteral("/data"), QStringLiteral("/data")}));
}

// A typed extension has its outer blanks trimmed and its ASCII letters lowered ("  bak " gives
// "*.bak", "ÄX" gives "*.Äx"). A dot or an empty input is refused. "TMP" repeats the existing
// "*.tmp". Some extensions, such as EXE, ini and "*", ask a question first, quoting the text
// exactly as typed, including a leading blank. "*" becomes "*.*", and "a b?" is taken as it is.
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
    // Each case starts from a fresh list holding only "*.tmp", so an added extension ends up at
    // row 1.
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
    // An empty list and a missing selection (-1) each give an error and nothing to save. Once the
    // question has been asked, the result says to save whether the answer was yes or no, but the
    // entry is removed only on yes. The question names the entry and the kind of list.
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
                        "überwachen?|Bestätigung erforderlich")},
        {2,
         0,
         {false},
         false,
         true,
         2,
         QStringLiteral("question|Möchten Sie wirklich den Dateityp/Filter e0 nicht mehr "
                        "überwachen?|Bestätigung erforderlich")},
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
    // MarkAll sets every entry, whatever its state before.
    shell::MarkAll(list, true);
    EXPECT_TRUE(list.Checked(0) && list.Checked(1));
    shell::MarkAll(list, false);
    EXPECT_FALSE(list.AnyChecked());

    const QStringList sixty{QString(60, u'x'), QStringLiteral("short")};
    // With a longest entry of 60 characters, a width of 200 gives 350; widths of 350 and more give
    // -1, as does an empty list.
    EXPECT_EQ(shell::ScrollExtent(sixty, 200), 350);
    EXPECT_EQ(shell::ScrollExtent(sixty, 350), -1);
    EXPECT_EQ(shell::ScrollExtent(sixty, 400), -1);
    EXPECT_EQ(shell::ScrollExtent({}, 10), -1);
}

// A name with a line break would become two lines of the list file: after a
// restart the check marks shift and a fragment becomes an entry of its own.
TEST(ListEditing, NamesWithLineBreaksAreRefused)
{
    // Three ways to add, times three kinds of line break, times three positions in the name: 27
    // attempts. Each must show this error last and leave the list holding only "kept".
    const QString refused = QStringLiteral(
        "error|Der Name enthält einen Zeilenumbruch und kann nicht hinzugefügt werden!|Fehler");
    struct Operation
    {
        const char* what;
        std::function<bool(FakeDialogs&, engine::CheckListModel&, const QString&)> add;
    };
    const Operation operations[] = {
        {"folder",
         [](FakeDialogs& d, engine::CheckListModel& l, const QString& name) {
             d.folders.push_back(QStringLiteral("/data/") + name);
             QString lastFolder;
             // The disc test always says no, so only the line break can cause the refusal.
             return shell::AddFolder(d, l, lastFolder, [](const QByteArray&) { return false; });
         }},
        {"picked file",
         [](FakeDialogs& d, engine::CheckListModel& l, const QString& name) {
             d.files.push_back(QStringLiteral("/data/") + name);
             QString lastDir;
             const bool added = shell::AddFilterFromFile(d, l, lastDir);
             EXPECT_EQ(lastDir, QString()) << "a refused file does not move the chooser";
             return added;
         }},
        {"typed extension",
         [](FakeDialogs& d, engine::CheckListModel& l, const QString& name) {
             return shell::AddExtension(d, l, name);
         }},
    };
    const QString breaks[] = {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n")};
    for (const Operation& op : operations) {
        for (const QString& lineBreak : breaks) {
            const QString names[] = {lineBreak + QStringLiteral("Documents"),
                                     QStringLiteral("Docu") + lineBreak + QStringLiteral("ments"),
                                     QStringLiteral("Documents") + lineBreak};
            for (const QString& name : names) {
                SCOPED_TRACE(std::string(op.what) + " " + name.toHtmlEscaped().toStdString());
                FakeDialogs dialogs;
                engine::CheckListModel list;
                list.Append(QStringLiteral("kept"), false);
                EXPECT_FALSE(op.add(dialogs, list, name));
                ASSERT_FALSE(dialogs.shown.isEmpty());
                EXPECT_EQ(dialogs.shown.last(), refused);
                EXPECT_EQ(Texts(list), QStringList{QStringLiteral("kept")});
            }
        }
    }
}

// The chooser hands names decoded from the file system's bytes; bytes that
// are not UTF-8 become U+FFFD, and such a text names another path or none.
TEST(ListEditing, NamesThatAreNotUtf8AreRefusedUnlessTheyAreStoredWithoutLoss)
{
    // Real folders and files are made from raw bytes. A name with a byte that is not UTF-8 is
    // refused, because its decoded text would name another path. A name that really contains
    // U+FFFD is taken, because it encodes back to the same bytes. For a picked file only the
    // file's own name is stored, so a valid name inside a folder whose name is not UTF-8 is
    // accepted.
    const QString refused = QStringLiteral(
        "error|Der Name enthält Zeichen, die nicht gespeichert werden können (kein gültiges "
        "UTF-8), und kann nicht hinzugefügt werden!|Fehler");
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray invalid = root + "/bad\xff";
    const QByteArray replacement = root + "/real\xef\xbf\xbd"; // U+FFFD in UTF-8
    ASSERT_EQ(mkdir(invalid.constData(), 0755), 0);
    ASSERT_EQ(mkdir(replacement.constData(), 0755), 0);
    // Made from their bytes: a name that is not UTF-8 cannot go through QFile.
    auto touch = [](const QByteArray& path) {
        // Opens with O_CREAT to create an empty file and closes it at once. Only bytes are used,
        // so nothing is decoded on the way.
        const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        close(fd);
    };
    touch(invalid + "/x.tmp");
    ASSERT_EQ(mkdir((root + "/plain").constData(), 0755), 0);
    touch(root + "/plain/bad\xff.tmp");
    touch(root + "/plain/real\xef\xbf\xbd.tmp");
    // Makes sure decoding really turns the bad byte into U+FFFD; otherwise the refused cases would
    // prove nothing.
    ASSERT_TRUE(QFile::decodeName(invalid).contains(QChar::ReplacementCharacter));

    struct Case
    {
        const char* what;
        bool folder; // else a picked file
        QByteArray path;
        bool added;
    };
    const Case cases[] = {
        {"folder with a byte that is not UTF-8", true, invalid, false},
        {"folder whose name holds U+FFFD", true, replacement, true},
        {"file with a byte that is not UTF-8", false, root + "/plain/bad\xff.tmp", false},
        {"file whose name holds U+FFFD", false, root + "/plain/real\xef\xbf\xbd.tmp", true},
        {"good name in a folder that is not UTF-8", false, invalid + "/x.tmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        engine::CheckListModel list;
        const QString chosen = QFile::decodeName(c.path);
        QString lastDir;
        bool added;
        if (c.folder) {
            dialogs.folders.push_back(chosen);
            QString lastFolder;
            added = shell::AddFolder(dialogs, list, lastFolder,
                                     [](const QByteArray&) { return false; });
        } else {
            dialogs.files.push_back(chosen);
            added = shell::AddFilterFromFile(dialogs, list, lastDir);
        }
        EXPECT_EQ(added, c.added);
        if (c.added) {
            ASSERT_EQ(list.Count(), 1);
            // Turning the stored text back into bytes must give the chosen folder path, or the
            // file's last path component.
            const QByteArray stored = QFile::encodeName(list.Text(0));
            EXPECT_TRUE(c.folder ? stored == c.path : c.path.endsWith("/" + stored))
                << "the entry names the chosen path's own bytes";
        } else {
            EXPECT_EQ(list.Count(), 0);
            // value() gives an empty string when nothing was shown, so the check fails instead of
            // crashing.
            EXPECT_EQ(dialogs.shown.value(dialogs.shown.size() - 1), refused);
        }
    }
}

TEST(CheckListViews, SpaceTogglesTheCurrentEntryAsAUserEdit)
{
    engine::CheckListModel list;
    list.Append(QStringLiteral("/a"), true);
    list.Append(QStringLiteral("/b"), false);
    shell::CheckListView view;
    view.setModel(&list);
    view.show();
    // Row 1, "/b", is unchecked before the key press.
    view.setCurrentIndex(list.index(1));
    std::vector<int> edited;
    QObject::connect(&list, &engine::CheckListModel::CheckStateEdited,
                     [&edited](int row) { edited.push_back(row); });

    // Space on the current row checks it and emits CheckStateEdited once, with its row.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&view, &press);
    EXPECT_TRUE(list.Checked(1));
    EXPECT_EQ(edited, std::vector<int>{1});

    // Changes made from code alter the check state without emitting CheckStateEdited.
    shell::MarkAll(list, false); // from code: no user edit
    EXPECT_EQ(edited, std::vector<int>{1});
}

TEST(CheckListViews, ToolTipsShowTheNameAsItIs)
{
    // The names hold an img tag, bold markup with an ampersand, a double blank and plain text.
    const QString names[] = {
        QStringLiteral("<img src=/etc/hostname>x.tmp"),
        QStringLiteral("/data/<b>bold</b> & more"),
        QStringLiteral("two  blanks"),
        QStringLiteral("*.tmp"),
    };
    engine::CheckListModel list;
    for (const QString& name : names) {
        list.SetEntries({{name, true}});
        // The tip must be rich text, so it is not left to Qt to guess. Shown as HTML, it must give
        // back each name character for character, blanks included, and must carry no img element.
        const QString tip = list.data(list.index(0), Qt::ToolTipRole).toString();
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << "never left for the tool tip to guess";
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toPlainText(), name);
        EXPECT_FALSE(shown.toHtml().contains(QStringLiteral("<img"))) << qPrintable(tip);
    }
}

} // namespace
