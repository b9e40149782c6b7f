#!/usr/bin/env python3
"""Writes OnlineUpdate.translation, the stored translation data of the update
form, from the readable tables below.

The stored form: Windows-1252 text, CR LF line ends, a section name on a line
of its own, then one line per entry: the key, the delimiter (code 1), and for
each of the five languages its value followed by the delimiter. CR and LF
inside a value are stored as 0x19 and 0x1A.

Run it after editing a table and commit both files:
    python3 l10n/data/make_translation_data.py
"""

import re
import sys
from pathlib import Path

LANGUAGES = ("GERMAN", "ENGLISH", "SPAIN", "ITALIAN", "FRANCE")
OWNER = "TOnlineUpdate"
DELIM = "\x01"
# Replaced by the update location of the build when the program loads the data.
URL_PATH_TOKEN = "@UPDATE_URL_PATH@"

SECTIONS = (
    "stCaptions", "stHints", "stDisplayLabels", "stFonts", "stMultiLines",
    "stDlgsCaptions", "stStrings", "stOtherStrings", "stLocales",
    "stCollections", "stCharSets", "stListView_TreeView_Items",
)

# The 35 message texts of the update component as kept on the form, by index.
MSG_STRS = (
    "Net Update",
    "Checking for updates...",
    "Downloading files...",
    "Update completed!",
    "Current file:",
    "Destination: %s",
    "Source: %s",
    "File: %s",
    "Retrieving file information... please wait.",
    "Elapsed: %d.%.2d min, remaining: %d.%.2d min  (%.2n of %.2n Kb)",
    "Downloading file %d of %d",
    "Installing file %d of %d",
    "The update downloaded successfully. Press OK to restart application.",
    "The application, %s, is open. Close the application and press OK to continue.",
    "Application is still open. Do you want Net Update to close the application.",
    "&Yes",
    "&No",
    "&OK",
    "&Cancel",
    "&Next >",
    "&Later",
    "&Finish",
    "Warning",
    "Error",
    "Information",
    "A newer version of this software was released.",
    "Do you want to update your version with the latest one?",
    "A newer version of this software was not found.",
    "Update cancelled. File not found: %s",
    "Update cancelled. File lost: %s",
    "Are you sure you want to exit?",
    "Host is unreachable. Please check your Internet connection.",
    "The update is not complete. Are you sure you want to cancel?",
    "Error: 404 - File not found or inaccessible: ",
    "Connection with remote server lost. Restore connection and try again.",
)

# String table: id number -> (German, English, Spanish, Italian, French).
# Texts are exact, trailing blanks included; "" is an empty value.
STRINGS = {
    0: ("", "", "", "", ""),
    1: ("CheckUpdate", "Check Update",
        "Buscar actualizaciones", "Controlla aggiornamenti", "Rechercher une mise à jour"),
    2: ("Version ", "Version ",
        "Versión ", "Versione ", "Version "),
    3: ("Online Update", "Online Update",
        "Actualización en línea", "Aggiornamento online", "Mise à jour en ligne"),
    4: ("Suche nach Updates...", "Checking for updates...",
        "Buscando actualizaciones...", "Ricerca di aggiornamenti...",
        "Recherche de mises à jour..."),
    5: ("Lade Dateien herunter...", "Downloading files...",
        "Descargando archivos...", "Download dei file in corso...",
        "Téléchargement des fichiers..."),
    6: ("Update fertig!", "Update completed!",
        "¡Actualización terminada!", "Aggiornamento completato!", "Mise à jour terminée !"),
    7: ("Aktuelle Version: ", "Update Version: ",
        "Versión actual: ", "Versione attuale: ", "Version actuelle : "),
    8: ("Ziel: %s", "Destination: %s",
        "Destino: %s", "Destinazione: %s", "Destination : %s"),
    9: ("Quelle: %s", "Source: %s",
        "Origen: %s", "Origine: %s", "Source : %s"),
    10: ("Datei: %s", "File: %s",
         "Archivo: %s", "File: %s", "Fichier : %s"),
    11: ("Empfange Dateiinformationen... Bitte warten.",
         "Retrieving file information... please wait.",
         "Obteniendo la información del archivo... Espere, por favor.",
         "Lettura delle informazioni sul file... Attendere prego.",
         "Récupération des informations du fichier... Veuillez patienter."),
    12: ("Verstrichen: %d.%.2d min, verbleibend: %d.%.2d min  (%.2n von %.2n Kb)",
         "Elapsed: %d.%.2d min, Remaining: %d.%.2d min  (%.2n of %.2n Kb)",
         "Transcurrido: %d.%.2d min, restante: %d.%.2d min  (%.2n de %.2n Kb)",
         "Trascorso: %d.%.2d min, rimanente: %d.%.2d min  (%.2n di %.2n Kb)",
         "Écoulé : %d.%.2d min, restant : %d.%.2d min  (%.2n sur %.2n Ko)"),
    13: ("Lade Datei %d von %d herunter", "Downloading file %d of %d",
         "Descargando el archivo %d de %d", "Download del file %d di %d",
         "Téléchargement du fichier %d sur %d"),
    14: ("Installiere Datei %d von %d", "Installing file %d of %d",
         "Instalando el archivo %d de %d", "Installazione del file %d di %d",
         "Installation du fichier %d sur %d"),
    15: ("Das Update wurde erfolgreich heruntergeladen. Drücken Sie OK, um das Setup zu starten.",
         "The update downloaded successfully. Press OK to restart application.",
         "La actualización se ha descargado correctamente. Pulse OK para iniciar la instalación.",
         "L'aggiornamento è stato scaricato correttamente. Premere OK per avviare "
         "l'installazione.",
         "La mise à jour a été téléchargée. Cliquez sur OK pour lancer l'installation."),
    16: ("Das Programm %s ist noch geöffnet. Bitte schließen Sie das Programm und drücken "
         "Sie OK.",
         "The application, %s, is open. Close the application and press OK to continue.",
         "El programa %s sigue abierto. Ciérrelo y pulse OK.",
         "Il programma %s è ancora aperto. Chiudere il programma e premere OK.",
         "Le programme %s est encore ouvert. Fermez-le et cliquez sur OK."),
    17: ("Das Programm ist noch geöffnet. Wollen Sie das Programm schließen?",
         "Application is still open. Do you want Net Update to close the application?",
         "El programa sigue abierto. ¿Desea cerrarlo?",
         "Il programma è ancora aperto. Chiudere il programma?",
         "Le programme est encore ouvert. Voulez-vous le fermer ?"),
    18: ("&Ja", "Yes", "&Sí", "&Sì", "&Oui"),
    19: ("&Nein", "No", "&No", "&No", "&Non"),
    20: ("&OK", "", "", "", ""),
    21: ("&Abbrechen", "Cancel", "&Cancelar", "&Annulla", "&Annuler"),
    22: ("&Weiter >", "Next >", "&Siguiente >", "&Avanti >", "&Suivant >"),
    23: ("&Später", "Later", "&Más tarde", "&Più tardi", "&Plus tard"),
    24: ("&Fertig stellen", "Finish", "&Finalizar", "&Fine", "&Terminer"),
    25: ("Warnung", "Warning", "Advertencia", "Avviso", "Avertissement"),
    26: ("Fehler", "Error", "Error", "Errore", "Erreur"),
    27: ("Information", "Information", "Información", "Informazione", "Information"),
    28: ("Eine neue Version dieses Programmes ist verfügbar.",
         "A newer version of this software was released.",
         "Hay una nueva versión de este programa disponible.",
         "È disponibile una nuova versione di questo programma.",
         "Une nouvelle version de ce programme est disponible."),
    29: ("Möchten Sie Ihr Programm auf die aktuelle Version updaten?",
         "Do you want to update your version with the latest one?",
         "¿Desea actualizar su programa a la versión más reciente?",
         "Aggiornare il programma all'ultima versione?",
         "Voulez-vous mettre votre programme à jour vers la dernière version ?"),
    30: ("Es ist keine neuere Version dieses Programmes verfügbar!",
         "No newer version of this software is available.",
         "¡No hay ninguna versión más reciente de este programa!",
         "Non è disponibile alcuna versione più recente di questo programma!",
         "Aucune version plus récente de ce programme n'est disponible !"),
    31: ("Update abgebrochen. Folgende Datei wurde nicht gefunden: %s",
         "Update cancelled. File not found: %s",
         "Actualización cancelada. No se ha encontrado el archivo: %s",
         "Aggiornamento annullato. File non trovato: %s",
         "Mise à jour annulée. Fichier introuvable : %s"),
    32: ("Update abgebrochen. Datei korrupt: %s",
         "Update cancelled. File corrupt: %s",
         "Actualización cancelada. Archivo dañado: %s",
         "Aggiornamento annullato. File danneggiato: %s",
         "Mise à jour annulée. Fichier corrompu : %s"),
    33: ("Sind Sie sicher, dass Sie das Programm schließen möchten?",
         "Are you sure you want to exit?",
         "¿Seguro que desea cerrar el programa?",
         "Chiudere davvero il programma?",
         "Voulez-vous vraiment quitter le programme ?"),
    34: ("Zielserver ist nicht erreichbar. Bitte überprüfen Sie Ihre Internet-Einstellungen.",
         "Host is unreachable. Please check your Internet connection.",
         "No se puede acceder al servidor. Compruebe su configuración de Internet.",
         "Server non raggiungibile. Controllare le impostazioni di Internet.",
         "Le serveur est injoignable. Vérifiez vos paramètres Internet."),
    35: ("Das Update ist noch nicht abgeschlossen. Möchten Sie wirklich abbrechen?",
         "The update is not complete. Are you sure you want to cancel?",
         "La actualización aún no ha terminado. ¿Desea cancelarla de verdad?",
         "L'aggiornamento non è ancora terminato. Annullare davvero?",
         "La mise à jour n'est pas terminée. Voulez-vous vraiment l'annuler ?"),
    36: ("Fehler 404 - auf folgende Datei kann nicht zugegriffen werden:",
         "Error 404: - File not found or inaccessible: ",
         "Error 404: no se puede acceder al siguiente archivo:",
         "Errore 404 - impossibile accedere al seguente file:",
         "Erreur 404 - impossible d'accéder au fichier suivant :"),
    37: ("Verbindung zum Server wurde unterbrochen. Bitte stellen Sie diese wieder her und "
         "versuchen Sie es erneut.",
         "Connection with remote server lost. Restore connection and try again.",
         "Se ha perdido la conexión con el servidor. Restablézcala e inténtelo de nuevo.",
         "Connessione al server interrotta. Ripristinare la connessione e riprovare.",
         "La connexion au serveur a été interrompue. Rétablissez-la et réessayez."),
}

FONT = "Microsoft Sans Serif"

# Other properties: key -> language 1's value (the other languages are empty).
OTHER_STRINGS = (
    ("NetUpdater1.CheckTime", "02:00:00"),
    ("NetUpdater1.LaunchParams", ""),
    ("NetUpdater1.ProxyBypass", "127.0.0.1,"),
    ("NetUpdater1.ProxyPassword", ""),
    ("NetUpdater1.ProxyServer", ""),
    ("NetUpdater1.ProxyUsername", ""),
    ("NetUpdater1.Password", ""),
    ("NetUpdater1.URLFile", "update_01.inf"),
    ("NetUpdater1.URLPath", URL_PATH_TOKEN),
    ("NetUpdater1.UserName", ""),
    ("NetUpdater1.VersionDate", "2008-08-25 13:59:04"),
    ("NetUpdater1.VersionNumber", "1.00.00"),
    ("TOnlineUpdate.HelpFile", ""),
)

PLACEHOLDER = re.compile(r"%[-0-9.]*[a-zA-Z]")


def comma_text(items):
    """Comma text as string lists are stored: an item holding anything but
    letters and digits is quoted, a quote inside doubled."""
    def one(item):
        if item and all(c.isalnum() for c in item):
            return item
        return '"' + item.replace('"', '""') + '"'
    return ",".join(one(item) for item in items)


def line(key, values):
    values = list(values) + [""] * (len(LANGUAGES) - len(values))
    for value in values:
        if DELIM in value:
            sys.exit(f"{key}: a value holds the delimiter")
    stored = [v.replace("\r", "\x19").replace("\n", "\x1a") for v in values]
    return key + DELIM + "".join(v + DELIM for v in stored)


def check_strings():
    if sorted(STRINGS) != list(range(38)):
        sys.exit("the string table needs IDS_0 to IDS_37")
    for number, texts in STRINGS.items():
        if len(texts) != len(LANGUAGES):
            sys.exit(f"IDS_{number}: {len(texts)} texts")
        german = PLACEHOLDER.findall(texts[0])
        for language, text in enumerate(texts[2:], start=3):
            if PLACEHOLDER.findall(text) != german:
                sys.exit(f"IDS_{number}, language {language}: placeholders differ from German")


def build():
    check_strings()
    if len(MSG_STRS) != 35:
        sys.exit("MsgStrs needs 35 texts")
    owner_empty = line(OWNER, [])
    content = {
        "stCaptions": [owner_empty],
        "stHints": [owner_empty],
        "stFonts": [line(OWNER, [FONT, FONT])],
        "stMultiLines": [line("NetUpdater1.MsgStrs", [comma_text(MSG_STRS)])],
        # Stored in key order: IDS_0, IDS_1, IDS_10 ... IDS_19, IDS_2, IDS_20 ...
        "stStrings": [line(f"IDS_{n}", STRINGS[n]) for n in sorted(STRINGS, key=str)],
        "stOtherStrings": [line(key, [value]) for key, value in OTHER_STRINGS],
        "stCharSets": [line(OWNER, ["ANSI_CHARSET"] * len(LANGUAGES))],
    }
    lines = []
    for section in SECTIONS:
        lines.append(section)
        lines.extend(content.get(section, []))
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def main():
    target = Path(__file__).with_name("OnlineUpdate.translation")
    target.write_bytes(build())
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
