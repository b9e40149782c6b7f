/*
 * Carries out the list-button operations declared in ListEditing.h. Each one takes a candidate
 * from the Dialogs chooser or from the extension text, runs it through its checks in a fixed
 * order, shows the first refusal through dialogs.Error and appends only when every check passes.
 * Duplicates are found with ASCII-only case folding built on MapAscii, so non-ASCII letters must
 * match exactly. Folders additionally go through the run's own watchability judgement before they
 * are listed.
 */
#include "shell/ListEditing.h"

#include "engine/CheckListModel.h"
#include "shell/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace pgm::shell {
namespace {

const QString ErrorCaption = QStringLiteral("Fehler");
const QString QuestionCaption = QStringLiteral("Bestätigung erforderlich");
const QString Duplicate = QStringLiteral("Eintrag bereits vorhanden!");

// Shifts each UTF-16 unit inside [from, to] by shift and leaves all other units as they are; for
// example, 'A' + ('a' - 'A') gives 'a'.
QString MapAscii(const QString& text, char16_t from, char16_t to, int shift)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= from && c.unicode() <= to)
            c = QChar(static_cast<char16_t>(c.unicode() + shift));
    return out;
}

const QString LineBreak =
    QStringLiteral("Der Name enthält einen Zeilenumbruch und kann nicht hinzugefügt werden!");
const QString NotUtf8 = QStringLiteral("Der Name enthält Zeichen, die nicht gespeichert werden "
                                       "können (kein gültiges UTF-8), und kann nicht hinzugefügt "
                                       "werden!");

// The list files hold one entry per line: a line break would split it.
bool HasLineBreak(const QString& text)
{
    // Either character counts, so a lone CR is refused as well as LF or CRLF.
    return text.contains(u'\r') || text.contains(u'\n');
}

// Case-insensitive for ASCII through SameEntry, so "/Data" is taken as a duplicate of "/data".
bool Contains(const engine::CheckListModel& list, const QString& text)
{
    for (const auto& entry : list.Entries())
        if (SameEntry(entry.text, text))
            return true;
    return false;
}

} // namespace

QString AsciiLower(const QString& text)
{
    return MapAscii(text, u'A', u'Z', 'a' - 'A');
}

QString AsciiUpper(const QString& text)
{
    return MapAscii(text, u'a', u'z', 'A' - 'a');
}

bool SameEntry(const QString& a, const QString& b)
{
    return AsciiUpper(a) == AsciiUpper(b);
}

// Only a text containing U+FFFD is tested on disk. lstat is used so that a link whose target is
// missing still counts as existing; a path that vanished meanwhile yields false.
bool NamesItsPath(const QString& path)
{
    // Bytes that are not UTF-8 were decoded as U+FFFD and encode back to
    // other bytes; a name that really holds U+FFFD encodes back to itself.
    if (!path.contains(QChar::ReplacementCharacter))
        return true;
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool AddFolder(Dialogs& dialogs, engine::CheckListModel& folders, QString& lastFolderDir,
               const engine::OpticalDiscTest& onOpticalDisc)
{
    // Not the working folder: the program may have been started from anywhere.
    const std::optional<QString> chosen =
        dialogs.ChooseFolder(QStringLiteral("Ordner auswählen"),
                             lastFolderDir.isEmpty() ? QDir::homePath() : lastFolderDir);
    if (!chosen)
        return false;
    lastFolderDir = *chosen;
    // lastFolderDir keeps the chooser's form of the path; the listed text and every check below
    // use the native-separator form.
    const QString path = QDir::toNativeSeparators(*chosen);
    if (HasLineBreak(path)) {
        dialogs.Error(LineBreak, ErrorCaption);
        return false;
    }
    if (!NamesItsPath(path)) {
        dialogs.Error(NotUtf8, ErrorCaption);
        return false;
    }
    if (Contains(folders, path)) {
        dialogs.Error(Duplicate, ErrorCaption);
        return false;
    }
    // The run's own judgement: what it would leave out is never added.
    const engine::FolderVerdict verdict =
        engine::JudgeWatchable(QFile::encodeName(path), false, onOpticalDisc);
    if (verdict == engine::FolderVerdict::SystemFolder) {
        dialogs.Error(QStringLiteral("Das Verzeichnis ") + path +
                          QStringLiteral(" ist das Wurzelverzeichnis des Systems oder enthält Ihr "
                                         "Benutzerverzeichnis. Es kann nicht hinzugefügt werden, "
                                         "weil ein Lauf dort Dateien des ganzen Systems oder "
                                         "aller Benutzer entfernen würde."),
                      ErrorCaption);
        return false;
    }
    if (verdict == engine::FolderVerdict::OpticalDisc) {
        dialogs.Error(QStringLiteral("Dieses Laufwerk ist eine CD-ROM/DVD-ROM. Da dort nicht "
                                     "gelöscht werden kann, kann es nicht hinzugefügt werden!"),
                      ErrorCaption);
        return false;
    }
    folders.Append(path);
    return true;
}

// Unlike AddFolder, lastFilterDir moves only when a file is actually added.
bool AddFilterFromFile(Dialogs& dialogs, engine::CheckListModel& filters, QString& lastFilterDir)
{
    const std::optional<QString> chosen =
        dialogs.ChooseFile(lastFilterDir.isEmpty() ? QDir::homePath() : lastFilterDir);
    if (!chosen)
        return false;
    const QFileInfo file(*chosen);
    const QString name = file.fileName();
    // An empty name, as for a path ending in a separator, is refused without a message.
    if (name.isEmpty())
        return false;
    if (HasLineBreak(name)) {
        dialogs.Error(LineBreak, ErrorCaption);
        return false;
    }
    // Only the name is listed: a folder above it that is not UTF-8 does not
    // matter here.
    if (name.contains(QChar::ReplacementCharacter) && !NamesItsPath(*chosen)) {
        dialogs.Error(NotUtf8, ErrorCaption);
        return false;
    }
    if (Contains(filters, name)) {
        dialogs.Error(Duplicate, ErrorCaption);
        return false;
    }
    lastFilterDir = file.absolutePath();
    filters.Append(name);
    return true;
}

bool AddExtension(Dialogs& dialogs, engine::CheckListModel& filters, const QString& editText)
{
    const QString trimmed = editText.trimmed();
    // The dot test uses the untrimmed text, so any dot anywhere is refused; text that is blank
    // after trimming is refused too.
    if (trimmed.isEmpty() || editText.contains(u'.')) {
        dialogs.Error(QStringLiteral("Achtung! Bitte geben Sie nur die Dateierweiterung ohne "
                                     "Sonderzeichen und Punkte ein!"),
                      ErrorCaption);
        return false;
    }
    if (HasLineBreak(editText)) {
        dialogs.Error(LineBreak, ErrorCaption);
        return false;
    }
    // Trimmed and lower-cased: "  Tmp " becomes "*.tmp", and an existing "*.TMP" then counts as a
    // duplicate because both sides are compared lower-cased.
    const QString candidate = AsciiLower(QStringLiteral("*.") + trimmed).trimmed();
    for (const auto& entry : filters.Entries()) {
        if (candidate == AsciiLower(entry.text)) {
            dialogs.Error(Duplicate, ErrorCaption);
            return false;
        }
    }
    // Compared in upper case, so "dll" matches "*.DLL". "*" is allowed because it contains no dot,
    // and it becomes "*.*", which is on this list. Answering No leaves the list unchanged and
    // returns false.
    static const QStringList risky = {QStringLiteral("*.EXE"), QStringLiteral("*.COM"),
                                      QStringLiteral("*.DLL"), QStringLiteral("*.SYS"),
                                      QStringLiteral("*.INF"), QStringLiteral("*.*"),
                                      QStringLiteral("*.DAT"), QStringLiteral("*.INI")};
    if (risky.contains(AsciiUpper(QStringLiteral("*.") + trimmed)) &&
        !dialogs.Question(QStringLiteral("Achtung! Den Dateityp \".") + editText +
                              QStringLiteral("\" zu entfernen, kann potentiell gefährlich sein. "
                                             "Möchten Sie ihn trotzdem hinzufügen?"),
                          QuestionCaption))
        return false;
    filters.Append(candidate);
    return true;
}

bool DeleteSelected(Dialogs& dialogs, engine::CheckListModel& list, int selected, bool folderList)
{
    // An empty list is reported before the selection is checked, so -1 on an empty list gives
    // "Keine Einträge vorhanden!".
    if (list.Count() == 0) {
        dialogs.Error(QStringLiteral("Keine Einträge vorhanden!"), ErrorCaption);
        return false;
    }
    if (selected < 0 || selected >= list.Count()) {
        dialogs.Error(QStringLiteral("Kein Eintrag ausgewählt!"), ErrorCaption);
        return false;
    }
    const QString text = folderList
                             ? QStringLiteral("Möchten Sie wirklich das Verzeichnis ") +
                                   list.Text(selected) + QStringLiteral(" nicht mehr überwachen?")
                             : QStringLiteral("Möchten Sie wirklich den Dateityp/Filter ") +
                                   list.Text(selected) + QStringLiteral(" nicht mehr überwachen?");
    if (dialogs.Question(text, QuestionCaption))
        list.Delete(selected);
    return true;
}

// Marks every entry one by one and returns nothing; the caller decides whether to save.
void MarkAll(engine::CheckListModel& list, bool checked)
{
    for (int i = 0; i < list.Count(); ++i)
        list.SetChecked(i, checked);
}

// A client width of 400 with a longest entry of 100 characters gives 5 * 100 + 50 = 550, which is
// returned. With 60 characters the width is 350, which does not exceed 400, so the result is -1. A
// width exactly equal to the client width also gives -1.
int ScrollExtent(const QStringList& texts, int clientWidth)
{
    int width = clientWidth;
    for (const QString& text : texts)
        width = std::max(width, 5 * static_cast<int>(text.size()) + 50);
    return clientWidth < width ? width : -1;
}

} // namespace pgm::shell
