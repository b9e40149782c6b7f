#include "release/Commands.h"

#include "release/Description.h"
#include "update/ReleaseManifest.h"
#include "update/ServerStream.h"
#include "update/Signature.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace pgm::release {

namespace {

constexpr int kSecretKeyBytes = 64;
constexpr int kPublicKeyBytes = 32;
// A key file is one line of base64; anything much longer is not one.
constexpr qint64 kMaxKeyFileBytes = 4096;
// What the program takes as an update information file at most.
constexpr qint64 kMaxInformationBytes = 1024 * 1024;

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

void Out(const QString& text)
{
    Print(stdout, text);
}

int Fail(const QString& text)
{
    Print(stderr, QStringLiteral("purgomat-release: ") + text);
    return kExitFailure;
}

bool ReadWhole(const QString& path, QByteArray& data, QString& error, qint64 limit = -1)
{
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        error = QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    data = limit < 0 ? file.readAll() : file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    if (limit >= 0 && data.size() > limit) {
        error = QStringLiteral("%1: too large").arg(path);
        return false;
    }
    return true;
}

bool WriteWhole(const QString& path, const QByteArray& data, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The secret key of a key file. A file that holds anything but one 64-byte
// key whose halves belong together is refused: signatures made with it would
// match no public key, and users would only learn that when updating.
bool ReadSecretKey(const QString& path, QByteArray& key, QString& error)
{
    QByteArray text;
    if (!ReadWhole(path, text, error, kMaxKeyFileBytes))
        return false;
    text = text.trimmed();
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (text.isEmpty() || text.contains('\n') || !decoded ||
        decoded.decoded.size() != kSecretKeyBytes) {
        error = QStringLiteral("%1: not a secret key (one line of base64 of 64 bytes)").arg(path);
        return false;
    }
    const QByteArray probe = QByteArrayLiteral("purgomat-release key check");
    const QString publicKey = QString::fromLatin1(decoded.decoded.last(kPublicKeyBytes).toBase64());
    if (!update::VerifyDetachedSignature(probe, update::SignDetached(probe, decoded.decoded),
                                         publicKey)
             .Valid) {
        error = QStringLiteral("%1: not a secret key (its two halves do not belong together)")
                    .arg(path);
        return false;
    }
    key = decoded.decoded;
    return true;
}

} // namespace

int Keygen(const QString& secretKeyFile)
{
    const update::KeyPair pair = update::GenerateKeyPair();
    if (pair.SecretKey.size() != kSecretKeyBytes || pair.PublicKey.size() != kPublicKeyBytes)
        return Fail(QStringLiteral("no key pair: the system's random source failed"));
    // Created with the owner's rights alone, and never over an existing file
    // (a key someone still signs with) nor through a link.
    QFile file(secretKeyFile);
    if (QFileInfo(secretKeyFile).isSymLink() || QFileInfo::exists(secretKeyFile))
        return Fail(QStringLiteral("%1 exists already; a key file is never overwritten")
                        .arg(secretKeyFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Fail(QStringLiteral("%1: %2").arg(secretKeyFile, file.errorString()));
    const QByteArray line = pair.SecretKey.toBase64() + '\n';
    bool written = file.write(line) == line.size() && file.flush();
#ifdef Q_OS_UNIX
    // The public key is printed next and goes into a build; the secret half
    // must survive a crash that follows.
    written = written && ::fsync(file.handle()) == 0;
#endif
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.remove();
        return Fail(QStringLiteral("%1: %2").arg(secretKeyFile, reason));
    }
    Out(QString::fromLatin1(pair.PublicKey.toBase64()));
    Print(stderr, QStringLiteral("secret key written to %1; keep it private. The line above is "
                                 "the public key (PURGOMAT_UPDATE_KEY).")
                      .arg(secretKeyFile));
    return kExitOk;
}

int Info(const QString& descriptionFile, const QString& outputFile, const QString& filesFolder)
{
    QByteArray text;
    QString error;
    if (!ReadWhole(descriptionFile, text, error))
        return Fail(error);
    const QString folder =
        filesFolder.isEmpty() ? QFileInfo(descriptionFile).absolutePath() : filesFolder;
    const Description description = ParseDescription(text, folder);
    const auto where = [&](int line) {
        return line > 0 ? QStringLiteral("%1:%2: ").arg(descriptionFile).arg(line)
                        : descriptionFile + QStringLiteral(": ");
    };
    for (const auto& warning : description.Warnings)
        Print(stderr, where(warning.Line) + QStringLiteral("warning: ") + warning.Text);
    if (!description.Ok) {
        Print(stderr, where(description.Error.Line) + description.Error.Text);
        return kExitFailure;
    }
    const QByteArray stream = update::WriteServerStream(description.Record);
    // The program reads what the library writes; a value the stream cannot
    // carry must stop the tool, not reach the users.
    update::TnuServer readBack;
    if (!update::ReadServerStream(stream, readBack) || !(readBack == description.Record))
        return Fail(QStringLiteral("the update information does not read back as written"));
    if (!WriteWhole(outputFile, stream, error))
        return Fail(error);
    return kExitOk;
}

namespace {

// The release an information file describes, read from the information file
// and the files it lists in filesFolder.
bool DescribeRelease(const QString& infoFile, const QString& filesFolder,
                     update::ReleaseManifest& manifest, QString& error)
{
    QByteArray info;
    if (!ReadWhole(infoFile, info, error, kMaxInformationBytes))
        return false;
    update::TnuServer record;
    if (!update::ReadServerStream(info, record)) {
        error =
            QStringLiteral("%1: not an update information file (made by \"info\")").arg(infoFile);
        return false;
    }
    if (record.VersionNumber.isEmpty()) {
        error = QStringLiteral("%1: offers no version").arg(infoFile);
        return false;
    }
    manifest.PublishedName = QFileInfo(infoFile).fileName();
    manifest.Version = record.VersionNumber;
    manifest.InfoSize = info.size();
    manifest.InfoSha256 = update::Sha256(info);
    const QString folder = filesFolder.isEmpty() ? QFileInfo(infoFile).absolutePath() : filesFolder;
    for (const update::TServerFile& listed : record.ServerFiles) {
        const QString path = folder + u'/' + listed.FileName;
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: a file of the release is missing (%2)")
                        .arg(path, file.errorString());
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file)) {
            error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return false;
        }
        manifest.Files.append({listed.FileName, file.size(), hash.result()});
    }
    return true;
}

} // namespace

int Sign(const QString& secretKeyFile, const QStringList& infoFiles, const SignOptions& options)
{
    QByteArray key;
    QString error;
    if (!ReadSecretKey(secretKeyFile, key, error))
        return Fail(error);
    // Every release is read and signed before the first signature is
    // written, so a missing file leaves no partly signed set behind.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(options.ValidForSeconds);
    QList<QByteArray> signatures;
    QStringList summaries;
    for (const QString& path : infoFiles) {
        update::ReleaseManifest manifest;
        if (!DescribeRelease(path, options.FilesFolder, manifest, error))
            return Fail(error);
        manifest.Expires = expires;
        const QByteArray text = update::WriteReleaseManifest(manifest, key);
        if (text.isEmpty())
            return Fail(
                QStringLiteral("%1: a name or version of the release cannot be signed").arg(path));
        signatures.append(text);
        summaries.append(QStringLiteral("%1.sig: %2 as version %3 with %4 files, valid until %5")
                             .arg(path, manifest.PublishedName, manifest.Version)
                             .arg(manifest.Files.size())
                             .arg(expires.toString(Qt::ISODate)));
    }
    for (qsizetype i = 0; i < infoFiles.size(); ++i) {
        if (!WriteWhole(infoFiles[i] + QStringLiteral(".sig"), signatures[i], error))
            return Fail(error);
        Out(summaries[i]);
    }
    return kExitOk;
}

int Verify(const QString& publicKeyBase64, const QStringList& infoFiles, const QString& filesFolder)
{
    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != kPublicKeyBytes)
        return Fail(
            QStringLiteral("not a public key (base64 of 32 bytes): %1").arg(publicKeyBase64));
    int status = kExitOk;
    for (const QString& path : infoFiles) {
        QByteArray info;
        QByteArray signature;
        QString error;
        if (!ReadWhole(path, info, error, kMaxInformationBytes) ||
            !ReadWhole(path + QStringLiteral(".sig"), signature, error,
                       update::MaxReleaseSignatureBytes)) {
            status = Fail(error);
            continue;
        }
        const update::ManifestRead read = update::ReadReleaseManifest(signature, publicKeyBase64);
        update::TnuServer record;
        update::ReadServerStream(info, record);
        QString bad = read.Valid ? update::CheckReleaseBinding(
                                       read.Manifest, QFileInfo(path).fileName(), info, record)
                                 : read.Error;
        if (bad.isEmpty() && QDateTime::currentDateTimeUtc() > read.Manifest.Expires)
            bad = QStringLiteral("expired at %1").arg(read.Manifest.Expires.toString(Qt::ISODate));
        const QString folder = filesFolder.isEmpty() ? QFileInfo(path).absolutePath() : filesFolder;
        for (qsizetype i = 0; bad.isEmpty() && i < read.Manifest.Files.size(); ++i) {
            const update::ReleaseFile& file = read.Manifest.Files[i];
            const QString refused = update::CheckReleaseFile(folder + u'/' + file.Name, file);
            if (!refused.isEmpty())
                bad = file.Name + QStringLiteral(": ") + refused;
        }
        if (!bad.isEmpty()) {
            status = Fail(QStringLiteral("%1: BAD: %2").arg(path, bad));
            continue;
        }
        Out(QStringLiteral("%1: good release signature: version %2, %3 files, valid until %4")
                .arg(path, read.Manifest.Version)
                .arg(read.Manifest.Files.size())
                .arg(read.Manifest.Expires.toString(Qt::ISODate)));
    }
    return status;
}

} // namespace pgm::release
