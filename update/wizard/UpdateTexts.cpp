/*
 * Turns each UpdateProblem into a German sentence for the update window. Problems of one phase
 * share a leading clause (information not accepted, download impossible, install impossible), and
 * some end with the Details pointer to nu.log. Arguments are read by position through three
 * helpers that give text, a date or a number in German formatting, so a caller passes the kinds
 * listed beside each enumerator.
 */
#include "update/wizard/UpdateTexts.h"

#include <QDateTime>
#include <QLocale>

namespace pgm::update {

namespace {

// Each prefix ends in ": " so that the reason sentence follows on directly.
const QString NotAccepted =
    QStringLiteral("Die Update-Information des Servers wurde nicht angenommen: ");
const QString NotDownloaded = QStringLiteral("Das Update kann nicht heruntergeladen werden: ");
const QString NotInstalled = QStringLiteral("Das Update kann nicht installiert werden: ");
// Starts with a space because it is appended after a sentence's full stop.
const QString Details = QStringLiteral(" Einzelheiten stehen in der Datei nu.log.");

QString Text(const QVariantList& args, int index)
{
    // QVariantList::value gives an empty QVariant for an index out of range, so a missing argument
    // becomes an empty string instead of failing.
    return args.value(index).toString();
}

// A German sentence takes a German date, whatever the locale.
QString Date(const QVariantList& args, int index)
{
    // toLocalTime shows the end of validity in the user's time zone; a missing argument gives an
    // invalid QDateTime.
    return QLocale(QLocale::German, QLocale::Germany)
        .toString(args.value(index).toDateTime().toLocalTime(), QLocale::ShortFormat);
}

QString Number(const QVariantList& args, int index)
{
    // toLongLong takes both the qint64 byte bound and the int counts; German grouping shows
    // 1048576 as "1.048.576".
    return QLocale(QLocale::German, QLocale::Germany).toString(args.value(index).toLongLong());
}

} // namespace

QString UpdateProblemText(UpdateProblem problem, const QVariantList& args)
{
    // Each enumerator returns from its own case, so none falls through to the next.
    switch (problem) {
    case UpdateProblem::NoKeyInBuild:
        return QStringLiteral("Dieses Programm wurde ohne Schlüssel für Updates erstellt und nimmt "
                              "deshalb kein Update an.");
    case UpdateProblem::InformationNotSigned:
        return NotAccepted +
               QStringLiteral("Sie ist nicht oder mit einem anderen Schlüssel signiert.");
    case UpdateProblem::InformationNotOfItsRelease:
        return NotAccepted + QStringLiteral("Sie gehört nicht zu der Veröffentlichung, die ihre "
                                            "Signatur nennt.");
    case UpdateProblem::InformationExpired:
        return NotAccepted + QStringLiteral("Sie war nur bis %1 gültig.").arg(Date(args, 0));
    case UpdateProblem::InformationTooLarge:
        return NotAccepted + QStringLiteral("Sie ist größer als %1 Bytes.").arg(Number(args, 0));
    case UpdateProblem::ReleaseRefusesFile:
        // A file name that contains "%2" stays literal, because arg substitutes only the
        // template's single marker and does not rescan the inserted text.
        return NotAccepted +
               QStringLiteral("Sie nennt eine Datei, die dieses Programm nicht installiert: %1")
                   .arg(Text(args, 0));
    case UpdateProblem::ReleaseWithoutVersionFile:
        return NotAccepted + QStringLiteral("Sie nennt keine Versionsdatei ver.ini.");
    case UpdateProblem::TooSlow:
        return QStringLiteral("Der Server hat zu langsam geantwortet. Das Update wurde "
                              "abgebrochen.");
    case UpdateProblem::RefusedRedirect:
        return QStringLiteral("Der Server hat auf eine Adresse umgeleitet, die dieses Programm "
                              "nicht aufruft. Das Update wurde abgebrochen.");
    // The request count goes through Number, so 1000 reads "1.000".
    case UpdateProblem::TooManyRequests:
        return QStringLiteral("Der Server hat nach %1 Anfragen keine Datei geliefert. Das Update "
                              "wurde abgebrochen.")
            .arg(Number(args, 0));
    case UpdateProblem::TempFolderTaken:
        return NotDownloaded +
               QStringLiteral("Der Ordner %1 gehört einem anderen Benutzer.").arg(Text(args, 0));
    case UpdateProblem::NoTempFolder:
        return NotDownloaded +
               QStringLiteral("Es gibt keinen Ordner, in den nur Sie schreiben können.");
    // Takes no argument, even though the sentence speaks of a newer version.
    case UpdateProblem::InstalledBySystem:
        return QStringLiteral("Eine neuere Version ist verfügbar. Dieses Programm wurde vom System "
                              "installiert und muss auch dort aktualisiert werden.");
    case UpdateProblem::ReleaseExpiredBeforeInstall:
        return NotInstalled +
               QStringLiteral("Die Veröffentlichung war nur bis %1 gültig.").arg(Date(args, 0));
    case UpdateProblem::InstallInProgress:
        return NotInstalled +
               QStringLiteral("Eine frühere Installation ist noch nicht abgeschlossen.");
    case UpdateProblem::UpdaterNotStarted:
        // Only six cases end with Details: this one, UpdaterRefused, RecoveryFailed,
        // JournalRefused, InstallFailed and InstallFailedNotRestored.
        return NotInstalled +
               QStringLiteral("Das Installationsprogramm lässt sich nicht starten.") + Details;
    case UpdateProblem::UpdaterNoAnswer:
        return NotInstalled + QStringLiteral("Das Installationsprogramm hat sich nicht innerhalb "
                                             "von %1 Sekunden gemeldet.")
                                  .arg(Number(args, 0));
    // The offered version is inserted as passed; if it is absent, "Version " is followed by
    // nothing.
    case UpdateProblem::UpdaterRefused:
        return NotInstalled +
               QStringLiteral("Das Installationsprogramm hat die Installation von Version %1 "
                              "abgelehnt; die bisherige Version ist unverändert.")
                   .arg(Text(args, 0)) +
               Details;
    case UpdateProblem::RecoveredFinished:
        return QStringLiteral("Ein unterbrochenes Update auf Version %1 wurde zu Ende installiert.")
            .arg(Text(args, 0));
    case UpdateProblem::RecoveredRestored:
        return QStringLiteral("Das Update auf Version %1 wurde unterbrochen; die bisherige Version "
                              "wurde wiederhergestellt.")
            .arg(Text(args, 0));
    // The version argument, which may be empty, is not used here: the sentence names no version.
    case UpdateProblem::RecoveryFailed:
        return QStringLiteral(
                   "Ein unterbrochenes Update konnte weder abgeschlossen noch rückgängig "
                   "gemacht werden. Bitte installieren Sie das Programm neu.") +
               Details;
    case UpdateProblem::JournalRefused:
        return QStringLiteral("Die Aufzeichnung einer Installation im Programmordner wurde nicht "
                              "befolgt, weil sie nicht von Ihnen stammt oder ungültig ist.") +
               Details;
    case UpdateProblem::InstallFailed:
        return QStringLiteral("Das Update auf Version %1 wurde nicht installiert; die bisherige "
                              "Version ist unverändert.")
                   .arg(Text(args, 0)) +
               Details;
    // Unlike InstallFailed, this case asks for a reinstall, as RecoveryFailed does.
    case UpdateProblem::InstallFailedNotRestored:
        return QStringLiteral("Das Update auf Version %1 wurde nicht installiert, und die "
                              "bisherige Version konnte nicht vollständig wiederhergestellt "
                              "werden. Bitte installieren Sie das Programm neu.")
                   .arg(Text(args, 0)) +
               Details;
    }
    // Reached only for a value that is no enumerator, e.g. a cast from an out-of-range int; the
    // window then shows an empty text.
    return QString();
}

} // namespace pgm::update
