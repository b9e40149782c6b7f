/*
 * Reads and writes the program's settings: seven integer options in one INI section, and two check
 * lists. Each list is kept as a text file of entries plus a parallel file of "1"/"0" lines holding
 * the check marks. Reading falls back to defaults or returns no list when files are missing.
 * Writing goes key file first, then the list files, then the state files, and throws FileError at
 * the first failure. Each list file is written whole through the platform's safe-write helper with
 * CR LF line ends.
 */
#include "shell/SettingsStore.h"

#include "platform/IniFile.h"
#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace pgm::shell {
namespace {

const QString Section = QStringLiteral("Settings");

// Pairs list line i with state line i. For example, three entries with the state lines "1" and "x"
// give checked, unchecked, unchecked: only the exact text "1" counts, and missing lines leave
// false.
std::optional<std::vector<engine::CheckListModel::Entry>> ReadList(const QString& listFile,
                                                                   const QString& stateFile)
{
    // A missing list file means no stored list, which differs from an empty one; only a file that
    // exists but fails to read throws.
    if (!QFile::exists(listFile))
        return std::nullopt;
    const platform::ReadLinesResult list = platform::ReadTextLines(listFile);
    if (!list.ok)
        throw platform::FileError(list.error);
    std::vector<engine::CheckListModel::Entry> entries;
    entries.reserve(static_cast<std::size_t>(list.lines.size()));
    for (const QString& line : list.lines)
        entries.push_back({line, false});
    // A missing or unreadable state file leaves every entry unchecked.
    const platform::ReadLinesResult states = platform::ReadTextLines(stateFile);
    if (states.ok) {
        const std::size_t count =
            std::min(entries.size(), static_cast<std::size_t>(states.lines.size()));
        for (std::size_t i = 0; i < count; ++i)
            entries[i].checked = states.lines[static_cast<qsizetype>(i)] == QStringLiteral("1");
    }
    return entries;
}

// Every line, the last one included, ends with CR LF, so an empty list writes an empty file.
void WriteLines(const QString& fileName, const QStringList& lines)
{
    QByteArray data;
    for (const QString& line : lines)
        data += platform::EncodeText(line) + "\r\n";
    const platform::Result result = platform::WriteFileSafely(fileName, data);
    if (!result)
        throw platform::FileError(result.error);
}

QStringList Texts(const engine::CheckListModel& list)
{
    QStringList out;
    for (const auto& entry : list.Entries())
        out.append(entry.text);
    return out;
}

QStringList States(const engine::CheckListModel& list)
{
    QStringList out;
    for (const auto& entry : list.Entries())
        out.append(entry.checked ? QStringLiteral("1") : QStringLiteral("0"));
    return out;
}

} // namespace

QString DataFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Valdrion/Purgomat/");
}

StoredOptions SettingsStore::ReadOptions() const
{
    const platform::IniFile ini(SettingsFile());
    StoredOptions o;
    o.Zeitintervall = ini.ReadInteger(Section, QStringLiteral("Zeitintervall"), 15);
    o.Loeschmethode = ini.ReadInteger(Section, QStringLiteral("Loeschmethode"), 0);
    // The flags are stored as integers; any non-zero value reads as true.
    o.StartMinimized = ini.ReadInteger(Section, QStringLiteral("StartMinimized"), 0) != 0;
    o.Aktiviert = ini.ReadInteger(Section, QStringLiteral("Aktiviert"), 0) != 0;
    o.Logfile = ini.ReadInteger(Section, QStringLiteral("Logfile"), 1) != 0;
    o.ShowMessages = ini.ReadInteger(Section, QStringLiteral("ShowMessages"), 1) != 0;
    o.Autostart = ini.ReadInteger(Section, QStringLiteral("Autostart"), 0) != 0;
    return o;
}

std::optional<std::vector<engine::CheckListModel::Entry>> SettingsStore::ReadFolders() const
{
    return ReadList(FoldersFile(), FoldersStateFile());
}

std::optional<std::vector<engine::CheckListModel::Entry>> SettingsStore::ReadFilters() const
{
    return ReadList(FiltersFile(), FiltersStateFile());
}

void SettingsStore::Write(const OptionsToWrite& options, const engine::CheckListModel& folders,
                          const engine::CheckListModel& filters) const
{
    QDir().mkpath(dataFolder_); // a failure shows at the first file
    // The interval text is checked before any file is written, so a bad value leaves every
    // settings file as it was.
    const std::optional<int> interval = platform::ParseInteger(options.ZeitintervallText);
    if (!interval)
        throw platform::FileError(
            QStringLiteral("''%1'' ist kein gültiger Integer-Wert").arg(options.ZeitintervallText));
    auto flag = [](bool on) {
        return on ? QStringLiteral("1") : QStringLiteral("0");
    };
    const platform::Result result =
        platform::IniFile(SettingsFile())
            .WriteStrings(Section,
                          {
                              {QStringLiteral("Zeitintervall"), QString::number(*interval)},
                              {QStringLiteral("StartMinimized"), flag(options.StartMinimized)},
                              {QStringLiteral("ShowMessages"), flag(options.ShowMessages)},
                              {QStringLiteral("Autostart"), flag(options.Autostart)},
                              {QStringLiteral("Loeschmethode"), flag(options.Trashcan)},
                              {QStringLiteral("Aktiviert"), flag(options.Aktiviert)},
                              {QStringLiteral("Logfile"), flag(options.Logfile)},
                          });
    if (!result)
        throw platform::FileError(result.error);
    // The list files come before the state files. A failure in between leaves new lists beside old
    // check marks, which ReadList matches by position.
    WriteLines(FoldersFile(), Texts(folders));
    WriteLines(FiltersFile(), Texts(filters));
    WriteLines(FoldersStateFile(), States(folders));
    WriteLines(FiltersStateFile(), States(filters));
}

} // namespace pgm::shell
