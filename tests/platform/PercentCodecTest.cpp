/*
 * These tests cover PercentEncode with its two sets of kept characters and PercentDecode in strict
 * and lenient modes. Every byte value is encoded both ways and decoded both ways to check the
 * round trip. Table cases pin down which characters each set keeps and which malformed input each
 * decoding mode refuses or lets through.
 */
#include "platform/PercentCodec.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace pgm::platform;

// The 256 byte values, 0 to 255, in order.
QByteArray EveryByte()
{
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    return all;
}

TEST(PercentCodec, EveryByteValueSurvivesEitherEncodingAndEitherDecoding)
{
    const QByteArray all = EveryByte();
    for (const PercentKeep keep : {PercentKeep::Printable, PercentKeep::UriPath}) {
        const QByteArray encoded = PercentEncode(all, keep);
        for (const char c : encoded) {
            const auto byte = static_cast<unsigned char>(c);
            // Every encoded byte is visible ASCII, so a space, controls, DEL and every byte above
            // 0x7F are always escaped.
            EXPECT_TRUE(byte > ' ' && byte < 0x7F) << "written as itself: " << int(byte);
        }
        EXPECT_EQ(PercentDecode(encoded, PercentInput::Lenient), all);
        // Whatever the encoder writes, the strict reader takes.
        EXPECT_EQ(PercentDecode(encoded, PercentInput::Strict), all);
    }
    // Empty input decodes to an empty array, not to nothing.
    EXPECT_EQ(PercentDecode(QByteArray(), PercentInput::Strict), QByteArray());
}

// Printable keeps '/' and '~' but escapes space, '%', controls, DEL and high bytes. UriPath keeps
// only letters, digits, '-', '.', '_', '~' and '/', so '!' becomes %21. Hex digits are upper case.
TEST(PercentCodec, WhatEachKindKeeps)
{
    const struct
    {
        QByteArray bytes;
        PercentKeep keep;
        QByteArray encoded;
    } cases[] = {
        {"a b%/~", PercentKeep::Printable, "a%20b%25/~"},
        {"line\nbreak\t!", PercentKeep::Printable, "line%0Abreak%09!"},
        {"\x7f\xc3\xa4", PercentKeep::Printable, "%7F%C3%A4"},
        {"/a/b-c._~Z9", PercentKeep::UriPath, "/a/b-c._~Z9"},
        {"/a b%!", PercentKeep::UriPath, "/a%20b%25%21"},
        {"/n\xff\xfe", PercentKeep::UriPath, "/n%FF%FE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncode(c.bytes, c.keep), c.encoded) << c.bytes.constData();
}

// Both modes refuse a cut-off or non-hex escape; "%%41" fails because "%%4" is not hex. Only
// lenient mode accepts lower-case hex, raw blanks, tabs and high bytes. "%00" gives one zero byte.
TEST(PercentCodec, MalformedInputIsRefusedAndLeniencyIsOnlyWhereAsked)
{
    const struct
    {
        QByteArray text;
        std::optional<QByteArray> strict;
        std::optional<QByteArray> lenient;
    } cases[] = {
        {"%41%42", "AB", "AB"},
        {"a%", std::nullopt, std::nullopt},
        {"a%4", std::nullopt, std::nullopt},
        {"%4", std::nullopt, std::nullopt},
        {"%zz", std::nullopt, std::nullopt},
        {"%G0", std::nullopt, std::nullopt},
        {"%%41", std::nullopt, std::nullopt},
        {"%c3%a4", std::nullopt, "\xc3\xa4"},
        {"a b", std::nullopt, "a b"},
        {"a\tb", std::nullopt, "a\tb"},
        {"\xc3\xa4", std::nullopt, "\xc3\xa4"},
        {"%00", QByteArray(1, '\0'), QByteArray(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(PercentDecode(c.text, PercentInput::Strict), c.strict);
        EXPECT_EQ(PercentDecode(c.text, PercentInput::Lenient), c.lenient);
    }
}

} // namespace
