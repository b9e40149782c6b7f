/*
 * Builds every message the command-line cleaner prints, in English or German, and picks that
 * language from the locale variables. Each Texts object fixes its language once at construction,
 * and every method hands the two wordings to Pick, which returns the chosen one. Most methods
 * return a label that ends in ": ", and the caller appends the path. Counts and amounts fill
 * %1..%3 templates through QString::arg, and Counted pairs each number with a singular or plural
 * noun.
 */
#include "clean/Texts.h"

#include <cstdlib>

namespace pgm::clean {

// The first variable that is set and not empty decides, and any later one is ignored. With LC_ALL
// unset, LC_MESSAGES="C" and LANG="de_DE.UTF-8", the value "C" decides, so the result is English.
Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang)
{
    // The list order is the precedence order. A null pointer (unset) and an empty string are both
    // skipped.
    for (const char* value : {lcAll, lcMessages, lang})
        if (value && *value)
            return QByteArray(value).startsWith("de") ? Language::German : Language::English;
    // Reached only when all three values are null or empty.
    return Language::English;
}

// Reads the process environment on every call, so a changed variable counts the next time it is
// called.
Language LanguageFromEnvironment()
{
    return LanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// Both wordings are UTF-8 literals and are decoded as such, so the German umlauts come out right.
// The language flag was fixed in the constructor.
QString Texts::Pick(const char* english, const char* german) const
{
    return QString::fromUtf8(german_ ? german : english);
}

// Returns the whole help text, which ends in a line break of its own. Both languages must be
// changed together when an option, an exit status or a rule changes.
QString Texts::Usage() const
{
    // The doubled backslash in $'a\\nb' makes the help show the characters backslash and n, not a
    // real line break.
    return Pick("Usage: purgomat-clean [OPTION]...\n"
                "Runs one cleaning run of Purgomat over the checked folders and filters of\n"
                "the account's settings, with the stored removal method and logging choice.\n"
                "\n"
                "  -n, --dry-run        remove nothing; print each path a run would remove,\n"
                "                       with its size, and the total\n"
                "  --delete             delete directly, whatever the settings say\n"
                "  --trash              move into the trash, whatever the settings say\n"
                "  --data-folder DIR    read the settings from DIR instead of the account's\n"
                "  --folder DIR         clean DIR instead of the stored folders (repeatable;\n"
                "                       a relative DIR is taken from the working folder)\n"
                "  --filter MASK        use MASK instead of the stored filters (repeatable)\n"
                "  --allow-system-folder  also clean the root of the file system or a folder\n"
                "                       that holds the home folder (refused otherwise)\n"
                "  --older-than AGE     remove only what is at least AGE old (90s, 30m, 12h,\n"
                "                       7d, 2w), instead of the stored minimum age\n"
                "  --larger-than SIZE   remove only files of at least SIZE (512K, 10M, 1G;\n"
                "                       powers of 1024), instead of the stored minimum size\n"
                "  --exclude PATTERN|/FOLDER  never remove names that PATTERN matches (* and ?,\n"
                "                       any case), nor anything below FOLDER; added to the\n"
                "                       stored exceptions (repeatable)\n"
                "  -q, --quiet          print only failures and the summary\n"
                "  -0, --null           end each output line with a NUL byte instead of a line\n"
                "                       break, for xargs -0\n"
                "  --undo               put the files of the last run into the trash back\n"
                "                       where they were (with --dry-run: say what would be)\n"
                "  -h, --help           show this help and exit\n"
                "  -V, --version        show the version and exit\n"
                "\n"
                "On a terminal, a path holding control characters is shown quoted, as $'a\\nb';\n"
                "into a file or a pipe, paths are written as the file system's bytes.\n"
                "\n"
                "The age of an entry is the time since the newest of its modification, status\n"
                "change and birth time, so a file just downloaded, copied or moved in is young.\n"
                "\n"
                "Exit status: 0 all removed (or nothing to do), 1 some removals failed,\n"
                "2 bad usage, settings that cannot be read or an unsafe data folder, 3 another\n"
                "run of this account is in progress, 129/130/143 ended by\n"
                "SIGHUP/SIGINT/SIGTERM.\n"
                "With --undo: 0 everything recorded was restored (or nothing was recorded),\n"
                "1 some files could not be restored, 2 bad usage or a record that cannot be\n"
                "used, 3 a run of this account is in progress.\n",
                "Aufruf: purgomat-clean [OPTION]...\n"
                "Führt einen Reinigungslauf von Purgomat über die markierten Ordner und Filter\n"
                "der Einstellungen des Kontos aus, mit der gespeicherten Löschmethode und\n"
                "Protokollwahl.\n"
                "\n"
                "  -n, --dry-run        nichts entfernen; jeden Pfad, den ein Lauf entfernen\n"
                "                       würde, mit seiner Größe ausgeben, dazu die Summe\n"
                "  --delete             direkt löschen, gleich was gespeichert ist\n"
                "  --trash              in den Papierkorb verschieben, gleich was gespeichert ist\n"
                "  --data-folder DIR    Einstellungen aus DIR statt aus denen des Kontos lesen\n"
                "  --folder DIR         DIR statt der gespeicherten Ordner reinigen (mehrfach;\n"
                "                       ein relatives DIR gilt ab dem Arbeitsordner)\n"
                "  --filter MASKE       MASKE statt der gespeicherten Filter (mehrfach)\n"
                "  --allow-system-folder  auch das Wurzelverzeichnis oder einen Ordner reinigen,\n"
                "                       der das Benutzerverzeichnis enthält (sonst abgelehnt)\n"
                "  --older-than ALTER   nur entfernen, was mindestens ALTER alt ist (90s, 30m,\n"
                "                       12h, 7d, 2w), statt des gespeicherten Mindestalters\n"
                "  --larger-than GRÖSSE nur Dateien ab GRÖSSE entfernen (512K, 10M, 1G;\n"
                "                       Potenzen von 1024), statt der gespeicherten Mindestgröße\n"
                "  --exclude MUSTER|/ORDNER  nie Namen entfernen, auf die MUSTER passt (* und ?,\n"
                "                       Groß/klein gleich), noch etwas unter ORDNER; zu den\n"
                "                       gespeicherten Ausnahmen hinzu (mehrfach)\n"
                "  -q, --quiet          nur Fehlschläge und die Zusammenfassung ausgeben\n"
                "  -0, --null           jede Ausgabezeile mit einem NUL-Byte statt eines\n"
                "                       Zeilenumbruchs beenden, für xargs -0\n"
                "  --undo               die Dateien des letzten Laufs in den Papierkorb dorthin\n"
                "                       zurücklegen, wo sie waren (mit --dry-run: nur sagen)\n"
                "  -h, --help           diese Hilfe zeigen und beenden\n"
                "  -V, --version        die Version zeigen und beenden\n"
                "\n"
                "Im Terminal wird ein Pfad mit Steuerzeichen in Anführung gezeigt, als $'a\\nb';\n"
                "in eine Datei oder Pipe gehen Pfade als die Bytes des Dateisystems.\n"
                "\n"
                "Das Alter ist die Zeit seit der jüngsten von Änderung, Statusänderung und\n"
                "Entstehung, also ist eine eben geladene, kopierte oder verschobene Datei jung.\n"
                "\n"
                "Rückgabewert: 0 alles entfernt (oder nichts zu tun), 1 einiges konnte nicht\n"
                "entfernt werden, 2 falscher Aufruf, unlesbare Einstellungen oder ein\n"
                "unsicherer Datenordner, 3 ein anderer Lauf dieses Kontos ist im Gange,\n"
                "129/130/143 durch SIGHUP/SIGINT/SIGTERM beendet.\n"
                "Mit --undo: 0 alles Aufgezeichnete wiederhergestellt (oder nichts\n"
                "aufgezeichnet), 1 einiges konnte nicht wiederhergestellt werden, 2 falscher\n"
                "Aufruf oder eine unbrauchbare Aufzeichnung, 3 ein Lauf dieses Kontos ist im\n"
                "Gange.\n");
}

// Not translated. It adds its own line break, as Usage does, while the one-line messages have
// none.
QString Texts::Version(const QString& version) const
{
    return QStringLiteral("purgomat-clean ") + version + u'\n';
}

QString Texts::TryHelp() const
{
    // Has no trailing ": " because no subject follows it.
    return Pick("Try 'purgomat-clean --help' for more information.",
                "Mehr Informationen mit 'purgomat-clean --help'.");
}

// Prefixes the subject (the option or argument concerned) with a label that names the problem.
// BothMethods does not use the subject.
QString Texts::ArgumentProblem(ParsedArguments::Problem problem, const QString& subject) const
{
    switch (problem) {
    // Breaks out to the empty string below, because having no problem gives no message.
    case ParsedArguments::Problem::None:
        break;
    case ParsedArguments::Problem::UnknownOption:
        return Pick("unknown option: ", "unbekannte Option: ") + subject;
    case ParsedArguments::Problem::MissingValue:
        return Pick("option needs a value: ", "Option braucht einen Wert: ") + subject;
    case ParsedArguments::Problem::UnexpectedValue:
        return Pick("option takes no value: ", "Option nimmt keinen Wert: ") + subject;
    case ParsedArguments::Problem::StrayArgument:
        return Pick("unexpected argument: ", "unerwartetes Argument: ") + subject;
    case ParsedArguments::Problem::BothMethods:
        return Pick("--delete and --trash exclude each other",
                    "--delete und --trash schließen sich aus");
    case ParsedArguments::Problem::UndoWith:
        return Pick("--undo cannot be combined with ", "--undo geht nicht zusammen mit ") + subject;
    }
    // Also reached for a problem value outside the listed enumerators.
    return QString();
}

// This label and the ones after it end in ": ", and the caller appends the folder path.
QString Texts::FolderMissing() const
{
    return Pick("folder does not exist: ", "Ordner existiert nicht: ");
}
QString Texts::FolderIsLink() const
{
    return Pick("folder is a symbolic link: ", "Ordner ist eine symbolische Verknüpfung: ");
}
QString Texts::FolderNotFolder() const
{
    return Pick("not a folder: ", "kein Ordner: ");
}
QString Texts::FolderUnreadable() const
{
    return Pick("folder cannot be read: ", "Ordner kann nicht gelesen werden: ");
}
QString Texts::FolderNotEncodable() const
{
    return Pick("folder name is not valid in the system's encoding: ",
                "Ordnername ist in der Kodierung des Systems ungültig: ");
}
// This is the wording for a folder that is refused. SystemFolderLeftOut below is the wording for
// one that is skipped.
QString Texts::FolderIsSystem() const
{
    return Pick("refusing the root of the file system or a folder that holds the home folder "
                "(--allow-system-folder allows it): ",
                "das Wurzelverzeichnis oder ein Ordner, der das Benutzerverzeichnis enthält, "
                "wird abgelehnt (--allow-system-folder erlaubt es): ");
}
QString Texts::SystemFolderLeftOut() const
{
    return Pick("left out, the root of the file system or a folder that holds the home folder "
                "(--allow-system-folder allows it): ",
                "ausgelassen, das Wurzelverzeichnis oder ein Ordner, der das "
                "Benutzerverzeichnis enthält (--allow-system-folder erlaubt es): ");
}
// Has no colon because an empty mask leaves nothing to show after it.
QString Texts::FilterEmpty() const
{
    return Pick("empty filter mask", "leere Filtermaske");
}
QString Texts::FilterSlash() const
{
    return Pick("a filter mask matches names, it cannot hold a '/': ",
                "eine Filtermaske passt auf Namen, sie darf kein '/' enthalten: ");
}
// The unit list depends only on the option name. Exactly "--older-than" gets time units, and any
// other name gets size units. The three-argument arg fills the placeholders in number order,
// wherever they stand in the text. Example: ("--larger-than", MissingUnit, "10") gives
// "--larger-than needs a unit (K, M, G, T): 10". Templates without %3 simply leave the units
// unused.
QString Texts::BadAmount(const QString& option, engine::AmountProblem problem,
                         const QString& value) const
{
    const QString units = option == QStringLiteral("--older-than") ? QStringLiteral("s, m, h, d, w")
                                                                   : QStringLiteral("K, M, G, T");
    QString text;
    switch (problem) {
    case engine::AmountProblem::None:
        // None returns an empty string before any template is chosen.
        return QString();
    case engine::AmountProblem::Empty:
        // Empty has no value to show, so only the option name is filled in.
        return Pick("%1 is empty", "%1 ist leer").arg(option);
    case engine::AmountProblem::Negative:
        text = Pick("%1 cannot be negative: %2", "%1 darf nicht negativ sein: %2");
        break;
    case engine::AmountProblem::NotANumber:
        text = Pick("%1 takes a whole number and a unit (%3): %2",
                    "%1 nimmt eine ganze Zahl und eine Einheit (%3): %2");
        break;
    case engine::AmountProblem::MissingUnit:
        text = Pick("%1 needs a unit (%3): %2", "%1 braucht eine Einheit (%3): %2");
        break;
    case engine::AmountProblem::UnknownUnit:
        text = Pick("%1 has an unknown unit, one of %3 is needed: %2",
                    "%1 hat eine unbekannte Einheit, nötig ist eine von %3: %2");
        break;
    case engine::AmountProblem::TooLarge:
        text = Pick("%1 is too large: %2", "%1 ist zu groß: %2");
        break;
    }
    return text.arg(option, value, units);
}
// Reports a bad exception entry. Empty has nothing to show, while LineBreak and RelativeFolder
// append the escaped entry.
QString Texts::BadException(engine::Conditions::ExceptionProblem problem,
                            const QString& entry) const
{
    // Line breaks are shown as the two characters \n or \r, so the message stays on one line. The
    // entry "a\nb" is shown as a\nb.
    QString shown = entry;
    shown.replace(u'\n', QStringLiteral("\\n"));
    shown.replace(u'\r', QStringLiteral("\\r"));
    switch (problem) {
    case engine::Conditions::ExceptionProblem::None:
        break;
    case engine::Conditions::ExceptionProblem::Empty:
        return Pick("an exception is empty", "eine Ausnahme ist leer");
    case engine::Conditions::ExceptionProblem::LineBreak:
        return Pick("an exception cannot hold a line break: ",
                    "eine Ausnahme darf keinen Zeilenumbruch enthalten: ") +
               shown;
    case engine::Conditions::ExceptionProblem::RelativeFolder:
        return Pick("an exception is a folder from the root (/...) or a name pattern "
                    "without '/': ",
                    "eine Ausnahme ist ein Ordner ab der Wurzel (/...) oder ein Namensmuster "
                    "ohne '/': ") +
               shown;
    }
    // Also reached when the problem is None, or a value outside the listed cases.
    return QString();
}
QString Texts::StoredExceptionUnusable() const
{
    return Pick("stored exception list: ", "gespeicherte Ausnahmeliste: ");
}
QString Texts::DataFolderMissing() const
{
    return Pick("data folder does not exist: ", "Datenordner existiert nicht: ");
}
// Starts with a space because it is appended to another message, not printed alone.
QString Texts::NoSettingsHint() const
{
    return Pick(" (without settings, give --folder and --filter)",
                " (ohne Einstellungen --folder und --filter angeben)");
}
QString Texts::DataFolderNotFolder() const
{
    return Pick("data folder is not a folder: ", "Datenordner ist kein Ordner: ");
}
QString Texts::NoCheckedFolder() const
{
    return Pick("no checked folder to clean", "kein markierter Ordner zu reinigen");
}
QString Texts::NoCheckedFilter() const
{
    return Pick("no checked filter", "kein markierter Filter");
}
QString Texts::SettingsUnreadable() const
{
    return Pick("settings cannot be read: ", "Einstellungen können nicht gelesen werden: ");
}
QString Texts::LockBusy() const
{
    return Pick("another cleaning run of this account is in progress",
                "ein anderer Reinigungslauf dieses Kontos läuft gerade");
}
QString Texts::LockFailed() const
{
    return Pick("cannot take the run lock: ", "Laufsperre kann nicht genommen werden: ");
}
QString Texts::RunEnded() const
{
    return Pick("the run ended early: ", "der Lauf endete vorzeitig: ");
}

// `direct` picks "deleted" over "moved to trash" and has to match the removal method actually
// used.
QString Texts::Removed(bool direct) const
{
    if (direct)
        return Pick("deleted: ", "gelöscht: ");
    return Pick("moved to trash: ", "in den Papierkorb verschoben: ");
}
QString Texts::Failed() const
{
    return Pick("failed: ", "Fehler: ");
}
QString Texts::SkippedFolder() const
{
    return Pick("skipped, folder does not exist: ", "übersprungen, Ordner existiert nicht: ");
}

// Label for an entry that was not removed because it changed during the run. The caller appends
// the path.
QString Texts::Kept() const
{
    return Pick("kept, changed during the run: ", "behalten, während des Laufs geändert: ");
}

// The number is written as plain digits with no grouping, so 1234 gives "1234 files". Only the
// noun varies with the count.
QString Texts::Counted(std::int64_t count, const char* englishOne, const char* englishMany,
                       const char* germanOne, const char* germanMany) const
{
    // Both languages take the singular for exactly one, the plural for
    // every other count, none included.
    const QString noun = count == 1 ? Pick(englishOne, germanOne) : Pick(englishMany, germanMany);
    return QString::number(count) + u' ' + noun;
}

QString Texts::Files(std::int64_t count) const
{
    return Counted(count, "file", "files", "Datei", "Dateien");
}

QString Texts::Bytes(std::int64_t count) const
{
    return Counted(count, "byte", "bytes", "Byte", "Bytes");
}

// German uses "Ordner" for both singular and plural, so the same word is passed twice. Example:
// (3, 1, 0) gives "3 folders walked, 1 file removed, 0 bytes".
QString Texts::Progress(std::int64_t folders, std::int64_t files, std::int64_t bytes) const
{
    return Pick("%1 walked, %2 removed, %3", "%1 durchsucht, %2 entfernt, %3")
        .arg(Counted(folders, "folder", "folders", "Ordner", "Ordner"), Files(files), Bytes(bytes));
}

// The failure count is a bare number without a noun. Example: direct, 2 files, 1 byte, 0 failures,
// 1 kept gives "2 files with together 1 byte deleted, 0 failed, 1 kept".
QString Texts::Summary(bool direct, std::int64_t files, std::int64_t bytes, std::int64_t failures,
                       std::int64_t kept) const
{
    const QString text =
        direct ? Pick("%1 with together %2 deleted, %3 failed",
                      "%1 mit zusammen %2 gelöscht, %3 fehlgeschlagen")
               : Pick("%1 with together %2 moved to the trash, %3 failed",
                      "%1 mit zusammen %2 in den Papierkorb verschoben, %3 fehlgeschlagen");
    const QString summary = text.arg(Files(files), Bytes(bytes), QString::number(failures));
    // With no kept entries the summary ends after the failure count, so the common case stays
    // short.
    if (kept == 0)
        return summary;
    return summary + Pick(", %1 kept", ", %1 behalten").arg(kept);
}

// The German template is chosen by the file count before the arg call, because the verb is part of
// the template text.
QString Texts::DryRunSummary(bool direct, std::int64_t files, std::int64_t bytes) const
{
    // The German verb agrees with the number of files.
    const bool one = files == 1;
    const QString text =
        direct ? Pick("dry run: %1 with together %2 would be deleted",
                      one ? "Probelauf: %1 mit zusammen %2 würde gelöscht"
                          : "Probelauf: %1 mit zusammen %2 würden gelöscht")
               : Pick("dry run: %1 with together %2 would be moved to the trash",
                      one ? "Probelauf: %1 mit zusammen %2 würde in den Papierkorb verschoben"
                          : "Probelauf: %1 mit zusammen %2 würden in den Papierkorb verschoben");
    return text.arg(Files(files), Bytes(bytes));
}

// A prefix that callers put before the summary when a signal ended the run.
QString Texts::Interrupted() const
{
    return Pick("interrupted: ", "abgebrochen: ");
}

QString Texts::NothingToUndo() const
{
    return Pick("nothing to undo: no run into the trash is recorded",
                "nichts rückgängig zu machen: kein Lauf in den Papierkorb ist aufgezeichnet");
}
QString Texts::RecordUnusable() const
{
    return Pick("the record of the last run into the trash cannot be used, nothing was "
                "restored: ",
                "die Aufzeichnung des letzten Laufs in den Papierkorb ist unbrauchbar, nichts "
                "wurde wiederhergestellt: ");
}
QString Texts::RecordNotUpdated() const
{
    return Pick("the record could not be updated: ",
                "die Aufzeichnung konnte nicht angepasst werden: ");
}
QString Texts::RecordCutOff() const
{
    return Pick("the recorded run was cut off; restoring what it recorded",
                "der aufgezeichnete Lauf wurde unterbrochen; was er aufzeichnete, wird "
                "wiederhergestellt");
}
// `dryRun` switches to conditional wording ("would restore"). The caller appends the path.
QString Texts::Restored(bool dryRun) const
{
    if (dryRun)
        return Pick("would restore: ", "würde wiederhergestellt: ");
    return Pick("restored: ", "wiederhergestellt: ");
}
// Used for every entry that was not restored. In a dry run this says it could not be restored.
QString Texts::NotRestored(bool dryRun) const
{
    if (dryRun)
        return Pick("could not restore: ", "könnte nicht wiederhergestellt werden: ");
    return Pick("not restored: ", "nicht wiederhergestellt: ");
}
// The dry-run form is built from two templates because the German verb of the failure part agrees
// with the failure count, not the file count. Example: dry run with 1 file, 5 bytes and 2 failures
// gives "dry run: 1 file with together 5 bytes would be restored from the trash, 2 could not be".
QString Texts::UndoSummary(bool dryRun, std::int64_t files, std::int64_t bytes,
                           std::int64_t failures) const
{
    if (dryRun) {
        // Each German verb agrees with its own count.
        const QString restored =
            Pick("dry run: %1 with together %2 would be restored from the trash",
                 files == 1 ? "Probelauf: %1 mit zusammen %2 würde aus dem Papierkorb "
                              "wiederhergestellt"
                            : "Probelauf: %1 mit zusammen %2 würden aus dem Papierkorb "
                              "wiederhergestellt");
        const QString failed = Pick(", %1 could not be", failures == 1 ? ", %1 könnte es nicht"
                                                                       : ", %1 könnten es nicht");
        return restored.arg(Files(files), Bytes(bytes)) + failed.arg(failures);
    }
    // The real-undo form has no verb that agrees with a count in either language, so one template
    // with three arguments serves all counts.
    return Pick("%1 with together %2 restored from the trash, %3 not restored",
                "%1 mit zusammen %2 aus dem Papierkorb wiederhergestellt, %3 nicht "
                "wiederhergestellt")
        .arg(Files(files), Bytes(bytes), QString::number(failures));
}

} // namespace pgm::clean
