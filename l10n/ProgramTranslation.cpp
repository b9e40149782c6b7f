/*
 * Gives the program's language names and its embedded translation data, and loads that data into a
 * store with the update location in place of the token. The location is encoded so that the 8-bit
 * reading of the data decodes it to the same characters. TProgramTranslation sets delimiter code
 * 1, loads, sets the form and then links the store. Both sides start on language 1, so linking
 * does not put the texts on the form.
 */
#include "l10n/ProgramTranslation.h"

#include <QFile>

#include <optional>

namespace pgm::l10n {

namespace {

// The byte of a character in the Windows-1252 code page; none for a
// character the page lacks and for control characters.
std::optional<QByteArray> EncodeWindows1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The whole range U+0080..U+009F is refused, because those bytes decode to the page's high
        // characters.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return std::nullopt;
        if (u <= 0xFF) {
            bytes.append(static_cast<char>(u));
            continue;
        }
        // The characters the page keeps at 0x80..0x9F.
        static const QString high = [] {
            // Built once from bytes 0x80..0x9F, so a character's index is its byte offset.
            // Example: U+20AC is at index 0 and becomes byte 0x80.
            QByteArray codes;
            for (int b = 0x80; b <= 0x9F; ++b)
                codes.append(static_cast<char>(b));
            return DecodeWindows1252(codes);
        }();
        const qsizetype index = high.indexOf(c);
        if (index < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(0x80 + index));
    }
    return bytes;
}

} // namespace

QStringList ProgramLanguageNames()
{
    return {QStringLiteral("GERMAN"), QStringLiteral("ENGLISH"), QStringLiteral("SPAIN"),
            QStringLiteral("ITALIAN"), QStringLiteral("FRANCE")};
}

QByteArray ProgramTranslationData()
{
    QFile file(QStringLiteral(":/l10n/OnlineUpdate.translation"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool LoadProgramTranslation(TLangStore& store, const QString& updateUrlPath)
{
    QByteArray data = ProgramTranslationData();
    const std::optional<QByteArray> path = EncodeWindows1252(updateUrlPath);
    // Every occurrence of the token is replaced; a location that cannot be encoded leaves an empty
    // value.
    data.replace(QByteArrayView(kUpdateUrlPathToken), path.value_or(QByteArray()));
    store.LoadTranslationData(data);
    return path.has_value();
}

TProgramTranslation::TProgramTranslation(const QString& updateUrlPath, QObject* ownerForm)
    : LangDispatcher1(ProgramLanguageNames()), LangStore1(QString::fromUtf16(kProgramOwnerClass))
{
    // Set before loading: with code 1 the load converts no tabs, so tabs in values stay as they
    // are.
    LangStore1.SetLangDelim(QChar(1));
    urlPathStored_ = LoadProgramTranslation(LangStore1, updateUrlPath);
    LangStore1.SetOwnerForm(ownerForm);
    LangDispatcher1.Link(LangStore1);
}

} // namespace pgm::l10n
