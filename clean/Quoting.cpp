/*
 * Makes a path printable on a terminal. A path of valid UTF-8 with no control characters (C0, DEL
 * or C1) comes back unchanged; any other becomes a $'...' string in the shell's ANSI-C quoting.
 * Utf8Length drives both NeedsQuoting and TerminalQuoted, so each step moves over one whole
 * character or one stray byte.
 */
#include "clean/Quoting.h"

#include <cstdint>

namespace pgm::clean {
namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when the byte there
// starts none (overlong forms and surrogates included).
qsizetype Utf8Length(const QByteArray& s, qsizetype i)
{
    // Bytes are read as unsigned, so that comparisons with 0x80 and above work where char is
    // signed.
    const auto at = [&s](qsizetype k) {
        return static_cast<std::uint8_t>(s[k]);
    };
    const std::uint8_t b = at(i);
    qsizetype length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (b < 0x80)
        return 1;
    if ((b & 0xe0) == 0xc0) {
        length = 2;
        min = 0x80;
        code = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
        length = 3;
        min = 0x800;
        code = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
        length = 4;
        min = 0x10000;
        code = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the path is invalid.
    if (i + length > s.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        if ((at(i + k) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (at(i + k) & 0x3f);
    }
    // Example: C0 80 decodes to 0, below the minimum of 0x80, so it is an overlong form. ED A0 80
    // decodes to D800, a surrogate.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

bool IsC1(const QByteArray& s, qsizetype i, qsizetype length)
{
    // U+0080..U+009F, which some terminals take as the start of a sequence.
    return length == 2 && static_cast<std::uint8_t>(s[i]) == 0xc2 &&
           static_cast<std::uint8_t>(s[i + 1]) < 0xa0;
}

bool NeedsQuoting(const QByteArray& path)
{
    for (qsizetype i = 0; i < path.size();) {
        const std::uint8_t b = static_cast<std::uint8_t>(path[i]);
        const qsizetype length = Utf8Length(path, i);
        if (length == 0 || b < 0x20 || b == 0x7f || IsC1(path, i, length))
            return true;
        i += length;
    }
    return false;
}

void AppendHex(QByteArray& out, std::uint8_t b)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xf];
}

} // namespace

QByteArray TerminalQuoted(const QByteArray& path)
{
    if (!NeedsQuoting(path))
        return path;
    QByteArray out = "$'";
    for (qsizetype i = 0; i < path.size();) {
        const std::uint8_t b = static_cast<std::uint8_t>(path[i]);
        const qsizetype length = Utf8Length(path, i);
        // A lone byte such as 0xff becomes "\xff".
        if (length == 0 || IsC1(path, i, length)) {
            // Each byte on its own: "\xc2\x9b" reads back as the same bytes.
            for (qsizetype k = 0; k < (length == 0 ? 1 : length); ++k)
                AppendHex(out, static_cast<std::uint8_t>(path[i + k]));
            i += length == 0 ? 1 : length;
            continue;
        }
        // Example: "a\nb" becomes $'a\nb'.
        if (b == '\n')
            out += "\\n";
        else if (b == '\t')
            out += "\\t";
        else if (b == '\r')
            out += "\\r";
        else if (b == '\'' || b == '\\')
            out += '\\' + QByteArray(1, static_cast<char>(b));
        else if (b < 0x20 || b == 0x7f)
            AppendHex(out, b);
        else
            out += path.mid(i, length);
        i += length;
    }
    out += '\'';
    return out;
}

} // namespace pgm::clean
