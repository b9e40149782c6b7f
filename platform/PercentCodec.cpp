/*
 * Turns bytes into percent-escaped text and back. PercentEncode keeps what Kept allows and writes
 * every other byte as '%' and two upper-case hex digits from kHex, high half first. PercentDecode
 * reverses this, with Strict refusing any byte the encoder's Printable mode would have escaped.
 */
#include "platform/PercentCodec.h"

namespace pgm::platform {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool Kept(unsigned char byte, PercentKeep keep)
{
    if (byte == '%')
        return false;
    if (keep == PercentKeep::Printable)
        return byte > ' ' && byte < 0x7F;
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
           byte == '~' || byte == '/';
}

int HexValue(char c, PercentInput input)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (input == PercentInput::Lenient && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray PercentEncode(QByteArrayView bytes, PercentKeep keep)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (Kept(byte, keep)) {
            out += c;
        } else {
            out += '%';
            // A line break, 0x0A, gives "%0A": 0x0A >> 4 is 0 and 0x0A & 0xF is 10, which is 'A'.
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::optional<QByteArray> PercentDecode(QByteArrayView text, PercentInput input)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The test runs on every byte, not only outside escapes, so in Strict mode a blank,
        // control or non-ASCII byte fails the whole decode wherever it stands.
        if (input == PercentInput::Strict && (byte <= ' ' || byte >= 0x7F))
            return std::nullopt;
        if (byte != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two bytes after it: in a text of 5 bytes, a '%' at index 3 fails because 3 +
        // 2 is not below 5.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexValue(text[i + 1], input);
        const int low = HexValue(text[i + 2], input);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace pgm::platform
