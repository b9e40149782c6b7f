// Reading and writing the update information file: every value type, every
// field, the collection rule, where and how the reading stops, and bytes that
// are no stream at all.
#include "update/ServerStream.h"
#include "update/Versions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdint>
#include <functional>
#include <ostream>

namespace pgm::update {

// Failure output that names the fields instead of dumping bytes.
void PrintTo(const TServerFile& f, std::ostream* os)
{
    *os << "{" << f.FileName.toStdString() << ", " << f.FileSize << ", " << f.TargetDir << ", "
        << f.SubDir.toStdString() << "}";
}

// gtest finds this overload by argument-dependent lookup and uses it when a record comparison
// fails; it prints every field by name, so a failing EXPECT_EQ on two records shows which field
// differs.
void PrintTo(const TnuServer& r, std::ostream* os)
{
    *os << "Name=" << r.Name.toStdString() << " Tag=" << r.Tag << " ServerFiles=[";
    // The files are printed back to back through the TServerFile overload, each in its own braces
    // but with no separator between them.
    for (const TServerFile& f : r.ServerFiles)
        PrintTo(f, os);
    *os << "] Protocol=" << r.Protocol.toStdString() << " FilePath=" << r.FilePath.toStdString()
        << " Port=" << r.Port << " Login=" << r.Login << " UserID=" << r.UserID.toStdString()
        << " Password=" << r.Password.toStdString()
        << " VersionDate=" << r.VersionDate.toStdString()
        << " VersionNumber=" << r.VersionNumber.toStdString()
        << " UpgradeMsg=" << r.UpgradeMsg.toStdString() << " UpgradeMethod=" << r.UpgradeMethod
        << " ExeFile=" << r.ExeFile.toStdString()
        << " ExtractParams=" << r.ExtractParams.toStdString() << " ExitCode=" << r.ExitCode
        << " CloseNetUpdate=" << r.CloseNetUpdate << " MiscFilesUpgrade=" << r.MiscFilesUpgrade
        << " SecurityCode=" << r.SecurityCode.toStdString();
}

} // namespace pgm::update

namespace {

using namespace pgm::update;
using namespace Qt::StringLiterals;

// Hand-made stream pieces, so the reader is not only checked against our own
// writer.
QByteArray B(std::initializer_list<int> bytes)
{
    // Each int is cast to char, so only its low 8 bits land in the output; values such as 0xFE are
    // written as that single byte.
    QByteArray out;
    for (int b : bytes)
        out.append(static_cast<char>(b));
    return out;
}
// Writes the low width bytes of value, least significant first; for example, Le(70000, 4) gives 70
// 11 01 00, since 70000 is 0x00011170.
QByteArray Le(std::uint64_t value, int width)
{
    QByteArray out;
    for (int i = 0; i < width; ++i)
        out.append(static_cast<char>(value >> (8 * i)));
    return out;
}
// A short string is one length byte followed by the text, so this helper only fits texts of up to
// 255 bytes; Short("New") gives 03 'N' 'e' 'w'.
QByteArray Short(QByteArrayView text)
{
    return static_cast<char>(text.size()) + text.toByteArray();
}
// A property is its name as a short string followed directly by its value, whose first byte is the
// value's type.
QByteArray Prop(QByteArrayView name, const QByteArray& value)
{
    return Short(name) + value;
}
// Type byte 6 marks a short string, read as Windows-1252 in the cases below.
QByteArray Str(QByteArrayView ansi)
{
    return B({6}) + Short(ansi);
}
// Type byte 7 marks an identifier, the form enumeration values take in these streams.
QByteArray Ident(QByteArrayView name)
{
    return B({7}) + Short(name);
}
QByteArray Header(QByteArrayView objectName = "New")
{
    // Signature, class name, then object name; the default "New" is why the tests expect Name to
    // read as "New" once the header has been read.
    return "TPF0" + Short("TnuServer") + Short(objectName);
}
// A whole object: header, properties, end of properties, no children.
QByteArray Object(const QByteArray& properties)
{
    // The first zero ends the object's property list, the second ends its list of child objects.
    return Header() + properties + B({0, 0});
}

// A record whose every field differs from what the streams below write.
TnuServer Before()
{
    // Every field holds a value no stream below writes, so any field the reader sets shows up as a
    // difference.
    TnuServer r;
    r.Name = u"Old"_s;
    r.Tag = 7;
    // Two files, so a collection that replaces them and an empty collection that keeps them give
    // visibly different results.
    r.ServerFiles = {{u"old.bin"_s, 10, tdWindows, u"sub"_s}, {u"old2.bin"_s, 11, tdApp, {}}};
    r.Protocol = u"ftp://"_s;
    r.FilePath = u"old/"_s;
    r.Port = 21;
    r.Login = true;
    r.UserID = u"user"_s;
    r.Password = u"secret"_s;
    r.VersionDate = u"2000-01-01 00:00:00"_s;
    r.VersionNumber = u"0.9"_s;
    r.UpgradeMsg = u"old message"_s;
    r.UpgradeMethod = umUseExternalSetup;
    r.ExeFile = u"old.exe"_s;
    r.ExtractParams = u"/old"_s;
    r.ExitCode = 5;
    r.CloseNetUpdate = false;
    r.MiscFilesUpgrade = mfuOnlyIfSizeDifferent;
    r.SecurityCode = u"before"_s;
    return r;
}

// A record with every field set, two files and text that needs each of the
// writer's string forms.
TnuServer Full()
{
    TnuServer r;
    r.Name = u"nuServer"_s;
    r.Tag = -3;
    // The second size needs more than 32 bits, and the name holds a character outside ASCII.
    r.ServerFiles = {{u"bin/purgomat"_s, 123456, tdApp, {}},
                     {u"lang/\u00FCbersetzung.dat"_s, 5'000'000'000, tdCommonAppData, u"data"_s}};
    r.Protocol = u"https://"_s;
    r.FilePath = u"updates.example/files/"_s;
    r.Port = 443;
    r.Login = false;
    r.UserID = u"anon"_s;
    // The euro sign exists in Windows-1252 (as 0x80), so this text can still go out as a short
    // string.
    r.Password = u"\u20ACuro"_s;
    r.VersionDate = u"2024-05-06 07:08:09"_s;
    r.VersionNumber = u"2.1.0"_s;
    // 301 characters with a check mark: too long for one length byte and not in Windows-1252, so
    // the writer has to use its UTF-16 form.
    r.UpgradeMsg = QString(300, u'x') + u"\u2713"_s;
    r.UpgradeMethod = umRedirectToURL;
    r.ExeFile = u"setup"_s;
    r.ExtractParams = u"--quiet"_s;
    // The top of the unsigned 32-bit range does not fit a signed 32-bit value, so it goes out as a
    // 64-bit integer.
    r.ExitCode = 0xFFFFFFFFu;
    r.CloseNetUpdate = true;
    r.MiscFilesUpgrade = mfuAlwaysDownload;
    r.SecurityCode = u"code"_s;
    return r;
}

// Each case puts one property in an otherwise fixed stream and states the resulting record and
// whether the reading reached the end.
TEST(ServerStream, EachValueTypeIntoItsFieldOrTheReadingStops)
{
    // One collection item: list byte 1, its properties, and a zero that ends the item's
    // properties.
    const QByteArray item1 =
        B({1}) + Prop("FileName", Str("a.bin")) + Prop("FileSize", B({4}) + Le(70000, 4)) +
        Prop("TargetDir", Ident("tdTempDir")) + Prop("SubDir", Str("s")) + B({0});
    // Bytes 2, 5 are an int8 order index of 5 ahead of the list byte; the index does not change
    // which file the item becomes.
    const QByteArray item2 = B({2, 5, 1}) + // with an order index
                             Prop("FileName", Str("b.bin")) +
                             Prop("FileSize", B({19}) + Le(5'000'000'000, 8)) + B({0});
    // One reader case: the property bytes, whether the reading should get through them, and what
    // they should change in the record.
    struct Case
    {
        const char* what;
        QByteArray property;
        // True only when the reading gets past this property to the SecurityCode that follows it.
        bool whole;                             // read to the end
        // Applied to the expected record even for failing cases, since fields read before the
        // failure stay set.
        std::function<void(TnuServer&)> change; // what it sets; none: nothing
    };
    // The cases up to the empty collection are read whole; the rest stop the reading. Some worked
    // values: in the Windows-1252 case, 0x80 becomes U+20AC, 0xE4 becomes U+00E4 and the
    // unassigned 0x81 becomes U+0081; in the UTF-16 case, the count 3 counts characters, so six
    // bytes follow.
    const Case cases[] = {
        {"int8", Prop("Port", B({2, 0xFE})), true, [](TnuServer& r) { r.Port = -2; }},
        {"int16", Prop("Port", B({3, 0x34, 0x12})), true, [](TnuServer& r) { r.Port = 0x1234; }},
        {"int32", Prop("Tag", B({4}) + Le(0x80000000, 4)), true,
         [](TnuServer& r) { r.Tag = INT32_MIN; }},
        {"int64", Prop("Tag", B({19}) + Le(0x0123456789ABCDEF, 8)), true,
         [](TnuServer& r) { r.Tag = 0x0123456789ABCDEF; }},
        {"string (6) in Windows-1252", Prop("Protocol", B({6, 5, 'h', 0x80, 0xE4, 0x81, 'x'})),
         true, [](TnuServer& r) { r.Protocol = u"h\u20AC\u00E4\u0081x"_s; }},
        {"empty string", Prop("UserID", B({6, 0})), true, [](TnuServer& r) { r.UserID.clear(); }},
        {"long string (12)", Prop("UpgradeMsg", B({12}) + Le(3, 4) + B({'a', 0x9F, 'z'})), true,
         [](TnuServer& r) { r.UpgradeMsg = u"a\u0178z"_s; }},
        {"UTF-16 (18), odd count", Prop("VersionNumber", B({18, 3, 0, 0, 0, '1', 0, '.', 0, 0x13, 0x27})),
         true, [](TnuServer& r) { r.VersionNumber = u"1.\u2713"_s; }},
        {"UTF-16, lone surrogate", Prop("Password", B({18, 1, 0, 0, 0, 0x3D, 0xD8})), true,
         [](TnuServer& r) { r.Password = QString(QChar(0xD83D)); }},
        {"UTF-8 (20)", Prop("FilePath", B({20}) + Le(5, 4) + "dl/\xC3\xBC"), true,
         [](TnuServer& r) { r.FilePath = u"dl/\u00FC"_s; }},
        {"identifier (7)", Prop("UpgradeMethod", Ident("umRedirectToURL")), true,
         [](TnuServer& r) { r.UpgradeMethod = umRedirectToURL; }},
        {"identifier in other case", Prop("MiscFilesUpgrade", Ident("MFUALWAYSDOWNLOAD")), true,
         [](TnuServer& r) { r.MiscFilesUpgrade = mfuAlwaysDownload; }},
        {"false (8)", Prop("Login", B({8})), true, [](TnuServer& r) { r.Login = false; }},
        {"true (9)", Prop("CloseNetUpdate", B({9})), true,
         [](TnuServer& r) { r.CloseNetUpdate = true; }},
        {"unsigned 32-bit at its top", Prop("ExitCode", B({19}) + Le(0xFFFFFFFF, 8)), true,
         [](TnuServer& r) { r.ExitCode = 0xFFFFFFFF; }},
        {"property name in other case", Prop("exeFILE", Str("setup.exe")), true,
         [](TnuServer& r) { r.ExeFile = u"setup.exe"_s; }},
        {"Name as a property", Prop("Name", Str("Renamed")), true,
         [](TnuServer& r) { r.Name = u"Renamed"_s; }},
        {"remaining fields", Prop("VersionDate", Str("2024")) + Prop("ExtractParams", Str("-q")),
         true,
         [](TnuServer& r) {
             // A string stays as it was written, with no check that it looks like a date.
             r.VersionDate = u"2024"_s;
             r.ExtractParams = u"-q"_s;
         }},
        {"collection (14) replaces the files", Prop("ServerFiles", B({14}) + item1 + item2 + B({0})),
         true,
         [](TnuServer& r) {
             // The two items take the place of both old files rather than being appended, and
             // item2's order index leaves it as the second file.
             r.ServerFiles = {{u"a.bin"_s, 70000, tdTempDir, u"s"_s},
                              {u"b.bin"_s, 5'000'000'000, tdApp, {}}};
         }},
        {"empty collection keeps the files", Prop("ServerFiles", B({14, 0})), true, nullptr},

        {"nil (13) for a string", Prop("Protocol", B({13})), false, nullptr},
        {"list (1) for a string", Prop("Protocol", B({1, 0})), false, nullptr},
        {"end byte (0) as a value", Prop("Protocol", B({0})), false, nullptr},
        {"unknown type byte 5", Prop("Port", B({5}) + QByteArray(10, '\0')), false, nullptr},
        {"unknown type byte 21", Prop("Port", B({21}) + QByteArray(8, '\0')), false, nullptr},
        {"identifier for a string", Prop("Protocol", Ident("http")), false, nullptr},
        {"string for an integer", Prop("Port", Str("80")), false, nullptr},
        {"integer for a Boolean", Prop("Login", B({2, 0})), false, nullptr},
        {"Boolean for an enumeration", Prop("UpgradeMethod", B({9})), false, nullptr},
        {"integer for an enumeration", Prop("UpgradeMethod", B({2, 2})), false, nullptr},
        {"identifier the enumeration lacks", Prop("UpgradeMethod", Ident("umSomethingElse")), false,
         nullptr},
        {"collection for a string", Prop("Protocol", B({14, 0})), false, nullptr},
        {"string for the collection", Prop("ServerFiles", Str("x")), false, nullptr},
        {"negative unsigned 32-bit", Prop("ExitCode", B({2, 0xFF})), false, nullptr},
        {"unsigned 32-bit past its top", Prop("ExitCode", B({19}) + Le(1ull << 32, 8)), false,
         nullptr},
        {"4 GB long string (12)", Prop("UpgradeMsg", B({12, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc"),
         false, nullptr},
        {"4 GB UTF-8 (20)", Prop("UpgradeMsg", B({20, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc"), false,
         nullptr},
        {"huge UTF-16 count (18)", Prop("UpgradeMsg", B({18, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0})),
         false, nullptr},
        {"UTF-16 count whose bytes overflow 32 bits",
         Prop("UpgradeMsg", B({18, 0x01, 0x00, 0x00, 0x80, 'a', 0})), false, nullptr},
        {"unknown property", Prop("Colour", Str("red")), false, nullptr},
        {"property path", Prop("ServerFiles.Count", B({2, 1})), false, nullptr},
        {"item without its list byte", Prop("ServerFiles", B({14, 6, 1, 'x', 0})), false, nullptr},
        {"order index without the list byte", Prop("ServerFiles", B({14, 2, 0, 0, 0})), false,
         nullptr},
        {"unknown property of an item",
         Prop("ServerFiles", B({14, 1}) + Prop("FileName", Str("a")) + Prop("Colour", Str("red")) +
                                 B({0, 0})),
         false, [](TnuServer& r) { r.ServerFiles = {{u"a"_s, 0, tdApp, {}}}; }},
        {"wrong type in an item",
         Prop("ServerFiles", B({14, 1}) + Prop("FileSize", B({2, 9})) +
                                 Prop("TargetDir", Str("tdApp")) + B({0, 0})),
         false, [](TnuServer& r) { r.ServerFiles = {{{}, 9, tdApp, {}}}; }},
    };
    // All cases start from Before(), so a field left alone reads back as its old value.
    for (const Case& c : cases) {
        // Each stream ends with one more property, which shows whether the
        // reading went past the case's value.
        const QByteArray stream = Object(c.property + Prop("SecurityCode", Str("after")));
        // The header's object name is read before any property, so Name is "New" even when the
        // property that follows fails.
        TnuServer expected = Before();
        expected.Name = u"New"_s;
        // Failing item cases still set ServerFiles; their expected lists hold the item as far as
        // it was read, with default values (size 0, tdApp) for the rest.
        if (c.change)
            c.change(expected);
        // SecurityCode changes only if the reader went past the case's value, which is how a stop
        // right at that value shows.
        if (c.whole)
            expected.SecurityCode = u"after"_s;
        TnuServer record = Before();
        // The return value tells whether the whole object was read; it is false as soon as a value
        // cannot be taken.
        EXPECT_EQ(ReadServerStream(stream, record), c.whole) << c.what;
        EXPECT_EQ(record, expected) << c.what;
    }
}

// Checks which headers are accepted; the class name itself is not checked, only the signature and
// the shape of the header.
TEST(ServerStream, SignaturePrefixAndNames)
{
    struct Case
    {
        const char* what;
        QByteArray header;
        bool read;
    };
    // A byte from 0xF0 up ahead of the class name is a prefix; in these cases 0xF2 and 0xF7 are
    // followed by an integer value (int8 or int16), while 0xF0 has none. A string where that
    // integer should be rejects the header.
    const Case cases[] = {
        {"plain", Header(), true},
        {"prefix without position", "TPF0" + B({0xF0}) + Short("TnuServer") + Short("New"), true},
        {"prefix with an int8 position", "TPF0" + B({0xF2, 2, 7}) + Short("T") + Short("New"),
         true},
        {"prefix with an int16 position", "TPF0" + B({0xF7, 3, 1, 2}) + Short("T") + Short("New"),
         true},
        {"another class name", "TPF0" + Short("TSomethingElse") + Short("New"), true},
        {"prefix whose position is no integer", "TPF0" + B({0xF2, 6, 1, 'x'}) + Short("New"),
         false},
        {"other signature", "TPF1" + Short("TnuServer") + Short("New"), false},
        {"lower-case signature", "tpf0" + Short("TnuServer") + Short("New"), false},
        {"text file", "[Update]\r\nVersionNumber=2.0\r\n", false},
    };
    for (const Case& c : cases) {
        // The same single property follows each header, so a header that is read shows up as Name
        // and VersionNumber changing.
        const QByteArray stream = c.header + Prop("VersionNumber", Str("2.0")) + B({0, 0});
        TnuServer expected = Before();
        // A rejected header leaves the whole record as it was, Name included.
        if (c.read) {
            expected.Name = u"New"_s;
            expected.VersionNumber = u"2.0"_s;
        }
        TnuServer record = Before();
        EXPECT_EQ(ReadServerStream(stream, record), c.read) << c.what;
        EXPECT_EQ(record, expected) << c.what;
    }

    // Streams that end inside the header change nothing.
    for (const QByteArray& cut :
         {QByteArray(), QByteArray("TP"), QByteArray("TPF0"), "TPF0" + B({0xF2}),
          "TPF0" + B({0xF2, 3, 1}), "TPF0" + B({9}) + "TnuSe", "TPF0" + Short("TnuServer"),
          Header().chopped(1), Header()}) {
        // Each cut ends before or at the end of the header, so no property can be read from it.
        TnuServer record = Before();
        EXPECT_FALSE(ReadServerStream(cut, record)) << cut.toHex().toStdString();
        TnuServer expected = Before();
        // A complete header does set the object name, but the missing property list still makes
        // the read fail.
        if (cut == Header())
            expected.Name = u"New"_s; // only the properties are missing
        EXPECT_EQ(record, expected) << cut.toHex().toStdString();
    }
}

// The reading stops at a property it does not know, keeps what came before it and leaves what
// comes after unread.
TEST(ServerStream, UnknownPropertyAfterTheVersionKeepsTheVersionForTheComparison)
{
    TnuServer record;
    EXPECT_FALSE(
        ReadServerStream(Object(Prop("VersionNumber", Str("1.2")) + Prop("NewerField", Str("?")) +
                                Prop("UpgradeMsg", Str("not read"))),
                         record));
    // The version read before the stop is kept, so a later comparison still sees it.
    EXPECT_EQ(record.VersionNumber, u"1.2"_s);
    // UpgradeMsg comes after the unknown property, so it keeps its default empty value.
    EXPECT_TRUE(record.UpgradeMsg.isEmpty());
    // The kept version still compares as greater than 1.00.00 (result 1).
    EXPECT_EQ(CompareVersions(record.VersionNumber, u"1.00.00"_s), 1);
}

// The reader has to step over whole child objects, with values of every type, without applying any
// of their properties to the record.
TEST(ServerStream, ChildObjectsArePassedOverWithoutTouchingTheRecord)
{
    // A child with a property of every type, a nested list and collection,
    // and a child of its own with a prefix.
    const QByteArray childProperties =
        Prop("VersionNumber", Str("9.9")) + Prop("I8", B({2, 1})) + Prop("I16", B({3, 1, 2})) +
        Prop("I32", B({4}) + Le(1, 4)) + Prop("I64", B({19}) + Le(1, 8)) +
        Prop("L", B({12}) + Le(2, 4) + "ab") + Prop("W", B({18}) + Le(1, 4) + B({'a', 0})) +
        Prop("U", B({20}) + Le(1, 4) + "a") + Prop("E", Ident("x")) + Prop("F", B({8})) +
        Prop("T", B({9})) + Prop("N", B({13})) + Prop("List", B({1, 2, 1, 1, 6, 1, 'x', 0, 0})) +
        Prop("Items", B({14, 1}) + Prop("P", B({2, 1})) + B({0, 2, 3, 1, 0, 0}));
    // A child with a 0xF2 prefix carrying int8 0, class TInner, an empty name, then the ends of
    // its properties and of its children.
    const QByteArray grandChild = B({0xF2, 2, 0}) + Short("TInner") + Short("") + B({0, 0});
    // The child's VersionNumber of 9.9 must not reach the record; the first zero after its
    // properties ends them and the last ends its own child list.
    const QByteArray child =
        Short("TChild") + Short("Child1") + childProperties + B({0}) + grandChild + B({0});
    // The zero after the top-level property ends the record's properties; the last zero ends the
    // top-level child list.
    const QByteArray stream =
        Header() + Prop("VersionNumber", Str("2.0")) + B({0}) + child + B({0});

    TnuServer record = Before();
    EXPECT_TRUE(ReadServerStream(stream, record));
    // Only the top-level property is applied; the child's 9.9 is passed over.
    EXPECT_EQ(record.VersionNumber, u"2.0"_s);

    // Bytes after the object are not looked at.
    TnuServer trailing = Before();
    // The reading ends at the final end byte, so anything after it does not change the result or
    // the record.
    EXPECT_TRUE(ReadServerStream(stream + "trailing junk", trailing));
    EXPECT_EQ(trailing, record);

    // A child list that never ends, or a child that goes wrong, stops the
    // reading after the record's own properties.
    for (const QByteArray& broken :
         {QByteArray(stream.chopped(1)), Header() + Prop("VersionNumber", Str("2.0")) + B({0}) +
                                             Short("TChild") + Short("c") + Prop("P", B({5}))}) {
        // The first broken stream lacks only the last end byte; the second has a child property
        // with the unknown type byte 5.
        TnuServer partial = Before();
        EXPECT_FALSE(ReadServerStream(broken, partial));
        // Both break after the top-level properties were read, so the version they set stays.
        EXPECT_EQ(partial.VersionNumber, u"2.0"_s);
    }
}

// Nesting that is too deep has to make the reading fail instead of being followed level by level
// until the stack is used up.
TEST(ServerStream, DeepNestingStopsTheReadingWithoutExhaustingTheStack)
{
    // Each level opens a child with an empty name and ends its properties at once; depth + 1 zeros
    // then close every child list and the top-level one.
    const auto nestedChildren = [](int depth) {
        QByteArray open;
        for (int i = 0; i < depth; ++i)
            open += Short("TChild") + Short("") + B({0});
        return Header() + Prop("VersionNumber", Str("2.0")) + B({0}) + open +
               QByteArray(depth + 1, '\0');
    };
    // One child property P holds depth nested lists, each opened by byte 1 and closed by byte 0;
    // the last three zeros end the child's properties, its children and the top-level child list.
    const auto nestedLists = [](int depth) {
        return Header() + Prop("VersionNumber", Str("2.0")) + B({0}) + Short("TChild") + Short("") +
               Short("P") + QByteArray(depth, '\1') + QByteArray(depth, '\0') + B({0, 0, 0});
    };
    struct Case
    {
        const char* what;
        QByteArray stream;
        bool whole;
    };
    // Eight levels are read, while 100 and more are refused; 200000 levels would go far past any
    // usable stack depth if they were followed one by one.
    const Case cases[] = {
        {"children 8 deep", nestedChildren(8), true},
        {"lists 8 deep", nestedLists(8), true},
        {"children 100 deep", nestedChildren(100), false},
        {"lists 100 deep", nestedLists(100), false},
        {"lists 200000 deep", nestedLists(200000), false},
        {"children 200000 deep", nestedChildren(200000), false},
    };
    for (const Case& c : cases) {
        // The version comes before any nesting, so it is set whether or not the reading is
        // refused.
        TnuServer record;
        EXPECT_EQ(ReadServerStream(c.stream, record), c.whole) << c.what;
        EXPECT_EQ(record.VersionNumber, u"2.0"_s) << c.what;
    }
}

// Successive reads go into one record, as repeated update checks do, so every read has to
// overwrite only what its stream sets.
TEST(ServerStream, EveryCheckReadsIntoTheSameRecord)
{
    TnuServer record;
    // Reading what the writer made from Full() must give Full() back, field for field.
    ASSERT_TRUE(ReadServerStream(WriteServerStream(Full()), record));
    ASSERT_EQ(record, Full());

    // A later file that sets less changes only what it sets; an empty
    // collection keeps the files.
    ASSERT_TRUE(ReadServerStream(
        Object(Prop("VersionNumber", Str("2.2")) + Prop("ServerFiles", B({14, 0}))), record));
    // Name changes as well, because Object() writes the object name "New" in every header.
    TnuServer expected = Full();
    expected.Name = u"New"_s;
    expected.VersionNumber = u"2.2"_s;
    EXPECT_EQ(record, expected);

    // One file replaces both.
    ASSERT_TRUE(ReadServerStream(
        Object(Prop("ServerFiles", B({14, 1}) + Prop("FileName", Str("only")) + B({0, 0}))),
        record));
    // Fields an item does not set take their defaults: size 0 and target tdApp.
    expected.ServerFiles = {{u"only"_s, 0, tdApp, {}}};
    EXPECT_EQ(record, expected);

    // Reading the same file twice gives the same record.
    TnuServer twice = Before();
    const QByteArray stream = WriteServerStream(Full());
    ASSERT_TRUE(ReadServerStream(stream, twice));
    ASSERT_TRUE(ReadServerStream(stream, twice));
    EXPECT_EQ(twice, Full());
}

// The fields in the order the writer puts them, each with its comparison.
struct FieldProbe
{
    // The field's name, printed when a check on it fails.
    const char* name;
    // Compares just this one field of two records.
    bool (*same)(const TnuServer&, const TnuServer&);
};
// #field turns the field name into the probe's name; the lambda captures nothing, so it converts
// to the plain function pointer in FieldProbe.
#define PROBE(field)                                                                               \
    {                                                                                              \
#field, [](const TnuServer& a, const TnuServer& b) {                                       \
            return a.field == b.field;                                                             \
        }                                                                                          \
    }
// The order must match the order in which the writer puts the fields, because the truncation test
// checks that fields become new in this order.
const FieldProbe kProbes[] = {
    PROBE(Name),           PROBE(Tag),
    PROBE(ServerFiles),    PROBE(Protocol),
    PROBE(FilePath),       PROBE(Port),
    PROBE(Login),          PROBE(UserID),
    PROBE(Password),       PROBE(VersionDate),
    PROBE(VersionNumber),  PROBE(UpgradeMsg),
    PROBE(UpgradeMethod),  PROBE(ExeFile),
    PROBE(ExtractParams),  PROBE(ExitCode),
    PROBE(CloseNetUpdate), PROBE(MiscFilesUpgrade),
    PROBE(SecurityCode),
};
#undef PROBE

// Cuts the writer's stream at every length and checks that the fields read before the cut stay
// read and the rest stay old.
TEST(ServerStream, TruncatedAtEveryOffsetKeepsWhatWasRead)
{
    const TnuServer old = Before();
    const TnuServer full = Full();
    // A field equal in both records could not show whether it was read.
    for (const FieldProbe& probe : kProbes)
        ASSERT_FALSE(probe.same(old, full)) << probe.name << " must differ for this test";
    const QByteArray stream = WriteServerStream(full);

    // Where each field first reads as the full record's; fields are read in
    // order, so these offsets never go down, and once read a field stays so.
    std::vector<qsizetype> firstNew(std::size(kProbes), -1);
    // Runs from the empty stream up to the whole stream, both ends included.
    for (qsizetype n = 0; n <= stream.size(); ++n) {
        TnuServer record = old;
        // Only the uncut stream may be read whole.
        const bool whole = ReadServerStream(stream.first(n), record);
        ASSERT_EQ(whole, n == stream.size()) << "cut at " << n;
        for (std::size_t f = 0; f < std::size(kProbes); ++f) {
            // Records the first cut length at which a field matches Full(); the EXPECT then
            // requires that it matches at every longer cut too.
            const bool isNew = kProbes[f].same(record, full);
            if (isNew && firstNew[f] < 0)
                firstNew[f] = n;
            EXPECT_EQ(isNew, firstNew[f] >= 0) << kProbes[f].name << " cut at " << n;
            // A field that is not yet new must still be old, except ServerFiles, which may hold a
            // list that was only read in part.
            if (!isNew && std::string_view(kProbes[f].name) != "ServerFiles") {
                EXPECT_TRUE(kProbes[f].same(record, old)) << kProbes[f].name << " cut at " << n;
            }
        }
        // The files are the old ones, or the full record's first ones with
        // the last perhaps read in part.
        if (record.ServerFiles != old.ServerFiles) {
            // The list can be shorter than Full()'s; every item but the last must be complete, and
            // the last may lack fields read after the cut.
            ASSERT_LE(record.ServerFiles.size(), full.ServerFiles.size()) << "cut at " << n;
            for (qsizetype i = 0; i + 1 < record.ServerFiles.size(); ++i)
                EXPECT_EQ(record.ServerFiles[i], full.ServerFiles[i]) << "cut at " << n;
        }
    }
    // With -1 for never new, the first-new offsets follow the probe order and never go down.
    for (std::size_t f = 1; f < std::size(kProbes); ++f)
        EXPECT_LE(firstNew[f - 1], firstNew[f]) << kProbes[f].name;
    // The object name is read before the first property.
    EXPECT_LT(firstNew[0], firstNew[1]);
}

// Checks the writer's choice of value forms by looking for exact byte runs in its output.
TEST(ServerStream, WriterChoosesTheStringFormAndWritesEnumerationsAsIdentifiers)
{
    TnuServer record;
    record.Name = u"nu"_s;
    record.Protocol = u"\u20AC"_s;          // Windows-1252 0x80
    record.UpgradeMsg = QString(256, u'x'); // too long for one length byte
    record.VersionNumber = u"1.\u2713"_s;   // not in Windows-1252
    record.FilePath = u"\u0080"_s;          // a control no byte of the page stands for
    record.ExitCode = 0x80000000u;          // past int32: 64-bit
    record.Port = -129;                     // past int8: 16-bit
    record.UpgradeMethod = umUseExternalSetup;
    record.ServerFiles = {{u"f"_s, 1, tdSystem, {}}};
    // Port -129 goes out as int16 FF7F, that is bytes 7F FF; FilePath U+0080 goes out as UTF-16,
    // since byte 0x80 would read back as the euro sign.
    const QByteArray stream = WriteServerStream(record);

    EXPECT_TRUE(
        stream.startsWith("TPF0" + Short("TnuServer") + Short("nu") + Prop("Tag", B({2, 0}))));
    // SecurityCode is written last, an empty value as a zero-length short string, followed by the
    // ends of the properties and of the children.
    EXPECT_TRUE(stream.endsWith(Prop("SecurityCode", Str("")) + B({0, 0})));
    // FileSize 1 fits int8, so it is written as 2, 1; the UTF-16 count 3 counts characters, not
    // bytes.
    const QByteArray expectedParts[] = {
        Prop("Protocol", B({6, 1, 0x80})),
        Prop("UpgradeMsg", B({12}) + Le(256, 4) + QByteArray(256, 'x')),
        Prop("VersionNumber", B({18}) + Le(3, 4) + B({'1', 0, '.', 0, 0x13, 0x27})),
        Prop("FilePath", B({18}) + Le(1, 4) + B({0x80, 0})),
        Prop("ExitCode", B({19}) + Le(0x80000000u, 8)),
        Prop("Port", B({3}) + Le(static_cast<std::uint16_t>(-129), 2)),
        Prop("UpgradeMethod", Ident("umUseExternalSetup")),
        Prop("ServerFiles", B({14, 1}) + Prop("FileName", Str("f")) + Prop("FileSize", B({2, 1})) +
                                Prop("TargetDir", Ident("tdSystem")) + Prop("SubDir", Str("")) +
                                B({0, 0})),
    };
    // The parts are only looked for somewhere in the output; their order is checked by the
    // truncation test instead.
    for (const QByteArray& part : expectedParts)
        EXPECT_TRUE(stream.contains(part)) << part.toHex().toStdString();
}

TEST(ServerStream, WriteThenReadGivesTheSameRecord)
{
    // A default record, Full() and Before() cover empty text, every string form and both
    // enumeration values used there.
    std::vector<TnuServer> records{TnuServer{}, Full(), Before()};
    TnuServer extremes;
    extremes.Tag = INT64_MIN;
    extremes.Port = INT64_MAX;
    extremes.ExitCode = UINT32_MAX;
    // 300 characters do not fit the one length byte of a header name, yet the name must still come
    // back unchanged.
    extremes.Name = QString(300, u'n'); // too long for the object name
    // A lone low surrogate, one character inside Windows-1252 and one outside it.
    extremes.VersionNumber = QString(QChar(0xDC00)) + u"\u00FF\u0100"_s;
    // 70000 characters, a count that needs more than 16 bits.
    extremes.UpgradeMsg = QString(70000, u'\u00E9');
    records.push_back(extremes);
    TnuServer oddName;
    oddName.Name = QString(QChar(0xD800)); // UTF-8 cannot carry it
    records.push_back(oddName);
    TnuServer everyTarget;
    // One file for each target from tdApp to tdTempDir, its name and size set to the target's
    // number, so a wrong target name would show.
    for (int t = tdApp; t <= tdTempDir; ++t)
        everyTarget.ServerFiles.append({QString::number(t), t, static_cast<TnuTargetDir>(t), {}});
    everyTarget.UpgradeMethod = umUseExternalSetup;
    everyTarget.MiscFilesUpgrade = mfuOnlyIfSizeDifferent;
    records.push_back(everyTarget);

    // Each record is read into a fresh default record, so fields the writer leaves out would show
    // as differences.
    for (const TnuServer& original : records) {
        TnuServer read;
        EXPECT_TRUE(ReadServerStream(WriteServerStream(original), read));
        EXPECT_EQ(read, original);
    }
}

// The fuzz target's seeds: writer-made records and hand-made edge cases.
// PURGOMAT_WRITE_SEEDS=<folder> writes them there; otherwise the stored
// seeds are checked against them, so the corpus follows the format.
struct Seed
{
    // The corpus file name under which the seed is stored.
    const char* name;
    QByteArray bytes;
    // Checked in both modes, so a seed's expected result follows any change to the reader.
    bool whole; // read to its end
};

// The first four seeds come from the writer, the rest are made by hand for prefixes, children,
// order indexes, string forms and each way a read can fail.
std::vector<Seed> Seeds()
{
    // Only the version set, so the stream is mostly default values.
    TnuServer small;
    small.VersionNumber = u"1.0.1"_s;
    TnuServer oneFile = Full();
    // One file left, with a message that needs UTF-16 for its en dash.
    oneFile.ServerFiles.removeLast();
    oneFile.UpgradeMsg = u"Neue Version \u2013 jetzt"_s;
    // "collection-index" carries an int64 order index and a file size of 2^40; "strings" holds a
    // UTF-16 surrogate pair, a UTF-8 ä and a single Windows-1252 byte; "deep-lists" opens 64 lists
    // that it never closes.
    return {
        {"full", WriteServerStream(Full()), true},
        {"default", WriteServerStream(TnuServer{}), true},
        {"small", WriteServerStream(small), true},
        {"one-file-utf16", WriteServerStream(oneFile), true},
        {"prefix-position",
         "TPF0" + B({0xF2, 3, 1, 0}) + Short("T") + Short("n") +
             Prop("Port", B({4}) + Le(8080, 4)) + B({0, 0}),
         true},
        {"children",
         Header() + Prop("VersionNumber", Str("2.0")) + B({0}) + Short("TChild") + Short("c") +
             Prop("L", B({1, 2, 1, 12, 1, 0, 0, 0, 'x', 0})) +
             Prop("C", B({14, 2, 0, 1}) + Prop("P", B({9})) + B({0, 0})) + B({0}) + B({0xF0}) +
             Short("TInner") + Short("") + B({0, 0, 0, 0}),
         true},
        {"collection-index",
         Object(Prop("ServerFiles", B({14, 19}) + Le(0, 8) + B({1}) + Prop("FileName", Str("a")) +
                                        Prop("FileSize", B({19}) + Le(1ull << 40, 8)) + B({0, 0}))),
         true},
        {"strings",
         Object(Prop("UpgradeMsg", B({18}) + Le(2, 4) + B({0x3D, 0xD8, 0x00, 0xDE})) +
                Prop("FilePath", B({20}) + Le(2, 4) + "\xC3\xA4") +
                Prop("ExeFile", B({12}) + Le(1, 4) + "\x80")),
         true},
        {"unknown-property", Object(Prop("VersionNumber", Str("1.2")) + Prop("Colour", Str("x"))),
         false},
        {"wrong-type", Object(Prop("Port", Str("80"))), false},
        {"huge-length", Object(Prop("UpgradeMsg", B({18, 0xFF, 0xFF, 0xFF, 0xFF}) + "ab")), false},
        {"truncated", WriteServerStream(Full()).first(60), false},
        {"no-signature", "TPF1" + Short("TnuServer"), false},
        {"deep-lists",
         Header() + B({0}) + Short("T") + Short("") + Short("P") + QByteArray(64, '\1'), false},
    };
}

// Either writes the seeds to a folder or checks the stored corpus byte for byte against them.
TEST(ServerStreamSeeds, MatchTheFormat)
{
    // The corpus is found relative to this source file's own path, not to the working directory.
    const QString folder = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                           u"/../../fuzz/corpus/ServerStreamFuzz"_s;
    // Empty when unset, which selects the comparison.
    const QString writeTo = qEnvironmentVariable("PURGOMAT_WRITE_SEEDS");
    // Each seed must read with the expected result before it is written or compared.
    for (const auto& [name, bytes, whole] : Seeds()) {
        TnuServer record;
        EXPECT_EQ(ReadServerStream(bytes, record), whole) << name;
        // Write mode replaces any old seed of that name and skips the comparison.
        if (!writeTo.isEmpty()) {
            QFile out(writeTo + u'/' + QString::fromLatin1(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(bytes), bytes.size());
            continue;
        }
        // Compare mode: a missing or different file fails the test and names the seed.
        QFile in(folder + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "seed missing: " << name;
        EXPECT_EQ(in.readAll(), bytes) << "seed out of date: " << name;
    }
}

} // namespace
