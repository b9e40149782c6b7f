/*
 * Loads and saves the program's settings in the data folder: options as keys in one INI section,
 * and three lists, each stored as a text file of entries plus a parallel state file with one "1"
 * or "0" check mark per line. When a file exists but cannot be read, the read functions record
 * what the user was shown in the `held*` members. `Write` then leaves that file untouched unless
 * the user changed its contents, so a read failure never turns into overwriting the file with
 * defaults. `Write` first checks the interval text and the data folder, then saves each part
 * independently and throws the first failure only at the end.
 */
#include "settings/SettingsStore.h"

#include "platform/DataFolder.h"
#include "platform/IniFile.h"
#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace pgm::settings {
namespace {

const QString Section = QStringLiteral("Settings");

// Stored form of a check mark. When reading, only the exact text "1" counts as checked.
QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Converts read options into the shape `Write` receives, so that `heldOptions_` can be compared
// with what the user later saves. Any nonzero `Loeschmethode` becomes `Trashcan`, and it is
// written back as `Flag`, so a stored 2 would return as 1.
OptionsToWrite AsShown(const StoredOptions& o)
{
    OptionsToWrite w;
    w.ZeitintervallText = QString::number(o.Zeitintervall);
    w.StartMinimized = o.StartMinimized;
    w.ShowMessages = o.ShowMessages;
    w.Autostart = o.Autostart;
    w.Trashcan = o.Loeschmethode != 0;
    w.Aktiviert = o.Aktiviert;
    w.Logfile = o.Logfile;
    w.MinAgeMinutes = o.MinAgeMinutes;
    w.MinSizeKB = o.MinSizeKB;
    w.UpdateCheckAtStart = o.UpdateCheckAtStart;
    return w;
}

// The interval is compared by its parsed value, so "15" and "015" count as the same and do not by
// themselves cause a rewrite.
bool SameOptions(const OptionsToWrite& a, const OptionsToWrite& b)
{
    return platform::ParseInteger(a.ZeitintervallText) ==
               platform::ParseInteger(b.ZeitintervallText) &&
           a.StartMinimized == b.StartMinimized && a.ShowMessages == b.ShowMessages &&
           a.Autostart == b.Autostart && a.Trashcan == b.Trashcan && a.Aktiviert == b.Aktiviert &&
           a.Logfile == b.Logfile && a.MinAgeMinutes == b.MinAgeMinutes &&
           a.MinSizeKB == b.MinSizeKB && a.UpdateCheckAtStart == b.UpdateCheckAtStart;
}

bool HasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// Every line, including the last, ends with CR LF, and the whole file goes to `WriteFileSafely` in
// one piece; an empty list produces an empty file.
platform::Result WriteLines(const QString& fileName, const QStringList& lines)
{
    QByteArray data;
    for (const QString& line : lines)
        data += platform::EncodeText(line) + "\r\n";
    return platform::WriteFileSafely(fileName, data);
}

// A list and its state file, the list first. An entry holding a line break
// would be read back as two entries and shift every check mark after it, so
// such a list is refused whole.
platform::Result WriteList(const QString& listFile, const QString& stateFile,
                           const engine::CheckListModel& list)
{
    QStringList texts;
    QStringList states;
    for (const auto& entry : list.Entries()) {
        if (HasLineBreak(entry.text))
            return platform::Result::Failure(
                platform::CannotCreateText(listFile, platform::LineBreakReason()));
        texts.append(entry.text);
        states.append(Flag(entry.checked));
    }
    // If the list file fails, the state file is not touched. If only the state file fails, the new
    // list stays on disk beside the old check marks.
    const platform::Result written = WriteLines(listFile, texts);
    if (!written)
        return written;
    return WriteLines(stateFile, states);
}

} // namespace

QString DataFolderPath()
{
    // The fixed subfolder is appended with a trailing slash, so callers can concatenate file names
    // directly.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Valdrion/Purgomat/");
}

StoredOptions SettingsStore::ReadOptions(QString* error)
{
    StoredOptions o;
    const platform::IniLoadResult load =
        platform::IniFile(SettingsFile(), platform::MaxSmallFileBytes).Load();
    // An unreadable settings file yields the default-constructed options, and `heldOptions_`
    // records them as shown. `Write` will then not replace the file unless the user changes
    // something.
    if (!load.ok) {
        heldOptions_ = AsShown(o);
        if (error)
            *error = load.error;
        return o;
    }
    heldOptions_.reset();
    const platform::IniContent& ini = load.content;
    // Missing keys take these defaults: an interval of 15; log file, messages and the start-up
    // update check on; everything else 0 or off.
    o.Zeitintervall = ini.ReadInteger(Section, QStringLiteral("Zeitintervall"), 15);
    o.Loeschmethode = ini.ReadInteger(Section, QStringLiteral("Loeschmethode"), 0);
    o.StartMinimized = ini.ReadInteger(Section, QStringLiteral("StartMinimized"), 0) != 0;
    o.Aktiviert = ini.ReadInteger(Section, QStringLiteral("Aktiviert"), 0) != 0;
    o.Logfile = ini.ReadInteger(Section, QStringLiteral("Logfile"), 1) != 0;
    o.ShowMessages = ini.ReadInteger(Section, QStringLiteral("ShowMessages"), 1) != 0;
    o.Autostart = ini.ReadInteger(Section, QStringLiteral("Autostart"), 0) != 0;
    o.MinAgeMinutes = ini.ReadInteger(Section, QStringLiteral("MinAgeMinutes"), 0);
    o.MinSizeKB = ini.ReadInteger(Section, QStringLiteral("MinSizeKB"), 0);
    o.UpdateCheckAtStart = ini.ReadInteger(Section, QStringLiteral("UpdateCheckAtStart"), 1) != 0;
    return o;
}

std::optional<SettingsStore::Entries> SettingsStore::ReadList(const QString& listFile,
                                                              const QString& stateFile,
                                                              std::optional<Entries>& held,
                                                              QString* error)
{
    // Cleared first, so a successful read lets the next `Write` save this list normally.
    held.reset();
    const platform::ReadLinesResult list =
        platform::ReadTextLines(listFile, platform::MaxListFileBytes);
    // A missing list gives no value at all rather than an empty list, and nothing is held, so the
    // caller can tell the two apart and `Write` will create the file.
    if (list.missing)
        return std::nullopt;
    Entries entries;
    if (!list.ok) {
        // An unreadable list is shown as empty, and that empty list is held, so `Write` keeps the
        // file unless the user adds entries.
        held = entries;
        if (error)
            *error = list.error;
        return entries;
    }
    entries.reserve(static_cast<std::size_t>(list.lines.size()));
    for (const QString& line : list.lines)
        entries.push_back({line, false});
    const platform::ReadLinesResult states =
        platform::ReadTextLines(stateFile, platform::MaxListFileBytes);
    if (!states.ok) {
        // A missing state file leaves every entry unchecked; one that exists
        // but cannot be read does too, and is kept for the user.
        if (!states.missing) {
            held = entries;
            if (error)
                *error = states.error;
        }
        return entries;
    }
    // Surplus state lines are ignored, and entries without a state line stay unchecked. For
    // example, 3 entries with states "1","0" give checked, unchecked, unchecked.
    const std::size_t count =
        std::min(entries.size(), static_cast<std::size_t>(states.lines.size()));
    for (std::size_t i = 0; i < count; ++i)
        entries[i].checked = states.lines[static_cast<qsizetype>(i)] == QStringLiteral("1");
    return entries;
}

std::optional<SettingsStore::Entries> SettingsStore::ReadFolders(QString* error)
{
    return ReadList(FoldersFile(), FoldersStateFile(), heldFolders_, error);
}

std::optional<SettingsStore::Entries> SettingsStore::ReadFilters(QString* error)
{
    return ReadList(FiltersFile(), FiltersStateFile(), heldFilters_, error);
}

std::optional<SettingsStore::Entries> SettingsStore::ReadExceptions(QString* error)
{
    return ReadList(ExceptionsFile(), ExceptionsStateFile(), heldExceptions_, error);
}

void SettingsStore::Write(const OptionsToWrite& options, const engine::CheckListModel& folders,
                          const engine::CheckListModel& filters,
                          const engine::CheckListModel* exceptions)
{
    // Validated before anything else, so a bad interval throws before any file or folder is
    // touched.
    const std::optional<int> interval = platform::ParseInteger(options.ZeitintervallText);
    if (!interval)
        throw platform::FileError(
            QStringLiteral("'%1' ist kein gültiger Integer-Wert").arg(options.ZeitintervallText));
    // A data folder that another account could have written to is not used:
    // its files may not be ours. One that cannot be made shows at the first
    // file, with that file's name.
    const platform::DataFolderStatus folder = platform::PrepareDataFolder(dataFolder_);
    // Nothing is written when the folder is unsafe. A folder that merely failed to be created is
    // not refused here; its failure shows up in the first file write.
    if (folder.Unsafe())
        throw platform::FileError(platform::DataFolderText(dataFolder_, folder));

    // One broken file does not keep the others from being saved.
    QString firstError;
    // Keeps only the first failure message but lets every later write still run; returns whether
    // this write succeeded.
    auto note = [&firstError](const platform::Result& result) {
        if (!result && firstError.isEmpty())
            firstError = result.error;
        return result.ok;
    };

    // Writes when the last read succeeded (nothing held) or when the user changed an option since
    // an unreadable file was shown.
    if (!heldOptions_ || !SameOptions(*heldOptions_, options)) {
        const platform::Result result =
            platform::IniFile(SettingsFile(), platform::MaxSmallFileBytes)
                .WriteStrings(
                    Section,
                    {
                        {QStringLiteral("Zeitintervall"), QString::number(*interval)},
                        {QStringLiteral("StartMinimized"), Flag(options.StartMinimized)},
                        {QStringLiteral("ShowMessages"), Flag(options.ShowMessages)},
                        {QStringLiteral("Autostart"), Flag(options.Autostart)},
                        {QStringLiteral("Loeschmethode"), Flag(options.Trashcan)},
                        {QStringLiteral("Aktiviert"), Flag(options.Aktiviert)},
                        {QStringLiteral("Logfile"), Flag(options.Logfile)},
                        {QStringLiteral("MinAgeMinutes"), QString::number(options.MinAgeMinutes)},
                        {QStringLiteral("MinSizeKB"), QString::number(options.MinSizeKB)},
                        {QStringLiteral("UpdateCheckAtStart"), Flag(options.UpdateCheckAtStart)},
                    });
        // If nothing was held, a failed write leaves `heldOptions_` empty, so the next `Write`
        // tries again and reports again.
        if (note(result))
            heldOptions_.reset();
        else if (heldOptions_)
            heldOptions_ = options; // still unreadable: said once for this change
    }

    auto writeList = [&](const QString& listFile, const QString& stateFile,
                         const engine::CheckListModel& list, std::optional<Entries>& held) {
        // An unreadable list whose shown entries are unchanged is left alone on disk.
        if (held && list.Entries() == *held)
            return;
        if (note(WriteList(listFile, stateFile, list)))
            held.reset();
    };
    writeList(FoldersFile(), FoldersStateFile(), folders, heldFolders_);
    writeList(FiltersFile(), FiltersStateFile(), filters, heldFilters_);
    // An empty exceptions list with no file creates no file. A symbolic link is checked separately
    // because `QFile::exists` follows it and reports false for a dangling one.
    if (exceptions && (exceptions->Count() > 0 || QFile::exists(ExceptionsFile()) ||
                       QFileInfo(ExceptionsFile()).isSymLink()))
        writeList(ExceptionsFile(), ExceptionsStateFile(), *exceptions, heldExceptions_);

    // Thrown only after every part has been attempted; the message is the first failure met.
    if (!firstError.isEmpty())
        throw platform::FileError(firstError);
}

} // namespace pgm::settings
