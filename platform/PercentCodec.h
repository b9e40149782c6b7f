#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace pgm::platform {

// Which bytes PercentEncode keeps as they are; every other byte becomes %XX
// (upper-case hex), '%' itself always.
enum class PercentKeep
{
    // '!' to '~': a value that stands as one blank-separated field of a
    // line, whatever bytes it holds (line breaks and invalid UTF-8 too).
    Printable,
    // The unreserved characters of a URI (A-Z a-z 0-9 - . _ ~) and '/': a
    // path as a trash info file records it.
    UriPath,
};

QByteArray PercentEncode(QByteArrayView bytes, PercentKeep keep);

// What PercentDecode accepts besides well-formed %XX escapes.
enum class PercentInput
{
    // Only what PercentEncode(Printable) writes: upper-case hex, and no
    // blank, control or non-ASCII byte as itself. For our own files.
    Strict,
    // As other programs write: hex of either case, and any other byte as
    // itself.
    Lenient,
};

// The bytes `text` stands for; nothing for a '%' without two hex digits
// after it or, with Strict, a byte that must have been escaped.
std::optional<QByteArray> PercentDecode(QByteArrayView text, PercentInput input);

} // namespace pgm::platform
