#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace pgm::platform {

// A file-name mask: `*` is any run of characters (also none), `?` exactly
// one character, everything else stands for itself ("[" and "]" too). The
// whole name must match, letters compare without regard to case in any
// script, and the mask "*.*" matches every name, with or without a dot.
class WildcardMask
{
public:
    explicit WildcardMask(const QString& mask);

    // `name` is a file name as the file system holds it (UTF-8 expected;
    // invalid bytes compare as replacement characters).
    bool Matches(const QByteArray& name) const;
    bool Matches(const QString& name) const;

    const QString& Text() const { return text_; }

private:
    QString text_;
    bool matchesAll_ = false;
    bool ascii_ = false;
    QByteArray asciiLower_; // the mask in lower case, when it is plain ASCII
    std::u32string folded_; // the mask as case-folded code points
};

// Case folding used by the matcher, one code point at a time.
std::u32string FoldedCodePoints(const QString& text);

} // namespace pgm::platform
