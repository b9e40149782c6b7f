#include "update/ServerStream.h"

#include "l10n/TranslationData.h"
#include "update/ServerStreamFormat.h"

namespace pgm::update {
namespace stream {
namespace {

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

} // namespace

bool EqualsAsciiNoCase(QByteArrayView a, std::string_view b)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    return a.size() == static_cast<qsizetype>(b.size()) &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char x, char y) { return lower(x) == lower(y); });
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

} // namespace stream

QByteArray WriteServerStream(const TnuServer& record)
{
    using namespace stream;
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