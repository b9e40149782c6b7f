/*
 * Matches file names against a case-insensitive wildcard mask, using one greedy backtracking
 * routine, Glob, on two paths. The constructor prepares both forms of the mask at once: a
 * lower-cased byte copy when the mask is ASCII, and case-folded code points always. An ASCII byte
 * name against an ASCII mask is compared byte by byte after lowering. Any other name is decoded
 * from UTF-8 and compared as case-folded code points. The mask "*.*" skips both paths and matches
 * at once.
 */
#include "platform/Wildcard.h"

#include <QChar>

namespace pgm::platform {
namespace {

// A byte of 0x80 or above belongs to a multi-byte UTF-8 sequence, so only names without one can
// take the byte path.
bool IsAscii(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Greedy matching with one remembered star: after a mismatch the last star
// takes one more character. Linear for masks with a single star, at worst
// mask length times name length.
template <typename MaskChar, typename NameChar, typename Equal>
bool Glob(const MaskChar* mask, std::size_t maskLen, const NameChar* name, std::size_t nameLen,
          Equal equal)
{
    std::size_t m = 0, n = 0;
    // SIZE_MAX marks that no star has been seen yet; starName is where the name stood when the
    // last star was taken.
    std::size_t starMask = SIZE_MAX, starName = 0;
    while (n < nameLen) {
        if (m < maskLen && mask[m] == MaskChar('*')) {
            starMask = m++;
            starName = n;
        } else if (m < maskLen && (mask[m] == MaskChar('?') || equal(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starMask != SIZE_MAX) {
            // The star swallows one more name character. Example: mask "a*c", name "abbc" fails
            // twice at 'b' against 'c', the star grows to "bb", then 'c' matches and mask and name
            // end together.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" matches "abc", and "*" matches an empty name.
    while (m < maskLen && mask[m] == MaskChar('*'))
        ++m;
    return m == maskLen;
}

} // namespace

std::u32string FoldedCodePoints(const QString& text)
{
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t cp = text[i].unicode();
        // A surrogate pair becomes one code point; a lone surrogate is kept as its own unit.
        if (QChar::isHighSurrogate(cp) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        out.push_back(QChar::toCaseFolded(cp));
    }
    return out;
}

WildcardMask::WildcardMask(const QString& mask) : text_(mask)
{
    // Only the exact text "*.*" takes this short cut; "*" also matches every name, but through
    // Glob.
    matchesAll_ = mask == QStringLiteral("*.*");
    ascii_ = IsAscii(mask);
    if (ascii_) {
        asciiLower_ = mask.toLatin1();
        for (char& c : asciiLower_)
            c = LowerAscii(c);
    }
    folded_ = FoldedCodePoints(mask);
}

bool WildcardMask::Matches(const QByteArray& name) const
{
    if (matchesAll_)
        return true;
    // The case folding of an ASCII letter is its lower case, so both paths agree for ASCII. The
    // lambda lowers only the name, because the mask was lowered in the constructor. A non-ASCII
    // mask always takes the folded path.
    if (ascii_ && IsAscii(name)) {
        return Glob(asciiLower_.constData(), static_cast<std::size_t>(asciiLower_.size()),
                    name.constData(), static_cast<std::size_t>(name.size()),
                    [](char m, char c) { return m == LowerAscii(c); });
    }
    return Matches(QString::fromUtf8(name));
}

bool WildcardMask::Matches(const QString& name) const
{
    if (matchesAll_)
        return true;
    const std::u32string folded = FoldedCodePoints(name);
    return Glob(folded_.data(), folded_.size(), folded.data(), folded.size(),
                [](char32_t m, char32_t c) { return m == c; });
}

} // namespace pgm::platform
