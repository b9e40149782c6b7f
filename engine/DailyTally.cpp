/*
 * Keeps per-day counts of removed files and bytes in a small text file: a header line, then one
 * tab-separated line per day with its day as yyyy-MM-dd, the file count and the byte count.
 * ReadTally parses such a file leniently, skipping lines it cannot read and summing repeated days.
 * AddToTally reads the file, adds one day's counts, trims it to MaxTallyDays and writes the whole
 * file back through WriteFileSafely. Sums saturate at the int64 range instead of wrapping, and a
 * name that is not a readable regular file is not overwritten.
 */
#include "engine/DailyTally.h"

#include "platform/RegularFile.h"
#include "platform/TextFile.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

namespace pgm::engine {
namespace {

constexpr char kHeader[] = "purgomat-daily-tally 1";
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

bool AllDigits(QByteArrayView text)
{
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.isEmpty();
}

// A count as we write it: decimal digits only, no sign, within int64.
bool ParseCount(QByteArrayView text, std::int64_t& value)
{
    // 19 digits is the length of int64's largest value, and any 19-digit number fits uint64, so
    // the loop cannot overflow; "9223372036854775808" passes the length test and is rejected
    // below.
    if (!AllDigits(text) || text.size() > 19)
        return false;
    std::uint64_t v = 0;
    for (const char c : text)
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > static_cast<std::uint64_t>(kMax))
        return false;
    value = static_cast<std::int64_t>(v);
    return true;
}

int Number(QByteArrayView digits)
{
    // Only called on at most four already checked digits, so int suffices.
    int n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// "yyyy-MM-dd" exactly; QDate's own parser accepts more than we write.
QDate ParseDay(QByteArrayView text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !AllDigits(text.sliced(0, 4)) ||
        !AllDigits(text.sliced(5, 2)) || !AllDigits(text.sliced(8, 2)))
        return QDate();
    const QDate day(Number(text.sliced(0, 4)), Number(text.sliced(5, 2)),
                    Number(text.sliced(8, 2)));
    // A well-formed field whose day number is past the month's end gives an invalid date, and
    // ParseTally skips that line.
    return day.isValid() ? day : QDate();
}

} // namespace

QString TallyPathIn(const QString& dataFolder)
{
    QString folder = dataFolder;
    // The separator is added only when missing, so a folder given with or without a trailing '/'
    // yields the same path.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("pgm-tally.txt");
}

std::int64_t SaturatedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kMax : std::numeric_limits<std::int64_t>::min();
    return sum;
}

DailyTally ParseTally(const QByteArray& bytes)
{
    DailyTally tally;
    // The header has no tab, so it is skipped like any line without exactly three fields; a CR
    // from CRLF endings is dropped first.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        const QDate day = ParseDay(fields[0]);
        DayCount count;
        if (!day.isValid() || !ParseCount(fields[1], count.files) ||
            !ParseCount(fields[2], count.bytes))
            continue;
        // operator[] creates a zero count for a new day, so a day listed twice is summed.
        DayCount& sum = tally[day];
        sum.files = SaturatedAdd(sum.files, count.files);
        sum.bytes = SaturatedAdd(sum.bytes, count.bytes);
    }
    return tally;
}

QByteArray FormatTally(const DailyTally& tally)
{
    QByteArray text = QByteArray(kHeader) + '\n';
    for (const auto& [day, count] : tally)
        text += day.toString(Qt::ISODate).toLatin1() + '\t' + QByteArray::number(count.files) +
                '\t' + QByteArray::number(count.bytes) + '\n';
    return text;
}

void TrimTally(DailyTally& tally, QDate today)
{
    std::vector<QDate> real;
    std::vector<QDate> ahead;
    for (const auto& entry : tally)
        (entry.first > today ? ahead : real).push_back(entry.first);
    // Both lists are in ascending order: real days go from the oldest,
    // days ahead from the farthest.
    std::size_t dropReal = real.size() > MaxTallyDays ? real.size() - MaxTallyDays : 0;
    for (std::size_t i = 0; i < dropReal; ++i)
        tally.erase(real[i]);
    const std::size_t room = MaxTallyDays - (real.size() - dropReal);
    for (std::size_t i = room; i < ahead.size(); ++i)
        tally.erase(ahead[i]);
}

namespace {

// The tally's days, or why the name holds nothing we read (`reason`).
TallyRead ReadTallyFile(const QString& path, QString& reason)
{
    TallyRead read;
    auto unusable = [&](const QString& why) {
        read.status = TallyRead::Status::Unusable;
        reason = why;
        return read;
    };
    // An empty path gives the read as made by default, with no days and no reason.
    if (path.isEmpty())
        return read;
    using platform::FileStatus;
    // A huge file still gives its first days.
    platform::RegularFileRead file =
        platform::ReadRegularFile(path, {.maxBytes = MaxTallyBytes, .takeHead = true});
    switch (file.status) {
    case FileStatus::Missing:
        return read;
    case FileStatus::Link:
        return unusable(platform::SymbolicLinkReason());
    case FileStatus::Folder:
        return unusable(platform::SystemReason(EISDIR));
    case FileStatus::NotRegular:
        return unusable(platform::NotAFileReason());
    case FileStatus::Failed:
        return unusable(platform::SystemReason(file.err));
    case FileStatus::TooLarge: // not with takeHead
    case FileStatus::Ok:
        break;
    }
    QByteArray& bytes = file.bytes;
    // Cut at the bound: the last line may go on beyond it.
    if (file.cut)
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    read.status = TallyRead::Status::Ok;
    read.days = ParseTally(bytes);
    return read;
}

} // namespace

TallyRead ReadTally(const QString& path)
{
    QString reason;
    TallyRead read = ReadTallyFile(path, reason);
    // Only an unusable file gets an error text; a missing one reads as no days.
    if (read.status == TallyRead::Status::Unusable)
        read.error = platform::CannotOpenText(path, reason);
    return read;
}

platform::Result AddToTally(const QString& path, QDate day, std::int64_t files, std::int64_t bytes)
{
    // Negative counts are clamped to 0, so they never lower a stored sum.
    files = std::max<std::int64_t>(files, 0);
    bytes = std::max<std::int64_t>(bytes, 0);
    // With nothing to add, the file is not read or written.
    if (files == 0 && bytes == 0)
        return platform::Result::Success();
    // What we cannot read we must not replace: it may be the user's.
    QString reason;
    TallyRead read = ReadTallyFile(path, reason);
    // A missing file reads as no days, so a new file is written; an unusable one fails and stays
    // as it is.
    if (read.status == TallyRead::Status::Unusable)
        return platform::Result::Failure(platform::CannotCreateText(path, reason));
    DayCount& count = read.days[day];
    count.files = SaturatedAdd(count.files, files);
    count.bytes = SaturatedAdd(count.bytes, bytes);
    // The added day is passed as today, so days after it count as ahead when trimming.
    TrimTally(read.days, day);
    return platform::WriteFileSafely(path, FormatTally(read.days));
}

} // namespace pgm::engine
