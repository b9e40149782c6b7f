#include "update/ServerStream.h"

#include "l10n/TranslationData.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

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
// Nesting of child objects, lists and collections that the reader follows.
// An update file nests one level (its files); the bound only keeps a hostile
// file from exhausting the stack.
constexpr int kMaxDepth = 32;

int IntegerWidth(std::uint8_t type)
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

// Reads from a byte buffer; every read checks that the bytes are there, so
// no length field can take it past the end.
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
    bool Byte(std::uint8_t& out)
    {
        std::uint64_t value = 0;
        const bool read = Unsigned(1, value);
        out = static_cast<std::uint8_t>(value);
        return read;
    }

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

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

bool EqualsAsciiNoCase(QByteArrayView a, std::string_view b)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    return a.size() == static_cast<qsizetype>(b.size()) &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

// The characters that the bytes 0x80-0x9F stand for in Windows-1252; every
// other byte stands for the code point of its own value.
const std::array<char16_t, 32>& Windows1252High()
{
    static const std::array<char16_t, 32> high = [] {
        std::array<char16_t, 32> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            const char byte = static_cast<char>(0x80 + i);
            table[i] = l10n::DecodeWindows1252(QByteArrayView(&byte, 1)).at(0).unicode();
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

std::span<const std::string_view> Identifiers(TnuTargetDir)
{
    return kTargetDirNames;
}
std::span<const std::string_view> Identifiers(TnuUpgradeMethod)
{
    return kUpgradeMethodNames;
}
std::span<const std::string_view> Identifiers(TnuMiscFilesUpgradeBehavior)
{
    return kMiscFilesNames;
}

// A value into a field; false, leaving the field alone, when the value is of
// the wrong type for it.
bool Convert(const Value& v, QString& out)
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
bool Convert(const Value& v, std::int64_t& out)
{
    if (v.kind != Value::Kind::Integer)
        return false;
    out = v.integer;
    return true;
}

// An unsigned 32-bit field takes an integer of any width whose value fits. A
// negative or larger value counts as a value of the wrong type and ends the
// reading, rather than being cut to some other number.
bool Convert(const Value& v, std::uint32_t& out)
{
    if (v.kind != Value::Kind::Integer || v.integer < 0 || v.integer > std::int64_t{UINT32_MAX})
        return false;
    out = static_cast<std::uint32_t>(v.integer);
    return true;
}

bool Convert(const Value& v, bool& out)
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

constexpr std::array<Field<TServerFile>, 4> kFileFields{
    Scalar<TServerFile, &TServerFile::FileName>("FileName"),
    Scalar<TServerFile, &TServerFile::FileSize>("FileSize"),
    Scalar<TServerFile, &TServerFile::TargetDir>("TargetDir"),
    Scalar<TServerFile, &TServerFile::SubDir>("SubDir"),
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

// In declaration order. Name is written as the object name unless it cannot
// be one.
constexpr std::array<Field<TnuServer>, 19> kServerFields{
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

// Reads one stream into the record. Every member returns false where the
// reading stops; the record then keeps what was assigned so far.
class Reader
{
public:
    Reader(QByteArrayView data, TnuServer& record) : in_(data), record_(record) {}

    bool Read()
    {
        QByteArrayView bytes;
        if (!in_.Bytes(kSignature.size(), bytes) ||
            bytes != QByteArrayView(kSignature.data(), qsizetype(kSignature.size())))
            return false;
        // The class name is not checked.
        if (!Prefix() || !ShortString(bytes) || !ShortString(bytes))
            return false;
        record_.Name = QString::fromUtf8(bytes);
        // Bytes after the object are not looked at.
        return Properties(kServerFields, record_) && Children(1);
    }

private:
    bool Prefix()
    {
        const auto next = in_.Peek();
        if (!next || *next < kPrefixMark)
            return next.has_value();
        std::uint8_t flags = 0;
        std::uint8_t type = 0;
        std::int64_t position = 0; // among the parent's children; not needed
        return in_.Byte(flags) &&
               ((flags & kPrefixHasPosition) == 0 || (in_.Byte(type) && Integer(type, position)));
    }

    bool ShortString(QByteArrayView& out)
    {
        std::uint8_t length = 0;
        return in_.Byte(length) && in_.Bytes(length, out);
    }

    // The 0 byte that ends a list, taken when it is next.
    bool ListEnd()
    {
        std::uint8_t end = 0;
        return in_.Peek() == vaNull && in_.Byte(end);
    }

    bool Integer(std::uint8_t type, std::int64_t& out)
    {
        const int width = IntegerWidth(type);
        std::uint64_t raw = 0;
        if (width == 0 || !in_.Unsigned(width, raw))
            return false;
        const int unused = 64 - 8 * width;
        out = static_cast<std::int64_t>(raw << unused) >> unused;
        return true;
    }

    // A value that is neither a list nor a collection; false for those, for
    // type bytes the stream does not know and for data past the end.
    bool ReadValue(std::uint8_t type, Value& value)
    {
        if (IntegerWidth(type) != 0) {
            value.kind = Value::Kind::Integer;
            return Integer(type, value.integer);
        }
        switch (type) {
        case vaFalse:
        case vaTrue:
            value.kind = Value::Kind::Boolean;
            value.boolean = type == vaTrue;
            return true;
        case vaNil:
            value.kind = Value::Kind::Nil;
            return true;
        case vaString:
        case vaIdent:
        case vaLString:
        case vaUtf8String:
        case vaWString:
            break;
        default:
            return false;
        }
        // The bytes are checked before anything is allocated, so a length
        // of 4 G costs nothing.
        const int lengthWidth = type == vaString || type == vaIdent ? 1 : 4;
        const std::uint64_t unit = type == vaWString ? 2 : 1;
        std::uint64_t length = 0;
        QByteArrayView bytes;
        if (!in_.Unsigned(lengthWidth, length) || !in_.Bytes(length * unit, bytes))
            return false;
        value.kind = type == vaIdent ? Value::Kind::Identifier : Value::Kind::Text;
        if (type == vaIdent) {
            value.identifier = bytes.toByteArray();
        } else if (type == vaUtf8String) {
            value.text = QString::fromUtf8(bytes);
        } else if (type == vaWString) {
            value.text.resize(static_cast<qsizetype>(length));
            for (qsizetype i = 0; i < value.text.size(); ++i)
                value.text[i] = QChar(
                    static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                          (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8)));
        } else {
            value.text = l10n::DecodeWindows1252(bytes);
        }
        return true;
    }

    template <typename R, std::size_t N>
    bool Properties(const std::array<Field<R>, N>& fields, R& target)
    {
        for (;;) {
            QByteArrayView name;
            if (ListEnd())
                return true;
            if (!ShortString(name))
                return false;
            const auto field = std::find_if(fields.begin(), fields.end(), [&](const Field<R>& f) {
                return EqualsAsciiNoCase(name, f.name);
            });
            if (field == fields.end())
                return false;
            if (!field->assign) {
                if (!ServerFiles())
                    return false;
                continue;
            }
            std::uint8_t type = 0;
            Value value;
            if (!in_.Byte(type) || !ReadValue(type, value) || !field->assign(target, value))
                return false;
        }
    }

    bool ServerFiles()
    {
        std::uint8_t type = 0;
        if (!in_.Byte(type) || type != vaCollection)
            return false;
        for (bool first = true;; first = false) {
            if (ListEnd())
                return true;
            if (!ItemStart())
                return false;
            // The items read replace the old list, even when the stream stops
            // inside one of them; a collection without items keeps it.
            if (first)
                record_.ServerFiles.clear();
            record_.ServerFiles.append(TServerFile{});
            if (!Properties(kFileFields, record_.ServerFiles.last()))
                return false;
        }
    }

    // The start of a collection item: its optional order index, which is
    // not needed, and the list byte.
    bool ItemStart()
    {
        std::uint8_t type = 0;
        std::int64_t order = 0;
        if (!in_.Byte(type))
            return false;
        if (IntegerWidth(type) != 0 && (!Integer(type, order) || !in_.Byte(type)))
            return false;
        return type == vaList;
    }

    // Any value, read and dropped: the properties of child objects.
    bool SkipValue(int depth)
    {
        std::uint8_t type = 0;
        if (depth > kMaxDepth || !in_.Byte(type))
            return false;
        if (type == vaList) {
            while (!ListEnd()) {
                if (!SkipValue(depth + 1))
                    return false;
            }
            return true;
        }
        if (type == vaCollection) {
            while (!ListEnd()) {
                if (!ItemStart() || !SkipProperties(depth + 1))
                    return false;
            }
            return true;
        }
        Value ignored;
        return ReadValue(type, ignored);
    }

    bool SkipProperties(int depth)
    {
        QByteArrayView name;
        while (!ListEnd()) {
            if (!ShortString(name) || !SkipValue(depth))
                return false;
        }
        return true;
    }

    // The child list of an object at depth - 1. An update file has no
    // children; their properties belong to no field of the record and are
    // passed over.
    bool Children(int depth)
    {
        QByteArrayView name;
        while (!ListEnd()) {
            if (depth > kMaxDepth || !Prefix() || !ShortString(name) || !ShortString(name) ||
                !SkipProperties(depth + 1) || !Children(depth + 1))
                return false;
        }
        return true;
    }

    Cursor in_;
    TnuServer& record_;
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
    // A name too long for the object name's length byte, or one UTF-8
    // cannot carry (a lone surrogate), goes in as a property.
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
