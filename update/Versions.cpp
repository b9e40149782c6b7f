/*
 * Compares dotted version strings part by part and normalises version text. Each side is split
 * into four parts. A pair of parts compares as numbers when both parse as 32-bit integers, and as
 * case-folded text otherwise; the first differing pair decides. ReadRunningVersion passes the
 * first line of ver.ini through the same cleaning used for stored versions.
 */
#include "update/Versions.h"

#include "platform/TextFile.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pgm::update {

namespace {

using namespace Qt::StringLiterals;

constexpr int kParts = 4;

// "1.00.00" gives "1", "00", "00", "0": a missing part counts as "0", and
// whatever follows a fourth "." is ignored.
std::array<QString, kParts> SplitVersion(const QString& version)
{
    std::array<QString, kParts> parts;
    QStringView rest(version);
    bool dotLeft = true; // the text carries an implied "." at its end
    for (QString& part : parts) {
        if (!dotLeft) {
            part = u"0"_s;
            continue;
        }
        const qsizetype dot = rest.indexOf(u'.');
        // The last part takes the rest and later parts become "0"; a trailing dot leaves an empty
        // part, so "1.2." splits as "1", "2", "", "0", and "" then sorts below "0" as text.
        if (dot < 0) {
            part = rest.toString();
            rest = {};
            dotLeft = false;
        } else {
            part = rest.left(dot).toString();
            rest = rest.mid(dot + 1);
        }
    }
    return parts;
}

// A part is a number when it is an optional sign and decimal digits within
// the 32-bit range; anything else ("0 beta", "", "99999999999") is text.
std::optional<std::int32_t> PartAsInteger(const QString& part)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) {
        negative = part[i] == u'-';
        ++i;
    }
    // A lone sign or an empty part is text, not zero.
    if (i == part.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Stopping just past INT32_MAX + 1 keeps the 64-bit sum from overflowing on long runs of
        // digits, while still letting "-2147483648" reach the range check.
        if (value > std::int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

char16_t LowerAsciiLetter(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Only A-Z is folded and other characters compare by UTF-16 code unit, so "RC" equals "rc" and
// "beta" sorts below "beta2".
int CompareAsText(const QString& a, const QString& b)
{
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ca = LowerAsciiLetter(a[i].unicode());
        const char16_t cb = LowerAsciiLetter(b[i].unicode());
        if (ca != cb)
            return ca > cb ? 1 : -1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() > b.size() ? 1 : -1;
}

} // namespace

int CompareVersions(const QString& offered, const QString& running)
{
    const auto a = SplitVersion(offered);
    const auto b = SplitVersion(running);
    for (int i = 0; i < kParts; ++i) {
        const auto na = PartAsInteger(a[i]);
        const auto nb = PartAsInteger(b[i]);
        int result = 0;
        // A number against text compares as text, so "10" against "9a" is older, since '1' is
        // below '9'.
        if (na && nb)
            result = *na == *nb ? 0 : (*na > *nb ? 1 : -1);
        else
            result = CompareAsText(a[i], b[i]);
        if (result != 0)
            return result;
    }
    return 0;
}

QString CleanVersionText(const QString& version)
{
    // Blanks are spaces and control characters, as a text field may carry a
    // tab or a line end around the number.
    qsizetype begin = 0;
    qsizetype end = version.size();
    while (begin < end && version[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && version[end - 1].unicode() <= u' ')
        --end;
    QString cleaned = version.mid(begin, end - begin);
    cleaned.remove(u"Version "_s, Qt::CaseInsensitive);
    return cleaned;
}

QString ReadRunningVersion(const QString& programFolder)
{
    if (programFolder.isEmpty())
        return {};
    QString folder = programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const platform::ReadLinesResult file = platform::ReadTextLines(folder + u"ver.ini"_s);
    if (!file.ok || file.lines.isEmpty())
        return {};
    // A first line of eight characters or fewer yields an empty version.
    return CleanVersionText(file.lines.first().mid(8));
}

} // namespace pgm::update
