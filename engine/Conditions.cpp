/*
 * Turns stat or statx results into the facts a removal judges, parses typed durations and sizes,
 * and holds the age, size and exception rules an entry must pass. MeasureAt looks up one plain
 * name in an open folder without following a link, and prefers statx for its birth time. Judge
 * then tests the name against the exception patterns before JudgeFacts applies size and then age
 * against a clock reading from NowNs. MakeConditions builds a Conditions from stored options and
 * stops at the first checked exception that CheckException rejects; ExceptionProblemText words
 * that rejection. Times are int64 nanoseconds, clamped so that far-off stamps keep their order.
 */
#include "engine/Conditions.h"

#include "platform/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace pgm::engine {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Times far from now (a year 3000 stamp, a negative one) stay in order
// instead of wrapping.
std::int64_t ToNs(std::int64_t seconds, std::int64_t nanoseconds)
{
    // kMax / 1e9 - 1 is 9223372035 seconds, which leaves room for up to a second of nanoseconds;
    // 9223372036 seconds and beyond give kMax.
    if (seconds > kMax / kNsPerSecond - 1)
        return kMax;
    if (seconds < kMin / kNsPerSecond + 1)
        return kMin;
    return seconds * kNsPerSecond + nanoseconds;
}

bool IsPlainName(const QByteArray& name)
{
    // Rejects a slash, "." and "..", which would take the lookup out of folderFd, and an embedded
    // NUL, which would cut the name short.
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." &&
           name != "..";
}

EntryFacts FromMode(unsigned mode, std::int64_t size)
{
    EntryFacts facts;
    facts.isDir = S_ISDIR(mode);
    facts.isLink = S_ISLNK(mode);
    // Read-only means no write bit for owner, group or others (0222); a link's own mode says
    // nothing of that, so a link never counts as read-only.
    facts.readOnly = !facts.isLink && (mode & 0222) == 0;
    // With a minimum size set, folders and links therefore always judge Small.
    facts.size = facts.isDir || facts.isLink ? 0 : size;
    return facts;
}

bool HasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// Digits, then the rest of the text; nothing when there are no digits.
Amount ParseAmount(const QString& text, const char* units, const std::int64_t* factors)
{
    Amount amount;
    if (text.isEmpty()) {
        amount.problem = AmountProblem::Empty;
        return amount;
    }
    // A minus sign before a digit is Negative, while "-" or "-m" reach NotANumber because no digit
    // starts them.
    if (text.startsWith(u'-') && text.size() > 1 && text[1].isDigit()) {
        amount.problem = AmountProblem::Negative;
        return amount;
    }
    qsizetype i = 0;
    std::int64_t number = 0;
    bool tooLarge = false;
    // Only ASCII digits form the number. On overflow the scan goes on, so the rest is still
    // checked as a unit, and tooLarge is reported only once the unit is known to be good.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tests number * 10 + digit <= kMax without computing the product.
        if (number > (kMax - digit) / 10)
            tooLarge = true;
        else
            number = number * 10 + digit;
    }
    const QString unit = text.mid(i);
    // No leading digit, a decimal point or comma ("1.5h"), or any further digit, non-ASCII ones
    // included, makes the text NotANumber.
    if (i == 0 || unit.contains(u'.') || unit.contains(u',') ||
        std::any_of(unit.begin(), unit.end(), [](QChar c) { return c.isDigit(); })) {
        amount.problem = AmountProblem::NotANumber;
        return amount;
    }
    if (unit.isEmpty()) {
        amount.problem = AmountProblem::MissingUnit;
        return amount;
    }
    std::int64_t factor = 0;
    // The unit must be one character, matched case-insensitively; "10 m" or "min" leaves factor 0
    // and gives UnknownUnit.
    if (unit.size() == 1)
        for (int u = 0; units[u]; ++u)
            if (unit[0].toLower() == QLatin1Char(units[u]))
                factor = factors[u];
    if (factor == 0) {
        amount.problem = AmountProblem::UnknownUnit;
        return amount;
    }
    // Example: "512K" gives 512 * 1024 = 524288; a number above kMax / factor would overflow that
    // product.
    if (tooLarge || number > kMax / factor) {
        amount.problem = AmountProblem::TooLarge;
        return amount;
    }
    amount.value = number * factor;
    return amount;
}

} // namespace

EntryFacts FactsFromStat(const struct stat& st)
{
    EntryFacts facts = FromMode(st.st_mode, static_cast<std::int64_t>(st.st_size));
    // The newer of modification and status change, so a file copied in with an old modification
    // time still counts as recently changed.
    facts.changedNs = std::max(ToNs(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                               ToNs(st.st_ctim.tv_sec, st.st_ctim.tv_nsec));
    return facts;
}

EntryFacts FactsFromStatx(const struct statx& stx)
{
    EntryFacts facts = FromMode(stx.stx_mode, static_cast<std::int64_t>(stx.stx_size));
    facts.changedNs = std::max(ToNs(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec),
                               ToNs(stx.stx_ctime.tv_sec, stx.stx_ctime.tv_nsec));
    // Birth time is used only when statx reports it in its mask.
    if (stx.stx_mask & STATX_BTIME)
        facts.changedNs =
            std::max(facts.changedNs, ToNs(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec));
    return facts;
}

bool MeasureAt(int folderFd, const QByteArray& name, EntryFacts& facts)
{
    if (!IsPlainName(name)) {
        errno = ENOENT;
        return false;
    }
    struct statx stx;
    // AT_STATX_SYNC_AS_STAT asks for what stat would return, without forcing a sync with a remote
    // file system.
    if (statx(folderFd, name.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
        facts = FactsFromStatx(stx);
        return true;
    }
    // An old kernel, or a sandbox that forbids the call: without birth time.
    if (errno != ENOSYS && errno != EPERM)
        return false;
    struct stat st;
    if (fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    facts = FactsFromStat(st);
    return true;
}

std::int64_t NowNs()
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return ToNs(now.tv_sec, now.tv_nsec);
}

Conditions::ExceptionProblem Conditions::CheckException(const QString& entry)
{
    // Checked in this order, so an empty entry is Empty and never reaches the other tests.
    if (entry.isEmpty())
        return ExceptionProblem::Empty;
    if (HasLineBreak(entry))
        return ExceptionProblem::LineBreak;
    if (!entry.startsWith(u'/') && entry.contains(u'/'))
        return ExceptionProblem::RelativeFolder;
    return ExceptionProblem::None;
}

Conditions::ExceptionProblem Conditions::AddException(const QString& entry)
{
    const ExceptionProblem problem = CheckException(entry);
    if (problem != ExceptionProblem::None)
        return problem;
    if (entry.startsWith(u'/')) {
        // Folders are kept as system path bytes for the later stat, and patterns go to the
        // matcher.
        folders_.push_back(platform::PathBytes(entry));
    } else {
        // "*.*" means every name to the filters' matcher; an exception means
        // only what it says (names with a dot), and "**.*" says that to it.
        patterns_.emplace_back(entry == QStringLiteral("*.*") ? QStringLiteral("**.*") : entry);
    }
    return ExceptionProblem::None;
}

Conditions::ExceptionProblem Conditions::AddException(const QByteArray& entry)
{
    if (entry.startsWith('/')) {
        // Checked as text for its form, kept as the bytes the caller gave.
        const ExceptionProblem problem = CheckException(QString::fromLocal8Bit(entry));
        if (problem != ExceptionProblem::None)
            return problem;
        folders_.push_back(entry);
        return ExceptionProblem::None;
    }
    // Patterns take the text overload, which checks them and applies the "*.*" rewrite.
    return AddException(QString::fromLocal8Bit(entry));
}

bool Conditions::NameExcepted(const QByteArray& name) const
{
    // The first matching pattern decides, and with no patterns nothing is excepted.
    for (const platform::WildcardMask& pattern : patterns_)
        if (pattern.Matches(name))
            return true;
    return false;
}

Conditions::Verdict Conditions::JudgeFacts(const EntryFacts& facts, std::int64_t nowNs) const
{
    // Size is tested first, so an entry that is both small and young reports Small.
    if (minSizeBytes > 0 && facts.size < minSizeBytes)
        return Verdict::Small;
    if (minAgeSeconds > 0) {
        // A time ahead of the clock is no age at all.
        if (facts.changedNs > nowNs)
            return Verdict::Young;
        // Here changedNs <= nowNs, so the unsigned difference is exact even when changedNs is
        // negative.
        const auto age =
            static_cast<std::uint64_t>(nowNs) - static_cast<std::uint64_t>(facts.changedNs);
        // Example: a minimum of 60 seconds gives a limit of 60000000000 ns, and a file changed 30
        // s ago is Young. Minimums above about 18446744073 seconds would overflow the product and
        // take the largest value instead.
        const std::uint64_t limit = static_cast<std::uint64_t>(minAgeSeconds) >
                                            std::numeric_limits<std::uint64_t>::max() / kNsPerSecond
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : static_cast<std::uint64_t>(minAgeSeconds) * kNsPerSecond;
        if (age < limit)
            return Verdict::Young;
    }
    return Verdict::Due;
}

Conditions::Verdict Conditions::Judge(const QByteArray& name, const EntryFacts& facts,
                                      std::int64_t nowNs) const
{
    // Exceptions come before the facts, so an excepted entry reports Excepted even when it is
    // small or young.
    if (NameExcepted(name))
        return Verdict::Excepted;
    return JudgeFacts(facts, nowNs);
}

std::vector<platform::FolderId> Conditions::ResolveFolders() const
{
    std::vector<platform::FolderId> ids;
    for (const QByteArray& folder : folders_) {
        struct stat st;
        // stat follows links; a path that is missing or is not a folder is skipped without an
        // error.
        if (stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            ids.push_back({st.st_dev, st.st_ino});
    }
    return ids;
}

Amount ParseDuration(const QString& text)
{
    // The factors follow the order of "smhdw": "2w" gives 1209600 seconds.
    static constexpr std::int64_t factors[] = {1, 60, 3600, 86400, 604800};
    return ParseAmount(text, "smhdw", factors);
}

Amount ParseSize(const QString& text)
{
    static constexpr std::int64_t factors[] = {std::int64_t{1} << 10, std::int64_t{1} << 20,
                                               std::int64_t{1} << 30, std::int64_t{1} << 40};
    return ParseAmount(text, "kmgt", factors);
}

ConditionsResult MakeConditions(int minAgeMinutes, int minSizeKB,
                                const std::vector<CheckListModel::Entry>& exceptions)
{
    ConditionsResult result;
    // An int of minutes times 60 fits int64; zero or less means no minimum.
    result.conditions.minAgeSeconds = minAgeMinutes > 0 ? std::int64_t{minAgeMinutes} * 60 : 0;
    result.conditions.minSizeBytes = minSizeKB > 0 ? std::int64_t{minSizeKB} * 1024 : 0;
    for (const CheckListModel::Entry& entry : exceptions) {
        // Unchecked entries are skipped without being tested.
        if (!entry.checked)
            continue;
        const Conditions::ExceptionProblem problem = result.conditions.AddException(entry.text);
        // Returns at the first bad checked exception; conditions then holds only the exceptions
        // added before it, and ok() is false.
        if (problem != Conditions::ExceptionProblem::None) {
            result.problem = problem;
            result.entry = entry.text;
            return result;
        }
    }
    return result;
}

QString ExceptionProblemText(Conditions::ExceptionProblem problem, const QString& entry)
{
    switch (problem) {
    case Conditions::ExceptionProblem::None:
        break;
    case Conditions::ExceptionProblem::Empty:
        return QStringLiteral("Eine markierte Ausnahme ist leer. Es wird nichts gelöscht.");
    case Conditions::ExceptionProblem::LineBreak:
        return QStringLiteral("Die Ausnahme \"%1\" enthält einen Zeilenumbruch. Es wird nichts "
                              "gelöscht.")
            .arg(entry);
    case Conditions::ExceptionProblem::RelativeFolder:
        return QStringLiteral("Die Ausnahme \"%1\" ist weder ein Ordner mit vollem Pfad (beginnend "
                              "mit /) noch ein Namensmuster ohne /. Es wird nichts gelöscht.")
            .arg(entry);
    }
    // None, and any value outside the enum, yields an empty string.
    return QString();
}

} // namespace pgm::engine
