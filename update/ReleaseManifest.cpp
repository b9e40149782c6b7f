/*
 * Writes and reads a signed release list. It has a fixed first line, then one Name, Version,
 * Expires and Info line each, then any number of File lines, all as "Key: value", and finally a
 * Signature line over every byte before it. WriteReleaseManifest checks the values, builds that
 * text, signs it with SignDetached and appends the signature. ReadReleaseManifest splits off the
 * last line and verifies the signature over the rest before it parses any line.
 * CheckReleaseBinding ties a read manifest to the downloaded information bytes and their parsed
 * record. CheckReleaseFile compares a downloaded file's size and SHA-256 with its File line. Sizes
 * are decimal and hashes 64 lower-case hex digits in both directions, so whatever is written
 * parses back.
 */
#include "update/ReleaseManifest.h"

#include "platform/RegularFile.h"
#include "update/Signature.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

namespace pgm::update {

namespace {

// Compared exactly with the first signed line, after a trailing CR is dropped.
constexpr QByteArrayView kFirstLine = "Purgomat release 1";
constexpr QByteArrayView kSignatureKey = "Signature: ";
// Sizes beyond this are no file anyone downloads; keeps the arithmetic exact.
constexpr qint64 kMaxFileSize = qint64(1) << 50;

// Rejects characters below 0x20 and DEL. A name carrying a line end would otherwise split into an
// extra line when written.
bool HasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString ExpiresText(const QDateTime& when)
{
    // Milliseconds are dropped. For example, 10:00:30.5 in a zone one hour ahead of UTC becomes
    // "…T09:00:30Z".
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString SizeAndHash(qint64 size, const QByteArray& hash)
{
    // A size of 1234 gives "1234 " followed by the 32 hash bytes as 64 lower-case hex digits.
    return QString::number(size) + u' ' + QString::fromLatin1(hash.toHex());
}

bool ParseSizeAndHash(QStringView text, qint64& size, QByteArray& hash, QStringView& rest)
{
    // A blank at 0 means no digits. At most 16 digits are allowed, so toLongLong cannot overflow,
    // and digits only rule out a negative size. In "12 ab…", the blank is at 2.
    const qsizetype blank = text.indexOf(u' ');
    if (blank <= 0 || blank > 16)
        return false;
    for (const QChar c : text.first(blank))
        if (c < u'0' || c > u'9')
            return false;
    size = text.first(blank).toLongLong();
    if (size > kMaxFileSize)
        return false;
    const QStringView afterSize = text.sliced(blank + 1);
    // After the 64 hex digits, rest holds what follows. Info demands that it be empty, and File
    // demands a blank and a name.
    if (afterSize.size() < 64)
        return false;
    for (const QChar c : afterSize.first(64))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    hash = QByteArray::fromHex(afterSize.first(64).toLatin1());
    rest = afterSize.sliced(64);
    return true;
}

// The signed lines: a fault names its line, so that a maker sees what is
// wrong with a file made by hand.
bool ParseLines(QByteArrayView signedPart, ReleaseManifest& manifest, QString& error)
{
    // Invalid UTF-8 anywhere in the signed part fails the whole read through hasError.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(signedPart);
    if (utf8.hasError()) {
        error = QStringLiteral("the release signature is not UTF-8");
        return false;
    }
    QStringList lines = text.split(u'\n');
    // "a\nb\n" splits into "a", "b" and "", so removing the last element leaves the two real
    // lines.
    lines.removeLast(); // the signed part ends with a line end
    // A CRLF file is accepted: one trailing CR is ignored on each line.
    if (lines.isEmpty() || lines.first().chopped(lines.first().endsWith(u'\r') ? 1 : 0) !=
                               QLatin1StringView(kFirstLine)) {
        error = QStringLiteral("the release signature does not begin with \"%1\"")
                    .arg(QLatin1StringView(kFirstLine));
        return false;
    }
    // Each of these four keys may occur once. File lines may repeat, and their order is kept.
    bool haveName = false, haveVersion = false, haveExpires = false, haveInfo = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const auto fail = [&](const QString& why) {
            error = QStringLiteral("line %1 of the release signature: %2").arg(i + 1).arg(why);
            return false;
        };
        if (HasControl(line))
            return fail(QStringLiteral("a control character"));
        // A colon at 0 means an empty key. An empty value passes here, but an empty Name or
        // Version is caught after the loop.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0)
            return fail(QStringLiteral("not \"Key: value\""));
        const QString key = line.first(colon);
        const QString value = line.sliced(colon + 2);
        const auto once = [&](bool& seen) {
            if (seen)
                return fail(key + QStringLiteral(" twice"));
            seen = true;
            return true;
        };
        if (key == QLatin1StringView("Name")) {
            if (!once(haveName))
                return false;
            manifest.PublishedName = value;
        } else if (key == QLatin1StringView("Version")) {
            if (!once(haveVersion))
                return false;
            manifest.Version = value;
        } else if (key == QLatin1StringView("Expires")) {
            if (!once(haveExpires))
                return false;
            // Exactly the form the tool writes: whole seconds, UTC.
            QDateTime when =
                QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
            when.setTimeSpec(Qt::UTC);
            // The length and Z checks accept only the 20-character form ExpiresText writes, such
            // as "2027-03-13T10:00:00Z".
            if (value.size() != 20 || !value.endsWith(u'Z') || !when.isValid())
                return fail(QStringLiteral("not a UTC time like 2027-03-13T10:00:00Z"));
            manifest.Expires = when.toUTC();
        } else if (key == QLatin1StringView("Info")) {
            if (!once(haveInfo))
                return false;
            QStringView rest;
            if (!ParseSizeAndHash(value, manifest.InfoSize, manifest.InfoSha256, rest) ||
                !rest.isEmpty())
                return fail(QStringLiteral("not a size and a SHA-256 in lower-case hex"));
        } else if (key == QLatin1StringView("File")) {
            ReleaseFile file;
            QStringView rest;
            // The name is everything after one blank, so it may itself contain blanks. It must
            // have at least one character.
            if (!ParseSizeAndHash(value, file.Size, file.Sha256, rest) || rest.size() < 2 ||
                rest.front() != u' ')
                return fail(QStringLiteral("not a size, a SHA-256 in lower-case hex and a name"));
            file.Name = rest.sliced(1).toString();
            manifest.Files.append(file);
        } else {
            // Any other key fails the whole read rather than being ignored.
            return fail(QStringLiteral("unknown key ") + key);
        }
    }
    if (!haveName || !haveVersion || !haveExpires || !haveInfo) {
        error = QStringLiteral("the release signature lacks Name, Version, Expires or Info");
        return false;
    }
    if (manifest.PublishedName.isEmpty() || manifest.Version.isEmpty()) {
        error = QStringLiteral("the release signature has an empty Name or Version");
        return false;
    }
    return true;
}

} // namespace

QByteArray Sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray WriteReleaseManifest(const ReleaseManifest& manifest, QByteArrayView secretKey)
{
    // Refuses values that the reader would reject: control characters, an empty name or version,
    // an invalid time, or a hash that is not 32 bytes.
    if (HasControl(manifest.PublishedName) || HasControl(manifest.Version) ||
        manifest.PublishedName.isEmpty() || manifest.Version.isEmpty() ||
        !manifest.Expires.isValid() || manifest.InfoSha256.size() != 32)
        return {};
    QString text = QLatin1StringView(kFirstLine) + u'\n';
    text += QStringLiteral("Name: ") + manifest.PublishedName + u'\n';
    text += QStringLiteral("Version: ") + manifest.Version + u'\n';
    text += QStringLiteral("Expires: ") + ExpiresText(manifest.Expires) + u'\n';
    text += QStringLiteral("Info: ") + SizeAndHash(manifest.InfoSize, manifest.InfoSha256) + u'\n';
    for (const ReleaseFile& file : manifest.Files) {
        // The size limits match what ParseSizeAndHash accepts.
        if (HasControl(file.Name) || file.Name.isEmpty() || file.Sha256.size() != 32 ||
            file.Size < 0 || file.Size > kMaxFileSize)
            return {};
        text += QStringLiteral("File: ") + SizeAndHash(file.Size, file.Sha256) + u' ' + file.Name +
                u'\n';
    }
    const QByteArray body = text.toUtf8();
    const QByteArray signature = SignDetached(body, secretKey);
    if (signature.isEmpty())
        return {};
    // The signature follows "Signature: " with no line end. The reader drops trailing line ends
    // anyway.
    return body + kSignatureKey.toByteArray() + signature;
}

ManifestRead ReadReleaseManifest(QByteArrayView text, const QString& publicKeyBase64)
{
    ManifestRead read;
    // The size limit is checked before any search or verification.
    if (text.size() > MaxReleaseSignatureBytes) {
        read.Error = QStringLiteral("the release signature is larger than %1 bytes")
                         .arg(MaxReleaseSignatureBytes);
        return read;
    }
    // The signature line is the last line; everything before it is signed.
    QByteArrayView body = text;
    // Trailing CR and LF are dropped, so a final line end after the signature is accepted. A start
    // of 0 means the text has only one line.
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    const qsizetype start = body.lastIndexOf('\n') + 1;
    const QByteArrayView last = body.sliced(start);
    if (start == 0 || !last.startsWith(kSignatureKey)) {
        read.Error = QStringLiteral("the release signature has no Signature line at its end");
        return read;
    }
    // The signed part is cut from the original text and ends with the line end before the
    // Signature line, which is what the writer signed.
    const QByteArrayView signedPart = text.first(start);
    const SignatureCheck check = VerifyDetachedSignature(
        signedPart, last.sliced(kSignatureKey.size()).toByteArray(), publicKeyBase64);
    if (!check.Valid) {
        read.Error = check.Error;
        return read;
    }
    read.Valid = ParseLines(signedPart, read.Manifest, read.Error);
    // On a parse fault the manifest is cleared, so callers never see a partly filled one.
    if (!read.Valid)
        read.Manifest = {};
    return read;
}

QString CheckReleaseBinding(const ReleaseManifest& manifest, const QString& publishedName,
                            QByteArrayView informationBytes, const TnuServer& record)
{
    // Returns empty when everything matches, or else the first mismatch, checked in this order:
    // name, information bytes, version, file count, file names.
    if (manifest.PublishedName != publishedName)
        return QStringLiteral("it was signed for %1, not for %2")
            .arg(manifest.PublishedName, publishedName);
    if (manifest.InfoSize != informationBytes.size() ||
        manifest.InfoSha256 != Sha256(informationBytes))
        return QStringLiteral("it was signed for other bytes");
    if (manifest.Version != record.VersionNumber)
        return QStringLiteral("it was signed for version %1, the file offers %2")
            .arg(manifest.Version, record.VersionNumber);
    if (manifest.Files.size() != record.ServerFiles.size())
        return QStringLiteral("it lists %1 files, the file %2")
            .arg(manifest.Files.size())
            .arg(record.ServerFiles.size());
    // Files are matched by position. With a manifest listing a, b and a record listing b, a, the
    // result is "its file 1 is a, the file lists b". Sizes and hashes are checked by
    // CheckReleaseFile.
    for (qsizetype i = 0; i < manifest.Files.size(); ++i)
        if (manifest.Files[i].Name != record.ServerFiles[i].FileName)
            return QStringLiteral("its file %1 is %2, the file lists %3")
                .arg(i + 1)
                .arg(manifest.Files[i].Name, record.ServerFiles[i].FileName);
    return {};
}

QString CheckReleaseFile(const QString& path, const ReleaseFile& listed)
{
    using platform::FileStatus;
    const auto cannotRead = [](int error) {
        return QStringLiteral("it cannot be read: %1").arg(QString::fromLocal8Bit(strerror(error)));
    };
    // Hashed as it is read, never held: a program file can be large. One
    // byte more than listed is already another file.
    const platform::RegularFileRead read = platform::ReadRegularFile(
        path, {.maxBytes = listed.Size, .sha256 = true, .keepBytes = false});
    switch (read.status) {
    case FileStatus::Missing:
    case FileStatus::Failed:
        return cannotRead(read.err);
    case FileStatus::Link:
        // A link is reported with the system text for ELOOP.
        return cannotRead(ELOOP);
    case FileStatus::Folder:
    case FileStatus::NotRegular:
        return QStringLiteral("it is not a regular file");
    // TooLarge is not an answer on its own. It continues to the size comparison, which names both
    // sizes.
    case FileStatus::TooLarge:
    case FileStatus::Ok:
        break;
    }
    if (read.size != listed.Size)
        return QStringLiteral("it has %1 bytes, the release lists %2")
            .arg(qint64(read.size))
            .arg(listed.Size);
    // A file that grew or shrank while it was read is not the listed one
    // either.
    if (!read.Ok() || read.length != listed.Size || read.sha256 != listed.Sha256)
        return QStringLiteral("its SHA-256 is not the one the release lists");
    return {};
}

} // namespace pgm::update
