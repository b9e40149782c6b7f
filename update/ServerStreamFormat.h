#pragma once

// What the reader and the writer of an update information stream share: the
// value types, the values read, the record's fields and how each is read and
// written.
#include "update/ServerRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace pgm::update::stream {

// The value types of the stream that an update information file may hold.
enum ValueType : std::uint8_t
{
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaWString = 18,
    vaInt64 = 19,
    vaUtf8String = 20,
};

constexpr std::string_view kSignature = "TPF0";
constexpr std::uint8_t kPrefixMark = 0xF0;
constexpr std::uint8_t kPrefixHasPosition = 2;
// Nesting of child objects, lists and collections that the reader follows.
// An update file nests one level (its files); the bound only keeps a hostile
// file from exhausting the stack.
constexpr int kMaxDepth = 32;

inline int IntegerWidth(std::uint8_t type)
{
    switch (type) {
    case vaInt8:
        return 1;
    case vaInt16:
        return 2;
    case vaInt32:
        return 4;
    case vaInt64:
        return 8;
    default:
        return 0;
    }
}

// One value that is not a list or a collection.
struct Value
{
    enum class Kind
    {
        Integer,
        Text,
        Identifier,
        Boolean,
        Nil
    };
    Kind kind = Kind::Nil;
    std::int64_t integer = 0;
    bool boolean = false;
    QString text;
    QByteArray identifier;
};

// Identifiers and property names compare without regard to ASCII case.
bool EqualsAsciiNoCase(QByteArrayView a, std::string_view b);

// The text in Windows-1252; none when the code page lacks a character.
std::optional<QByteArray> EncodeWindows1252(const QString& text);

// The identifiers of an enumeration's values, in the order of the values.
std::span<const std::string_view> Identifiers(TnuTargetDir);
std::span<const std::string_view> Identifiers(TnuUpgradeMethod);
std::span<const std::string_view> Identifiers(TnuMiscFilesUpgradeBehavior);

// A value into a field; false, leaving the field alone, when the value is of
// the wrong type for it.
inline bool Convert(const Value& v, QString& out)
{
    if (v.kind != Value::Kind::Text)
        return false;
    out = v.text;
    return true;
}

// The 64-bit fields take an integer of any width. The framework's fields
// were 32 bits wide; the record keeps them wider so that a file size past
// 2 GB is not cut, and what a port out of range means is the transfer's
// concern.
inline bool Convert(const Value& v, std::int64_t& out)
{
    if (v.kind != Value::Kind::Integer)
        return false;
    out = v.integer;
    return true;
}

// An unsigned 32-bit field takes an integer of any width whose value fits. A
// negative or larger value counts as a value of the wrong type and ends the
// reading, rather than being cut to some other number.
inline bool Convert(const Value& v, std::uint32_t& out)
{
    if (v.kind != Value::Kind::Integer || v.integer < 0 || v.integer > std::int64_t{UINT32_MAX})
        return false;
    out = static_cast<std::uint32_t>(v.integer);
    return true;
}

inline bool Convert(const Value& v, bool& out)
{
    if (v.kind != Value::Kind::Boolean)
        return false;
    out = v.boolean;
    return true;
}

// Identifiers match without regard to case, as the names of the language
// they come from do. One the enumeration lacks is a value of the wrong type.
template <typename E>
requires std::is_enum_v<E>
bool Convert(const Value& v, E& out)
{
    if (v.kind != Value::Kind::Identifier)
        return false;
    const auto names = Identifiers(E{});
    const auto found = std::find_if(names.begin(), names.end(), [&](std::string_view name) {
        return EqualsAsciiNoCase(v.identifier, name);
    });
    if (found == names.end())
        return false;
    out = static_cast<E>(found - names.begin());
    return true;
}

class Writer
{
public:
    QByteArray out;

    void Byte(std::uint8_t b) { out.append(static_cast<char>(b)); }
    void Unsigned(int width, std::uint64_t value)
    {
        for (int i = 0; i < width; ++i)
            Byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // Callers pass at most 255 bytes.
    void ShortString(QByteArrayView bytes)
    {
        Byte(static_cast<std::uint8_t>(bytes.size()));
        out.append(bytes);
    }
    void Name(std::string_view name)
    {
        ShortString(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    }

    // The narrowest integer type that holds the value.
    void Put(std::int64_t value)
    {
        for (const std::uint8_t type : {vaInt8, vaInt16, vaInt32, vaInt64}) {
            const int bits = 8 * IntegerWidth(type);
            if (bits == 64 || (value >= -(std::int64_t{1} << (bits - 1)) &&
                               value < (std::int64_t{1} << (bits - 1)))) {
                Byte(type);
                Unsigned(bits / 8, static_cast<std::uint64_t>(value));
                return;
            }
        }
    }
    void Put(std::uint32_t value) { Put(std::int64_t{value}); }
    void Put(bool value) { Byte(value ? vaTrue : vaFalse); }
    // Windows-1252 where the page holds every character, with one length
    // byte when that is enough; UTF-16 otherwise.
    void Put(const QString& text)
    {
        if (const auto ansi = EncodeWindows1252(text)) {
            if (ansi->size() <= 255) {
                Byte(vaString);
                ShortString(*ansi);
            } else {
                Byte(vaLString);
                Unsigned(4, static_cast<std::uint64_t>(ansi->size()));
                out.append(*ansi);
            }
            return;
        }
        Byte(vaWString);
        Unsigned(4, static_cast<std::uint64_t>(text.size()));
        for (const QChar c : text)
            Unsigned(2, c.unicode());
    }
    template <typename E>
    requires std::is_enum_v<E>
    void Put(E value)
    {
        const auto names = Identifiers(E{});
        const auto ordinal = static_cast<std::size_t>(value);
        // A value outside the enumeration has no identifier; a type byte
        // no reader accepts there stops it, as for any field it cannot take.
        if (ordinal >= names.size()) {
            Byte(vaNil);
            return;
        }
        Byte(vaIdent);
        Name(names[ordinal]);
    }
};

// A field of a record: its name, how a value is assigned to it (false: the
// value is of the wrong type) and how it is written. The one collection has
// no assign; the reader handles it itself.
template <typename R> struct Field
{
    std::string_view name;
    bool (*assign)(R&, const Value&);
    void (*write)(Writer&, const R&);
};

template <typename R, auto M> constexpr Field<R> Scalar(std::string_view name)
{
    return {name, [](R& r, const Value& v) { return Convert(v, r.*M); },
            [](Writer& w, const R& r) {
                w.Put(r.*M);
            }};
}

inline constexpr std::array<Field<TServerFile>, 4> kFileFields{
    Scalar<TServerFile, &TServerFile::FileName>("FileName"),
    Scalar<TServerFile, &TServerFile::FileSize>("FileSize"),
    Scalar<TServerFile, &TServerFile::TargetDir>("TargetDir"),
    Scalar<TServerFile, &TServerFile::SubDir>("SubDir"),
};

// The collection of files, written as the record's ServerFiles field.
void WriteServerFiles(Writer& w, const TnuServer& r);

// In declaration order. Name is written as the object name unless it cannot
// be one.
inline constexpr std::array<Field<TnuServer>, 19> kServerFields{
    Scalar<TnuServer, &TnuServer::Name>("Name"),
    Scalar<TnuServer, &TnuServer::Tag>("Tag"),
    Field<TnuServer>{"ServerFiles", nullptr, WriteServerFiles},
    Scalar<TnuServer, &TnuServer::Protocol>("Protocol"),
    Scalar<TnuServer, &TnuServer::FilePath>("FilePath"),
    Scalar<TnuServer, &TnuServer::Port>("Port"),
    Scalar<TnuServer, &TnuServer::Login>("Login"),
    Scalar<TnuServer, &TnuServer::UserID>("UserID"),
    Scalar<TnuServer, &TnuServer::Password>("Password"),
    Scalar<TnuServer, &TnuServer::VersionDate>("VersionDate"),
    Scalar<TnuServer, &TnuServer::VersionNumber>("VersionNumber"),
    Scalar<TnuServer, &TnuServer::UpgradeMsg>("UpgradeMsg"),
    Scalar<TnuServer, &TnuServer::UpgradeMethod>("UpgradeMethod"),
    Scalar<TnuServer, &TnuServer::ExeFile>("ExeFile"),
    Scalar<TnuServer, &TnuServer::ExtractParams>("ExtractParams"),
    Scalar<TnuServer, &TnuServer::ExitCode>("ExitCode"),
    Scalar<TnuServer, &TnuServer::CloseNetUpdate>("CloseNetUpdate"),
    Scalar<TnuServer, &TnuServer::MiscFilesUpgrade>("MiscFilesUpgrade"),
    Scalar<TnuServer, &TnuServer::SecurityCode>("SecurityCode"),
};

} // namespace pgm::update::stream
