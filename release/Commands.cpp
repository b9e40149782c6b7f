/*
 * Implements the release tool's commands keygen, info, sign and verify. Each command checks its
 * inputs, reports through Out and Fail, and returns an exit status. Files are opened through
 * OpenRegular, which refuses anything but a regular file before reading. Output is written through
 * WriteWhole or, for the key, by an exclusive create. Sign builds a manifest for each information
 * file through DescribeRelease, and Verify reads it back from the .sig file. Both judge the
 * release rules, each listed file and the version file that VersionFileFault checks.
 */
#include "release/Commands.h"

#include "platform/TextFile.h"
#include "release/Description.h"
#include "update/ReleaseManifest.h"
#include "update/ReleaseRules.h"
#include "update/ServerStream.h"
#include "update/Signature.h"
#include "update/Versions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::release {

namespace {

// A secret key is 64 bytes, and ReadSecretKey takes its last 32 as the public half.
constexpr int kSecretKeyBytes = 64;
constexpr int kPublicKeyBytes = 32;
// A key file is one line of base64; anything much longer is not one.
constexpr qint64 kMaxKeyFileBytes = 4096;
// What the program takes as an update information file at most.
constexpr qint64 kMaxInformationBytes = 1024 * 1024;

void Print(std::FILE* stream, const QString& text)
{
    // Converted to the local 8-bit encoding so the terminal shows non-ASCII names as the locale
    // expects; each call prints one line.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

void Out(const QString& text)
{
    Print(stdout, text);
}

int Fail(const QString& text)
{
    // Every error line starts with the tool's name. The returned status lets a command end with
    // "return Fail(...)".
    Print(stderr, QStringLiteral("purgomat-release: ") + text);
    return kExitFailure;
}

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString CannotRead(const QString& path, int error)
{
    return QStringLiteral("cannot read %1: %2").arg(path, SystemReason(error));
}

// A folder named on the command line: a typing error is named as a folder,
// not as the first file that is not found in it.
bool CheckFolder(const QString& folder, QString& error)
{
    struct stat info
    {};
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        const int reason = errno;
        error = QStringLiteral("cannot read folder %1: %2").arg(folder, SystemReason(reason));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        // A file named where a folder was expected is reported with the system's own "not a
        // directory" text.
        error = QStringLiteral("cannot read folder %1: %2").arg(folder, SystemReason(ENOTDIR));
        return false;
    }
    return true;
}

// Opens a regular file for reading. Never waits on a FIFO, and a missing
// file is named with the system's reason.
bool OpenRegular(QFile& file, const QString& path, QString& error, struct stat* status = nullptr)
{
    // O_NONBLOCK keeps open from waiting for a writer on a FIFO, and it changes nothing for reads
    // of a regular file. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int reason = errno;
        error = CannotRead(path, reason);
        return false;
    }
    struct stat info
    {};
    // The type is taken from the open descriptor, not from the path, so the file checked is the
    // file read even if the path changes meanwhile.
    if (::fstat(fd, &info) != 0) {
        const int reason = errno;
        error = CannotRead(path, reason);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        // A folder gets the system's "is a directory" text; devices, FIFOs and sockets get a plain
        // reason.
        error = S_ISDIR(info.st_mode)
                    ? CannotRead(path, EISDIR)
                    : QStringLiteral("cannot read %1: not a regular file").arg(path);
        ::close(fd);
        return false;
    }
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; until then each
    // failing branch closes it here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        ::close(fd);
        return false;
    }
    // The status of the opened file, for callers such as ReadSecretKey that check its mode.
    if (status)
        *status = info;
    return true;
}

bool ReadWhole(const QString& path, QByteArray& data, QString& error, qint64 limit = -1)
{
    QFile file;
    if (!OpenRegular(file, path, error))
        return false;
    // One byte past the limit is read so that a larger file is told apart from one of exactly the
    // limit. With a limit of 1048576, reading 1048577 bytes means too large.
    data = limit < 0 ? file.readAll() : file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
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
    // QSaveFile writes a temporary file and renames it over path only on commit. The chain stops
    // at the first failure, and the uncommitted temporary is discarded, so an existing file stays
    // whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The secret key of a key file. A file that others could read or change is
// refused: whoever reads it can sign updates for every user. A file that
// holds anything but one 64-byte key whose halves belong together is refused
// too: signatures made with it would match no public key, and users would
// only learn that when updating. No message shows what the file holds.
bool ReadSecretKey(const QString& path, QByteArray& key, QString& error)
{
    QFile file;
    struct stat info
    {};
    if (!OpenRegular(file, path, error, &info)) {
        // A path that exists but is no regular file (a folder, a device) gets advice on where to
        // keep the key. A missing file only gets the system's reason.
        if (!QFileInfo(path).isFile() && QFileInfo::exists(path))
            error += QStringLiteral("; keep the secret key in a regular file that only you can "
                                    "read (chmod 600)");
        return false;
    }
    // Any group or other bit for reading or writing refuses the key. Example: mode 0644 has
    // S_IRGRP and S_IROTH set and is shown as "0644"; mode 0600 passes.
    if ((info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
        error = QStringLiteral("%1: the secret key can be read or written by others (mode %2); "
                               "nothing is signed with it. Make it yours alone: chmod 600 %1")
                    .arg(path)
                    .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    // At most one byte over the limit is read, enough to recognise an oversized file without
    // reading all of it.
    QByteArray text = file.read(kMaxKeyFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (text.size() > kMaxKeyFileBytes) {
        error = QStringLiteral("%1: not a secret key (one line of base64 of 64 bytes): the file "
                               "is larger than %2 bytes")
                    .arg(path)
                    .arg(kMaxKeyFileBytes);
        return false;
    }
    // Trimming drops blanks and the final newline, so a newline left inside means more than one
    // line.
    text = text.trimmed();
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (text.isEmpty() || text.contains('\n') || !decoded ||
        decoded.decoded.size() != kSecretKeyBytes) {
        error = QStringLiteral("%1: not a secret key (one line of base64 of 64 bytes)").arg(path);
        return false;
    }
    const QByteArray probe = QByteArrayLiteral("purgomat-release key check");
    // The last 32 of the 64 bytes are taken as the public key. A fresh signature over a fixed
    // probe must verify with it; if it does not, the two halves do not belong together.
    const QString publicKey = QString::fromLatin1(decoded.decoded.last(kPublicKeyBytes).toBase64());
    if (!update::VerifyDetachedSignature(probe, update::SignDetached(probe, decoded.decoded),
                                         publicKey)
             .Valid) {
        error = QStringLiteral("%1: not a secret key (its two halves do not belong together)")
                    .arg(path);
        return false;
    }
    // key is assigned only after every check has passed, so it is untouched on failure.
    key = decoded.decoded;
    return true;
}

// The public key given to verify: base64 of 32 bytes. Whatever else was
// given is not repeated, for it may be the secret key.
bool ReadPublicKey(const QString& text, QString& error)
{
    const QString trimmed = text.trimmed();
    const auto key =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Only the check result leaves this function; Verify passes the original text on to the
    // manifest reader.
    if (key && key.decoded.size() == kPublicKeyBytes)
        return true;
    // 64 decoded bytes (88 base64 characters) look like a secret key; the message neither shows
    // the key nor describes it.
    if (key && key.decoded.size() == kSecretKeyBytes) {
        error = QStringLiteral("the key given is a secret key, not the public key (base64 of 32 "
                               "bytes, as keygen printed it); it is not shown here. A secret "
                               "key on a command line may be kept in the shell's history: "
                               "consider making a new key pair");
    } else if (QFileInfo::exists(text)) {
        // The untrimmed text is tried as a path, to recognise a file name given in place of the
        // key.
        error = QStringLiteral("the key given names a file; give the public key itself (base64 "
                               "of 32 bytes, as keygen printed it)");
    } else {
        // The count is of the untrimmed text; 44 characters are 32 bytes in base64 with one "=" of
        // padding.
        error = QStringLiteral("the key given is not a public key: expected base64 of 32 bytes "
                               "(44 characters, as keygen printed it), given %1 characters")
                    .arg(text.size());
    }
    return false;
}

// Whether the listed version file says the release's version: what the
// program will read as its own version once the release is installed.
QString VersionFileFault(const update::TnuServer& record, const QString& folder)
{
    // Only a version file directly in the program folder counts; one listed under a SubDir is not
    // checked.
    const bool listed = std::any_of(
        record.ServerFiles.cbegin(), record.ServerFiles.cend(), [](const update::TServerFile& f) {
            return f.FileName == update::VersionFileName && f.SubDir.isEmpty();
        });
    // A release that lists no version file has nothing to check here; the release rules decide
    // whether that is allowed.
    if (!listed)
        return {};
    const QString path = folder + u'/' + update::VersionFileName;
    const QString wanted = QStringLiteral("Version=") + record.VersionNumber;
    const platform::ReadLinesResult lines = platform::ReadTextLines(path);
    // The program takes a version file it cannot read as no version at all.
    if (!lines.ok)
        return QStringLiteral("%1: the program cannot read it as its version file (a regular "
                              "file of at most %2 bytes)")
            .arg(path)
            .arg(platform::MaxSmallFileBytes);
    // Case is ignored for the key, so "version=1.2.0" passes this step; ReadRunningVersion then
    // decides which version the file says.
    if (!lines.lines.value(0).startsWith(QStringLiteral("Version="), Qt::CaseInsensitive))
        return QStringLiteral("%1: its first line must be %2, the release's version")
            .arg(path, wanted);
    // The version is read from the folder the way the program reads it, so the comparison follows
    // the program's view, not this line's raw text.
    const QString said = update::ReadRunningVersion(folder);
    if (said != record.VersionNumber) {
        QString shown = said;
        // Control characters in the version read are shown as '?', so the message cannot carry
        // them to the terminal.
        for (QChar& c : shown) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = u'?';
        }
        return QStringLiteral("%1 says version %2, but the release offers %3: its first line "
                              "must be %4, or once installed an older release could follow it "
                              "or this one be offered again")
            .arg(path, shown.isEmpty() ? QStringLiteral("(none)") : shown, record.VersionNumber,
                 wanted);
    }
    // An empty result means no fault; callers test with isEmpty.
    return {};
}

} // namespace

int Keygen(const QString& secretKeyFile)
{
    const update::KeyPair pair = update::GenerateKeyPair();
    // A key of the wrong size means generation failed, and then nothing is written.
    if (pair.SecretKey.size() != kSecretKeyBytes || pair.PublicKey.size() != kPublicKeyBytes)
        return Fail(QStringLiteral("no key pair: the system's random source failed"));
    // Created with the owner's rights alone, and never over an existing file
    // (a key someone still signs with) nor through a link.
    QFile file(secretKeyFile);
    // isSymLink also catches a dangling link, which exists() reports as missing. NewOnly below
    // refuses a file created in between.
    if (QFileInfo(secretKeyFile).isSymLink() || QFileInfo::exists(secretKeyFile))
        return Fail(QStringLiteral("%1 exists already; a key file is never overwritten")
                        .arg(secretKeyFile));
    // The file has mode 0600 from creation on, so others can never read the key, not even for a
    // moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Fail(QStringLiteral("cannot write %1: %2").arg(secretKeyFile, file.errorString()));
    const QByteArray line = pair.SecretKey.toBase64() + '\n';
    // The key is written as one base64 line and a newline, the form ReadSecretKey expects back.
    bool written = file.write(line) == line.size() && file.flush();
    // The public key is printed next and goes into a build; the secret half
    // must survive a crash that follows.
    written = written && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        // A failed write leaves no partial key file behind.
        file.remove();
        return Fail(QStringLiteral("cannot write %1: %2").arg(secretKeyFile, reason));
    }
    // Only the public key goes to standard output, so it can be captured alone; the notice goes to
    // standard error.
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
    // The folder is checked first, so a typing error in the files folder is named before the
    // description is read.
    if ((!filesFolder.isEmpty() && !CheckFolder(filesFolder, error)) ||
        !ReadWhole(descriptionFile, text, error))
        return Fail(error);
    // Without a files folder, FileSize=auto looks beside the description.
    const QString folder =
        filesFolder.isEmpty() ? QFileInfo(descriptionFile).absolutePath() : filesFolder;
    const Description description = ParseDescription(text, folder);
    const auto where = [&](int line) {
        return line > 0 ? QStringLiteral("%1:%2: ").arg(descriptionFile).arg(line)
                        : descriptionFile + QStringLiteral(": ");
    };
    // Warnings are shown even when the description fails, before its error.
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
    // The record read back must equal the record written, or nothing is written.
    if (!update::ReadServerStream(stream, readBack) || !(readBack == description.Record))
        return Fail(QStringLiteral("the update information does not read back as written"));
    // Written through WriteWhole, so an older output file stays whole if this fails.
    if (!WriteWhole(outputFile, stream, error))
        return Fail(error);
    return kExitOk;
}

namespace {

// The release an information file describes, read from the information file
// and the files it lists in filesFolder. A release the program would refuse
// is not signed.
bool DescribeRelease(const QString& infoFile, const QString& filesFolder,
                     update::ReleaseManifest& manifest, QString& error)
{
    QByteArray info;
    // The size limit is the one the program applies to an information file, so an oversized file
    // is never signed.
    if (!ReadWhole(infoFile, info, error, kMaxInformationBytes))
        return false;
    update::TnuServer record;
    if (!update::ReadServerStream(info, record)) {
        error =
            QStringLiteral("%1: not an update information file (made by \"info\")").arg(infoFile);
        return false;
    }
    // An empty version could be compared neither by the version-file check nor by the program.
    if (record.VersionNumber.isEmpty()) {
        error = QStringLiteral("%1: offers no version").arg(infoFile);
        return false;
    }
    // Before any listed file is opened: a refused name may lead out of the
    // folder.
    if (const QString refused = update::RefusedReleaseFiles(record); !refused.isEmpty()) {
        error = QStringLiteral("%1: %2").arg(infoFile, refused);
        return false;
    }
    // The manifest records the published name, the version, and the size and SHA-256 of the
    // information file's exact bytes.
    manifest.PublishedName = QFileInfo(infoFile).fileName();
    manifest.Version = record.VersionNumber;
    manifest.InfoSize = info.size();
    manifest.InfoSha256 = update::Sha256(info);
    const QString folder = filesFolder.isEmpty() ? QFileInfo(infoFile).absolutePath() : filesFolder;
    for (const update::TServerFile& listed : record.ServerFiles) {
        // RefusedReleaseFiles has already refused names that could lead out of the folder.
        const QString path = folder + u'/' + listed.FileName;
        QFile file;
        if (!OpenRegular(file, path, error)) {
            error += QStringLiteral(" (a file %1 lists)").arg(QFileInfo(infoFile).fileName());
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // addData reads the whole file through the QFile and fails on a read error.
        if (!hash.addData(&file)) {
            error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        // The size and the hash come from the same opened file.
        manifest.Files.append({listed.FileName, file.size(), hash.result()});
    }
    // Checked last, so a missing listed file is reported by OpenRegular before any version
    // mismatch.
    if (const QString fault = VersionFileFault(record, folder); !fault.isEmpty()) {
        error = QStringLiteral("%1: %2").arg(infoFile, fault);
        return false;
    }
    return true;
}

} // namespace

int Sign(const QString& secretKeyFile, const QStringList& infoFiles, const SignOptions& options)
{
    QByteArray key;
    QString error;
    // The key is read and checked before any release is looked at, so a bad key fails without
    // touching the releases.
    if (!ReadSecretKey(secretKeyFile, key, error) ||
        (!options.FilesFolder.isEmpty() && !CheckFolder(options.FilesFolder, error)))
        return Fail(error);
    // Every release is read and signed before the first signature is
    // written, so a missing file leaves no partly signed set behind.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(options.ValidForSeconds);
    // Every release of the run gets one expiry. With the default of 90 days, every .sig expires
    // 7776000 seconds after this moment.
    QList<QByteArray> signatures;
    QStringList summaries;
    for (const QString& path : infoFiles) {
        update::ReleaseManifest manifest;
        if (!DescribeRelease(path, options.FilesFolder, manifest, error))
            return Fail(error);
        manifest.Expires = expires;
        // An empty text is the library's refusal of the manifest.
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
    // Written in input order; each .sig is replaced whole, and its summary is printed after its
    // write.
    for (qsizetype i = 0; i < infoFiles.size(); ++i) {
        if (!WriteWhole(infoFiles[i] + QStringLiteral(".sig"), signatures[i], error))
            return Fail(error);
        Out(summaries[i]);
    }
    return kExitOk;
}

int Verify(const QString& publicKeyBase64, const QStringList& infoFiles, const QString& filesFolder)
{
    QString error;
    // The key's form is checked before any file is read, so a secret key given by mistake stops
    // the command at once.
    if (!ReadPublicKey(publicKeyBase64, error) ||
        (!filesFolder.isEmpty() && !CheckFolder(filesFolder, error)))
        return Fail(error);
    // Any release that fails sets the status to failure, while the remaining files are still
    // checked.
    int status = kExitOk;
    for (const QString& path : infoFiles) {
        QByteArray info;
        QByteArray signature;
        if (!ReadWhole(path, info, error, kMaxInformationBytes) ||
            !ReadWhole(path + QStringLiteral(".sig"), signature, error,
                       update::MaxReleaseSignatureBytes)) {
            status = Fail(error);
            continue;
        }
        // read.Valid is false when the signature does not verify against the public key or cannot
        // be read.
        const update::ManifestRead read = update::ReadReleaseManifest(signature, publicKeyBase64);
        update::TnuServer record;
        update::ReadServerStream(info, record);
        // CheckReleaseBinding compares the signed manifest with this file's name, bytes and parsed
        // record, the things Sign bound together.
        QString bad = read.Valid ? update::CheckReleaseBinding(
                                       read.Manifest, QFileInfo(path).fileName(), info, record)
                                 : read.Error;
        // Expiry is checked only for an otherwise good signature, so the first fault found is the
        // one reported.
        if (bad.isEmpty() && QDateTime::currentDateTimeUtc() > read.Manifest.Expires)
            bad = QStringLiteral("expired at %1").arg(read.Manifest.Expires.toString(Qt::ISODate));
        // A signed release the program refuses all the same, found before
        // any listed file is opened.
        if (bad.isEmpty())
            bad = update::RefusedReleaseFiles(record);
        const QString folder = filesFolder.isEmpty() ? QFileInfo(path).absolutePath() : filesFolder;
        // The loop stops at the first fault, whether from lstat or from CheckReleaseFile.
        for (qsizetype i = 0; bad.isEmpty() && i < read.Manifest.Files.size(); ++i) {
            const update::ReleaseFile& file = read.Manifest.Files[i];
            const QString listed = folder + u'/' + file.Name;
            struct stat seen
            {};
            // lstat does not follow a symbolic link, so only a missing name is reported here; a
            // link itself is left to CheckReleaseFile.
            if (::lstat(QFile::encodeName(listed).constData(), &seen) != 0) {
                const int reason = errno;
                bad = CannotRead(listed, reason);
                break;
            }
            const QString refused = update::CheckReleaseFile(listed, file);
            if (!refused.isEmpty())
                bad = file.Name + QStringLiteral(": ") + refused;
        }
        if (bad.isEmpty())
            bad = VersionFileFault(record, folder);
        if (!bad.isEmpty()) {
            status = Fail(QStringLiteral("%1: BAD: %2").arg(path, bad));
            continue;
        }
        // Good releases are reported on standard output, bad ones on standard error.
        Out(QStringLiteral("%1: good release signature: version %2, %3 files, valid until %4")
                .arg(path, read.Manifest.Version)
                .arg(read.Manifest.Files.size())
                .arg(read.Manifest.Expires.toString(Qt::ISODate)));
    }
    // The status is 1 if any release failed, else 0.
    return status;
}

} // namespace pgm::release
