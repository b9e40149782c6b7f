/*
 * Keeps the version floor as a two-line text file: reading turns any bad file into empty fields,
 * raising reads the current record, keeps the newer of each pair and rewrites only on a change,
 * and the check tests an offered version against both fields.
 */
#include "update/VersionFloor.h"

#include "platform/RegularFile.h"
#include "platform/TextFile.h"
#include "update/Versions.h"

namespace pgm::update {

namespace {

constexpr qint64 MaxFloorBytes = 4096;
const QString InstalledKey = QStringLiteral("Installed=");
const QString AcceptedKey = QStringLiteral("Accepted=");

// An empty candidate keeps the stored text; otherwise the candidate wins only when strictly newer,
// e.g. stored "1.2" and candidate "1.10" give "1.10", since part 10 beats 2.
QString Newer(const QString& stored, const QString& candidate)
{
    if (candidate.isEmpty())
        return stored;
    if (stored.isEmpty() || CompareVersions(candidate, stored) == 1)
        return candidate;
    return stored;
}

} // namespace

VersionFloor ReadVersionFloor(const QString& file)
{
    VersionFloor floor;
    if (file.isEmpty())
        return floor;
    // Anything but a small regular file of ours reads as no floor yet.
    const platform::RegularFileRead read =
        platform::ReadRegularFile(file, {.maxBytes = MaxFloorBytes});
    if (!read.Ok())
        return floor;
    // A key seen on several lines keeps the value from its last line.
    for (const QString& line : platform::SplitLines(platform::DecodeText(read.bytes))) {
        const QString text = line.trimmed();
        if (text.startsWith(InstalledKey))
            floor.Installed = CleanVersionText(text.mid(InstalledKey.size()));
        else if (text.startsWith(AcceptedKey))
            floor.Accepted = CleanVersionText(text.mid(AcceptedKey.size()));
    }
    return floor;
}

bool RaiseVersionFloor(const QString& file, const QString& installed, const QString& accepted)
{
    if (file.isEmpty())
        return false;
    const VersionFloor old = ReadVersionFloor(file);
    VersionFloor raised{Newer(old.Installed, CleanVersionText(installed)),
                        Newer(old.Accepted, CleanVersionText(accepted))};
    if (raised.Installed == old.Installed && raised.Accepted == old.Accepted)
        return true;
    // One line each, so a version that carries a line break cannot add a key.
    for (QString* value : {&raised.Installed, &raised.Accepted})
        for (QChar& c : *value)
            if (c.unicode() < 0x20)
                c = u'?';
    // Control characters are now "?", e.g. an Installed value "1.0\nAccepted=9" is written as
    // "1.0?Accepted=9" on the Installed line.
    const QString text = InstalledKey + raised.Installed + QStringLiteral("\r\n") + AcceptedKey +
                         raised.Accepted + QStringLiteral("\r\n");
    return bool(platform::WriteFileSafely(file, platform::EncodeText(text)));
}

bool AboveVersionFloor(const VersionFloor& floor, const QString& offered)
{
    // Installed must be passed strictly while Accepted need only be reached: with Installed "1.2"
    // and Accepted "1.3", "1.3" passes, while "1.2.1" fails as older than 1.3.
    if (!floor.Installed.isEmpty() && CompareVersions(offered, floor.Installed) != 1)
        return false;
    return floor.Accepted.isEmpty() || CompareVersions(offered, floor.Accepted) >= 0;
}

} // namespace pgm::update
