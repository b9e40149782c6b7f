#include "update/ServerStream.h"

#include "l10n/TranslationData.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace pgm::update {

namespace {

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
// Nesting of child objects, lists and collections that a reader follows. An
// update file nests one level (its files); this only keeps a hostile file
// from exhausting the stack.
constexpr int kMaxDepth = 32;

// Reads from a byte buffer; every read checks the bytes are there, so no
// length field can take it past the end.
class Cursor
{
public:
    explicit Cursor(QByteArrayView data) : data_(data) {}

    std::optional<std::uint8_t> Peek() const
    {
        if (pos_ >= data_.size())
            return std::nullopt;
        return static_cast<std::uint8_t>(data_[pos_]);
    }
    bool Byte(std::uint8_t& out)
    {
        const auto next = Peek();
        if (!next)
            return false;
        out = *next;
        ++pos_;
        return true;
    }
    bool Bytes(std::uint64_t count, QByteArrayView& out)
    {
        if (count > static_cast<std::uint64_t>(data_.size() - pos_))
            return false;
        out = data_.sliced(pos_, static_cast<qsizetype>(count));
        pos_ += static_cast<qsizetype>(count);
        return true;
    }
    // Little-endian, width bytes (1 to 8).
    bool Unsigned(int width, std::uint64_t& out)
    {
        QByteArrayView bytes;
        if (!Bytes(static_cast<std::uint64_t>(width), bytes))
            return false;
        out = 0;
        for (int i = width - 1; i >= 0; --i)
            out = (out << 8) | static_cast<std::uint8_t>(bytes[i]);
        return true;
    }

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

// One value of a property that is not a list or a collection.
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

bool EqualsAsciiNoCase(QByteArrayView a, std::string_view b)
{
    if (a.size() != static_cast<qsizetype>(b.size()))
        return false;
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[static_cast<std::size_t>(i)]))
            return false;
    }
    return true;
}

// The characters that the bytes 0x80-0x9F stand for in Windows-1252; the
// other bytes stand for the code point of their own value.
const std::array<char16_t, 32>& Windows1252High()
{
    static const std::array<char16_t, 32> high = [] {
        std::array<char16_t, 32> table{};
        for (int i = 0; i < 32; ++i) {
            const char byte = static_cast<char>(0x80 + i);
            table[static_cast<std::size_t>(i)] =
                l10n::DecodeWindows1252(QByteArrayView(&byte, 1)).at(0).unicode();
        }
        return table;
    }();
    return high;
}

std::optional<QByteArray> EncodeWindows1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const auto& high = Windows1252High();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(static_cast<char>(u));
            continue;
        }
        const auto found = std::find(high.begin(), high.end(), u);
        if (found == high.end())
            return std::nullopt;
        bytes.append(static_cast<char>(0x80 + (found - high.begin())));
    }
    return bytes;
}

// Writes the stream's values.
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
    // Up to 255 bytes; longer names are cut by the callers' choice.
    void ShortString(QByteArrayView bytes)
    {
        Byte(static_cast<std::uint8_t>(bytes.size()));
        out.append(bytes);
    }
    void Name(std::string_view name)
    {
        ShortString(QByteArrayView(name.data(), qsizetype(name.size())));
    }
    void Integer(std::int64_t value)
    {
        if (value >= INT8_MIN && value <= INT8_MAX) {
            Byte(vaInt8);
            Unsigned(1, static_cast<std::uint64_t>(value));
        } else if (value >= INT16_MIN && value <= INT16_MAX) {
            Byte(vaInt16);
            Unsigned(2, static_cast<std::uint64_t>(value));
        } else if (value >= INT32_MIN && value <= INT32_MAX) {
            Byte(vaInt32);
            Unsigned(4, static_cast<std::uint64_t>(value));
        } else {
            Byte(vaInt64);
            Unsigned(8, static_cast<std::uint64_t>(value));
        }
    }
    void Text(const QString& text)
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
    void Boolean(bool value) { Byte(value ? vaTrue : vaFalse); }
    void Identifier(std::string_view name)
    {
        Byte(vaIdent);
        Name(name);
    }
};

// A field of a record: its name, how a value is assigned to it (false: the
// value is of the wrong type) and how it is written.
template <typename R> struct Field
{
    std::string_view name;
    bool (*assign)(R&, const Value&);
    void (*write)(Writer&, const R&);
};

template <typename R, QString R::*M> constexpr Field<R> TextField(std::string_view name)
{
    return {name,
            [](R& r, const Value& v) {
                if (v.kind != Value::Kind::Text)
                    return false;
                r.*M = v.text;
                return true;
            },
            [](Writer& w, const R& r) {
                w.Text(r.*M);
            }};
}

// The 64-bit fields take an integer of any width. The framework's fields were
// 32 bits wide, but the record keeps them wider so that a file size past
// 2 GB is not cut; what a port out of range means is the transfer's concern.
template <typename R, std::int64_t R::*M> constexpr Field<R> IntegerField(std::string_view name)
{
    return {name,
            [](R& r, const Value& v) {
                if (v.kind != Value::Kind::Integer)
                    return false;
                r.*M = v.integer;
                return true;
            },
            [](Writer& w, const R& r) {
                w.Integer(r.*M);
            }};
}

// An unsigned 32-bit field takes an integer of any width whose value fits;
// a negative or larger value is a value of the wrong type and ends the
// reading, rather than being cut to some other number.
template <typename R, std::uint32_t R::*M> constexpr Field<R> Unsigned32Field(std::string_view name)
{
    return {name,
            [](R& r, const Value& v) {
                if (v.kind != Value::Kind::Integer || v.integer < 0 ||
                    v.integer > std::int64_t{UINT32_MAX})
                    return false;
                r.*M = static_cast<std::uint32_t>(v.integer);
                return true;
            },
            [](Writer& w, const R& r) {
                w.Integer(r.*M);
            }};
}

template <typename R, bool R::*M> constexpr Field<R> BooleanField(std::string_view name)
{
    return {name,
            [](R& r, const Value& v) {
                if (v.kind != Value::Kind::Boolean)
                    return false;
                r.*M = v.boolean;
                return true;
            },
            [](Writer& w, const R& r) {
                w.Boolean(r.*M);
            }};
}

template <std::size_t N> struct EnumNames
{
    std::array<std::string_view, N> names;
};

constexpr EnumNames<8> kTargetDirNames{{"tdApp", "tdProgramFiles", "tdWindows", "tdSystem",
                                        "tdCommonAppData", "tdCommonDesktop",
                                        "tdCommonProgramFiles", "tdTempDir"}};
constexpr EnumNames<3> kUpgradeMethodNames{
    {"umSelfUpgrade", "umUseExternalSetup", "umRedirectToURL"}};
constexpr EnumNames<2> kMiscFilesNames{{"mfuAlwaysDownload", "mfuOnlyIfSizeDifferent"}};

// Identifiers match without regard to case, as the names of the language
// they come from do. An identifier the enumeration does not have is a value
// of the wrong type.
template <typename R, typename E, E R::*M, const auto& Names>
constexpr Field<R> EnumField(std::string_view name)
{
    return {name,
            [](R& r, const Value& v) {
                if (v.kind != Value::Kind::Identifier)
                    return false;
                for (std::size_t i = 0; i < Names.names.size(); ++i) {
                    if (EqualsAsciiNoCase(v.identifier, Names.names[i])) {
                        r.*M = static_cast<E>(i);
                        return true;
                    }
                }
                return false;
            },
            [](Writer& w, const R& r) {
                const auto ordinal = static_cast<std::size_t>(r.*M);
                // A value outside the enumeration has no identifier; leaving
                // the field out lets a reader keep its own value.
                if (ordinal < Names.names.size())
                    w.Identifier(Names.names[ordinal]);
            }};
}

constexpr std::array<Field<TServerFile>, 4> kFileFields{
    TextField<TServerFile, &TServerFile::FileName>("FileName"),
    IntegerField<TServerFile, &TServerFile::FileSize>("FileSize"),
    EnumField<TServerFile, TnuTargetDir, &TServerFile::TargetDir, kTargetDirNames>("TargetDir"),
    TextField<TServerFile, &TServerFile::SubDir>("SubDir"),
};

void WriteServerFiles(Writer& w, const TnuServer& r)
{
    w.Byte(vaCollection);
    for (const TServerFile& file : r.ServerFiles) {
        w.Byte(vaList);
        for (const auto& field : kFileFields) {
            w.Name(field.name);
            field.write(w, file);
        }
        w.Byte(vaNull);
    }
    w.Byte(vaNull);
}

// ServerFiles is the one collection; its assign is empty and the reader
// handles it itself. Name is written as the object name and only read here.
constexpr std::string_view kServerFilesName = "ServerFiles";
constexpr std::array<Field<TnuServer>, 19> kServerFields{
    TextField<TnuServer, &TnuServer::Name>("Name"),
    IntegerField<TnuServer, &TnuServer::Tag>("Tag"),
    Field<TnuServer>{kServerFilesName, nullptr, WriteServerFiles},
    TextField<TnuServer, &TnuServer::Protocol>("Protocol"),
    TextField<TnuServer, &TnuServer::FilePath>("FilePath"),
    IntegerField<TnuServer, &TnuServer::Port>("Port"),
    BooleanField<TnuServer, &TnuServer::Login>("Login"),
    TextField<TnuServer, &TnuServer::UserID>("UserID"),
    TextField<TnuServer, &TnuServer::Password>("Password"),
    TextField<TnuServer, &TnuServer::VersionDate>("VersionDate"),
    TextField<TnuServer, &TnuServer::VersionNumber>("VersionNumber"),
    TextField<TnuServer, &TnuServer::UpgradeMsg>("UpgradeMsg"),
    EnumField<TnuServer, TnuUpgradeMethod, &TnuServer::UpgradeMethod, kUpgradeMethodNames>(
        "UpgradeMethod"),
    TextField<TnuServer, &TnuServer::ExeFile>("ExeFile"),
    TextField<TnuServer, &TnuServer::ExtractParams>("ExtractParams"),
    Unsigned32Field<TnuServer, &TnuServer::ExitCode>("ExitCode"),
    BooleanField<TnuServer, &TnuServer::CloseNetUpdate>("CloseNetUpdate"),
    EnumField<TnuServer, TnuMiscFilesUpgradeBehavior, &TnuServer::MiscFilesUpgrade,
              kMiscFilesNames>("MiscFilesUpgrade"),
    TextField<TnuServer, &TnuServer::SecurityCode>("SecurityCode"),
};

template <typename R, std::size_t N>
const Field<R>* FindField(const std::array<Field<R>, N>& fields, QByteArrayView name)
{
    for (const auto& field : fields) {
        if (EqualsAsciiNoCase(name, field.name))
            return &field;
    }
    return nullptr;
}

// Reads one stream into the record. Every member returns false where the
// reading stops; the record then keeps what was assigned so far.
class Reader
{
public:
    Reader(QByteArrayView data, TnuServer& record) : in_(data), record_(record) {}

    bool Read()
    {
        QByteArrayView signature;
        if (!in_.Bytes(kSignature.size(), signature) ||
            signature != QByteArrayView(kSignature.data(), qsizetype(kSignature.size())))
            return false;
        QByteArrayView objectName;
        if (!Prefix() || !ShortString(objectName) /* class name, not checked */ ||
            !ShortString(objectName))
            return false;
        record_.Name = QString::fromUtf8(objectName);
        if (!RecordProperties())
            return false;
        // Bytes after the object are not looked at.
        return Children(1);
    }

private:
    bool Prefix()
    {
        const auto next = in_.Peek();
        if (!next || *next < kPrefixMark)
            return bool(next);
        std::uint8_t flags = 0;
        in_.Byte(flags);
        if ((flags & kPrefixHasPosition) == 0)
            return true;
        std::uint8_t type = 0;
        std::int64_t position = 0;
        return in_.Byte(type) && Integer(type, position);
    }

    bool ShortString(QByteArrayView& out)
    {
        std::uint8_t length = 0;
        return in_.Byte(length) && in_.Bytes(length, out);
    }

    // A property name, or false at the 0 byte that ends the list (atEnd set)
    // or where the stream stops.
    bool PropertyName(QByteArrayView& name, bool& atEnd)
    {
        const auto next = in_.Peek();
        if (!next)
            return false;
        if (*next == vaNull) {
            std::uint8_t end = 0;
            in_.Byte(end);
            atEnd = true;
            return false;
        }
        return ShortString(name);
    }

    bool Integer(std::uint8_t type, std::int64_t& out)
    {
        std::uint64_t raw = 0;
        switch (type) {
        case vaInt8:
            if (!in_.Unsigned(1, raw))
                return false;
            out = static_cast<std::int8_t>(raw);
            return true;
        case vaInt16:
            if (!in_.Unsigned(2, raw))
                return false;
            out = static_cast<std::int16_t>(raw);
            return true;
        case vaInt32:
            if (!in_.Unsigned(4, raw))
                return false;
            out = static_cast<std::int32_t>(raw);
            return true;
        case vaInt64:
            if (!in_.Unsigned(8, raw))
                return false;
            out = static_cast<std::int64_t>(raw);
            return true;
        default:
            return false;
        }
    }

    static bool IsInteger(std::uint8_t type)
    {
        return type == vaInt8 || type == vaInt16 || type == vaInt32 || type == vaInt64;
    }

    // A value that is neither a list nor a collection; false for those, for
    // type bytes the stream does not know and for data past the end.
    bool Scalar(std::uint8_t type, Value& value)
    {
        std::uint64_t length = 0;
        QByteArrayView bytes;
        switch (type) {
        case vaInt8:
        case vaInt16:
        case vaInt32:
        case vaInt64:
            value.kind = Value::Kind::Integer;
            return Integer(type, value.integer);
        case vaString:
            value.kind = Value::Kind::Text;
            if (!ShortString(bytes))
                return false;
            value.text = l10n::DecodeWindows1252(bytes);
            return true;
        case vaLString:
            value.kind = Value::Kind::Text;
            if (!in_.Unsigned(4, length) || !in_.Bytes(length, bytes))
                return false;
            value.text = l10n::DecodeWindows1252(bytes);
            return true;
        case vaUtf8String:
            value.kind = Value::Kind::Text;
            if (!in_.Unsigned(4, length) || !in_.Bytes(length, bytes))
                return false;
            value.text = QString::fromUtf8(bytes);
            return true;
        case vaWString:
            value.kind = Value::Kind::Text;
            // A count of code units; the bytes are checked before any
            // allocation, so a count of 4 G costs nothing.
            if (!in_.Unsigned(4, length) || !in_.Bytes(length * 2, bytes))
                return false;
            value.text.resize(static_cast<qsizetype>(length));
            for (qsizetype i = 0; i < value.text.size(); ++i)
                value.text[i] = QChar(
                    static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                          (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8)));
            return true;
        case vaIdent:
            value.kind = Value::Kind::Identifier;
            if (!ShortString(bytes))
                return false;
            value.identifier = bytes.toByteArray();
            return true;
        case vaFalse:
        case vaTrue:
            value.kind = Value::Kind::Boolean;
            value.boolean = type == vaTrue;
            return true;
        case vaNil:
            value.kind = Value::Kind::Nil;
            return true;
        default:
            return false;
        }
    }

    template <typename R, std::size_t N>
    bool AssignProperty(const std::array<Field<R>, N>& fields, QByteArrayView name, R& target,
                        const Field<R>*& found)
    {
        found = FindField(fields, name);
        if (!found)
            return false;
        if (!found->assign)
            return true; // the caller reads the collection
        std::uint8_t type = 0;
        Value value;
        return in_.Byte(type) && Scalar(type, value) && found->assign(target, value);
    }

    bool RecordProperties()
    {
        for (;;) {
            QByteArrayView name;
            bool atEnd = false;
            if (!PropertyName(name, atEnd))
                return atEnd;
            const Field<TnuServer>* field = nullptr;
            if (!AssignProperty(kServerFields, name, record_, field))
                return false;
            if (!field->assign && !ServerFiles())
                return false;
        }
    }

    bool ServerFiles()
    {
        std::uint8_t type = 0;
        if (!in_.Byte(type) || type != vaCollection)
            return false;
        bool cleared = false;
        for (;;) {
            if (!ItemStart())
                return atListEnd_;
            // The items read so far replace the old list, even when the
            // stream stops inside one of them.
            if (!cleared) {
                record_.ServerFiles.clear();
                cleared = true;
            }
            record_.ServerFiles.append(TServerFile{});
            const qsizetype index = record_.ServerFiles.size() - 1;
            for (;;) {
                QByteArrayView name;
                bool atEnd = false;
                if (!PropertyName(name, atEnd)) {
                    if (!atEnd)
                        return false;
                    break;
                }
                const Field<TServerFile>* field = nullptr;
                if (!AssignProperty(kFileFields, name, record_.ServerFiles[index], field))
                    return false;
            }
        }
    }

    // The start of a collection item: its optional order index and the list
    // byte. False at the 0 byte that ends the collection (atListEnd_ set) or
    // where the stream stops.
    bool ItemStart()
    {
        atListEnd_ = false;
        std::uint8_t type = 0;
        if (!in_.Byte(type))
            return false;
        if (type == vaNull) {
            atListEnd_ = true;
            return false;
        }
        if (IsInteger(type)) {
            std::int64_t order = 0;
            if (!Integer(type, order) || !in_.Byte(type))
                return false;
        }
        return type == vaList;
    }

    // Any value, read and dropped: the properties of child objects.
    bool SkipValue(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        std::uint8_t type = 0;
        if (!in_.Byte(type))
            return false;
        if (type == vaList) {
            for (;;) {
                const auto next = in_.Peek();
                if (!next)
                    return false;
                if (*next == vaNull)
                    return in_.Byte(type);
                if (!SkipValue(depth + 1))
                    return false;
            }
        }
        if (type == vaCollection) {
            for (;;) {
                if (!ItemStart())
                    return atListEnd_;
                if (!SkipProperties(depth + 1))
                    return false;
            }
        }
        Value ignored;
        return Scalar(type, ignored);
    }

    bool SkipProperties(int depth)
    {
        for (;;) {
            QByteArrayView name;
            bool atEnd = false;
            if (!PropertyName(name, atEnd))
                return atEnd;
            if (!SkipValue(depth))
                return false;
        }
    }

    // The child list of an object at depth - 1. An update file has no
    // children; their properties belong to no field of the record and are
    // passed over.
    bool Children(int depth)
    {
        for (;;) {
            const auto next = in_.Peek();
            if (!next)
                return false;
            std::uint8_t end = 0;
            if (*next == vaNull)
                return in_.Byte(end);
            if (depth > kMaxDepth)
                return false;
            QByteArrayView name;
            if (!Prefix() || !ShortString(name) || !ShortString(name) ||
                !SkipProperties(depth + 1) || !Children(depth + 1))
                return false;
        }
    }

    Cursor in_;
    TnuServer& record_;
    bool atListEnd_ = false;
};

} // namespace

bool ReadServerStream(QByteArrayView data, TnuServer& record)
{
    return Reader(data, record).Read();
}

QByteArray WriteServerStream(const TnuServer& record)
{
    Writer w;
    w.out.append(kSignature.data(), qsizetype(kSignature.size()));
    w.Name("TnuServer");
    // A name too long for the object name's length byte, or one that UTF-8
    // cannot carry (a lone surrogate), goes in as a property, which the
    // reader accepts too.
    const QByteArray name = record.Name.toUtf8();
    const bool nameFits = name.size() <= 255 && QString::fromUtf8(name) == record.Name;
    w.ShortString(nameFits ? name : QByteArray());
    for (const auto& field : kServerFields) {
        if (field.name == "Name" && nameFits)
            continue;
        w.Name(field.name);
        field.write(w, record);
    }
    w.Byte(vaNull); // end of the properties
    w.Byte(vaNull); // no children
    return w.out;
}

} // namespace pgm::update
