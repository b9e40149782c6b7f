#include "update/ServerStream.h"

#include "l10n/TranslationData.h"
#include "update/ServerStreamFormat.h"

namespace pgm::update {
namespace {

using namespace stream;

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

} // namespace pgm::update
