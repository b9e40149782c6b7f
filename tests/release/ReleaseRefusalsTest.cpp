// What the release tool refuses to make: a release the program would refuse,
// a release that does not say its version, a signature with a key others can
// read; and what it never says: a key.
#include "ReleaseToolFixture.h"
#include "update/ReleaseManifest.h"
#include "update/ServerStream.h"

#include <QDateTime>

#include <sys/stat.h>
#include <sys/types.h>

namespace pgm::update {
namespace {

// --- info --------------------------------------------------------------------

TEST_F(ReleaseTool, InfoRefusesAReleaseTheProgramWouldRefuse)
{
    struct Case
    {
        QByteArray description;
        int line; // 0: the description as a whole
        const char* says;
    };
    // The version file takes lines 3 and 4; a further [File] begins on line 5.
    const QByteArray head = kHeader + kVersionFile;
    const Case cases[] = {
        {head + "[File]\nFileName=a.nui\n", 6, "a.nui: a name the update keeps for itself"},
        {head + "[File]\nFileName=b.journal\n", 6, "b.journal: a name the update keeps"},
        {head + "[File]\nFileName=c.running\n", 6, "c.running: a name the update keeps"},
        {head + "[File]\nFileName=purgomat-updater.running\n", 6,
         "purgomat-updater.running: a name the update keeps"},
        {head + "[File]\nFileName=pgm_update.inf\n", 6, "pgm_update.inf: a name the update"},
        {head + "[File]\nFileName=update_01.inf.sig\n", 6, "update_01.inf.sig: a name the"},
        {head + "[File]\nFileName=.pgm-update-1-2.new\n", 6,
         ".pgm-update-1-2.new: holds a part beginning with .pgm-update"},
        {head + "[File]\nFileName=./x\n", 6, "./x: holds a \".\" part"},
        {head + "[File]\nFileName=x\nSubDir=./\n", 7, "x: SubDir \"./\" holds a \".\" part"},
        {head + "[File]\nSubDir=lib\nFileName=x.running\n", 7, "x.running: a name"},
        {head + "[File]\nFileName=x\nTargetDir=tdSystem\n", 7, "x: TargetDir tdSystem; only tdApp"},
        {head + "[File]\nFileName=x\nTargetDir=tdTempDir\n", 7, "x: TargetDir tdTempDir"},
        {head + "[File]\nFileName=a/x\n[File]\nFileName=x\nSubDir=a\n", 8,
         "x: a/x in the program folder is the target of a/x too"},
        {head + "[File]\nFileName=ver.ini\nSubDir=lib\n", 6, "ver.ini: listed twice"},
        {head + "[File]\nFileName=x\n[File]\nFileName=x\nSubDir=b\n", 8, "x: listed twice"},
        {kHeader, 0, "no ver.ini for the program folder"},
        {kHeader + "[File]\nFileName=notes.txt\n", 0, "no ver.ini for the program folder"},
        {kHeader + "[File]\nFileName=ver.ini\nSubDir=lib\n", 0, "no ver.ini for the program"},
        {kHeader + "UpgradeMethod=umUseExternalSetup\nExeFile=setup.sh\n"
                   "[File]\nFileName=setup.sh\n",
         0, "no ver.ini for the program folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        Write(QStringLiteral("update.txt"), c.description);
        const ToolRun run = Tool({QStringLiteral("info"), Path(QStringLiteral("update.txt")),
                                  Path(QStringLiteral("update.inf"))});
        EXPECT_EQ(run.Status, 1);
        const QString where = c.line > 0 ? QStringLiteral("update.txt:%1: ").arg(c.line)
                                         : QStringLiteral("update.txt: ");
        EXPECT_TRUE(run.Err.contains(where + QString::fromUtf8(c.says))) << run.Err.toStdString();
        // A refused description must not leave an output file behind.
        EXPECT_FALSE(QFile::exists(Path(QStringLiteral("update.inf"))));
    }
}

// --- sign and verify -----------------------------------------------------------

class SignedRelease : public ReleaseTool
{
protected:
    // Keygen returns the public key and writes the secret key in base64 to maker.key; it is
    // decoded here for the byte checks later and must be 64 bytes.
    void SetUp() override
    {
        publicKey_ = Keygen(QStringLiteral("maker.key"));
        secretKey_ = QByteArray::fromBase64(Read(QStringLiteral("maker.key")));
        ASSERT_EQ(secretKey_.size(), 64);
    }

    // The information file of a release of the files in "pub/", which must
    // be there.
    void Publish(const QString& version, const QStringList& files)
    {
        // Each file goes in with size 0 and tdApp, so the release offers exactly the given names.
        TnuServer record;
        record.VersionNumber = version;
        for (const QString& name : files)
            record.ServerFiles.append({name, 0, tdApp, QString()});
        Write(QStringLiteral("pub/pgm_update.inf"), WriteServerStream(record));
        // Drops any signature of an earlier round, so a stale .sig cannot pass for the new
        // information file.
        QFile::remove(Info() + QStringLiteral(".sig"));
    }

    // A signature of the release made without the tool, as a careless maker
    // could make one, for verify to judge.
    void SignBehindTheToolsBack(const QString& version, const QStringList& files)
    {
        // Builds the manifest straight from the files on disk: the size and SHA-256 of the
        // information file and of each listed file, with an expiry one day ahead. It is signed
        // with the secret key without the tool's checks, so verify must find each fault on its
        // own.
        const QByteArray info = Read(QStringLiteral("pub/pgm_update.inf"));
        ReleaseManifest manifest;
        manifest.PublishedName = QStringLiteral("pgm_update.inf");
        manifest.Version = version;
        manifest.Expires = QDateTime::currentDateTimeUtc().addDays(1);
        manifest.InfoSize = info.size();
        manifest.InfoSha256 = Sha256(info);
        for (const QString& name : files) {
            const QByteArray bytes = Read(QStringLiteral("pub/") + name);
            manifest.Files.append({name, bytes.size(), Sha256(bytes)});
        }
        Write(QStringLiteral("pub/pgm_update.inf.sig"), WriteReleaseManifest(manifest, secretKey_));
    }

    QString Info() const { return Path(QStringLiteral("pub/pgm_update.inf")); }
    QString Key() const { return Path(QStringLiteral("maker.key")); }

    QString publicKey_;
    QByteArray secretKey_;
};

// sign and verify must agree: an accepted release signs and verifies, and a refused one is not
// signed. Once it is signed behind the tool's back, verify must report the same reason after "BAD:
// ".
TEST_F(SignedRelease, ARefusedReleaseIsNeitherSignedNorVerified)
{
    struct Case
    {
        const char* name;
        QStringList files;
        QByteArray verIni;
        const char* says; // empty: signed and verified
    };
    const QString program = QStringLiteral("purgomat");
    const QString ver = QStringLiteral("ver.ini");
    // Blanks and CR around the value are not part of the version, so " 3.0 \r" passes. Only the
    // first line counts, so a correct second line does not help, and "3.0.1" is a different
    // version, not a longer form of 3.0.
    const Case cases[] = {
        {"the version file", {program, ver}, "Version=3.0\n", ""},
        {"the version file with blanks and CR LF", {program, ver}, "Version= 3.0 \r\nx\r\n", ""},
        {"no version file", {program}, "Version=3.0\n", "no ver.ini for the program folder"},
        {"the version file says another version",
         {program, ver},
         "Version=2.9\n",
         "ver.ini says version 2.9, but the release offers 3.0: its first line must be "
         "Version=3.0"},
        {"the right version on the second line only",
         {program, ver},
         "Version=2.9\nVersion=3.0\n",
         "says version 2.9"},
        {"a version file without Version=",
         {program, ver},
         "3.0\n",
         "ver.ini: its first line must be Version=3.0"},
        {"an empty version file", {program, ver}, "", "its first line must be Version=3.0"},
        {"a longer version", {program, ver}, "Version=3.0.1\n", "says version 3.0.1"},
        {"a version file too large for the program to read",
         {program, ver},
         "Version=3.0\n" + QByteArray(1 << 20, '#'),
         "ver.ini: the program cannot read it as its version file"},
        {"a name the update keeps",
         {ver, QStringLiteral("a.nui")},
         "Version=3.0\n",
         "a.nui: a name the update keeps for itself"},
        {"a name that leaves the folder",
         {ver, QStringLiteral("../outside")},
         "Version=3.0\n",
         "../outside: holds a \"..\" part"},
    };
    // pub/a.nui and outside exist so that the refusals come from the names, not from missing
    // files; "../outside" seen from pub reaches the latter.
    Write(QStringLiteral("pub/purgomat"), "program");
    Write(QStringLiteral("pub/a.nui"), "reserved");
    Write(QStringLiteral("outside"), "not the release's");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each round before Publish, so ver.ini matches the case.
        Write(QStringLiteral("pub/ver.ini"), c.verIni);
        Publish(QStringLiteral("3.0"), c.files);
        const QString says = QString::fromUtf8(c.says);

        const ToolRun sign = Tool({QStringLiteral("sign"), Key(), Info()});
        if (says.isEmpty()) {
            EXPECT_EQ(sign.Status, 0) << sign.Err.toStdString();
            const ToolRun verify = Tool({QStringLiteral("verify"), publicKey_, Info()});
            EXPECT_EQ(verify.Status, 0) << verify.Err.toStdString();
            continue;
        }
        EXPECT_EQ(sign.Status, 1);
        // The message names the information file, then the reason.
        EXPECT_TRUE(sign.Err.contains(Info() + QStringLiteral(": ")) && sign.Err.contains(says))
            << sign.Err.toStdString();
        EXPECT_FALSE(QFile::exists(Info() + QStringLiteral(".sig")));

        // Signed all the same: verify says what the program would refuse.
        SignBehindTheToolsBack(QStringLiteral("3.0"), c.files);
        const ToolRun verify = Tool({QStringLiteral("verify"), publicKey_, Info()});
        EXPECT_EQ(verify.Status, 1);
        EXPECT_TRUE(verify.Err.contains(Info() + QStringLiteral(": BAD: ")) &&
                    verify.Err.contains(says))
            << verify.Err.toStdString();
    }
}

// Whoever can read the secret key signs updates for every user.
TEST_F(SignedRelease, SignRefusesAKeyFileOthersCouldReadOrWrite)
{
    Write(QStringLiteral("pub/ver.ini"), "Version=3.0\n");
    Publish(QStringLiteral("3.0"), {QStringLiteral("ver.ini")});
    const struct
    {
        mode_t mode;
        bool signs;
    } cases[] = {
        {0644, false}, {0640, false}, {0604, false}, {0620, false},
        {0602, false}, {0660, false}, {0600, true},  {0400, true},
    };
    // Any permission bit for group or others refuses the key; only owner bits, as in 0600 or 0400,
    // let it sign.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Chmod(QStringLiteral("maker.key"), c.mode);
        // Removed each round, so the existence of .sig shows what this run did.
        QFile::remove(Info() + QStringLiteral(".sig"));
        const ToolRun run = Tool({QStringLiteral("sign"), Key(), Info()});
        EXPECT_EQ(run.Status, c.signs ? 0 : 1) << run.Err.toStdString();
        EXPECT_EQ(QFile::exists(Info() + QStringLiteral(".sig")), c.signs);
        if (!c.signs) {
            // A refusal must give the chmod 600 command for this key's own path.
            EXPECT_TRUE(run.Err.contains(QStringLiteral("chmod 600 ") + Key()))
                << run.Err.toStdString();
        }
    }

    // Not a regular file: a folder, and a FIFO that must not keep the tool
    // waiting for a writer.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.key"))));
    // Opening a FIFO for reading blocks until a writer appears, so the tool must refuse it by its
    // type rather than read it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("fifo.key"))).constData(), 0600), 0);
    QFile::remove(Info() + QStringLiteral(".sig"));
    for (const char* name : {"folder.key", "fifo.key"}) {
        SCOPED_TRACE(name);
        const ToolRun run = Tool({QStringLiteral("sign"), Path(QString::fromUtf8(name)), Info()});
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("chmod 600"))) << run.Err.toStdString();
        EXPECT_FALSE(QFile::exists(Info() + QStringLiteral(".sig")));
    }
}

// Any 16 characters of the key's base64, or 8 of its bytes, in what the tool
// wrote.
bool ShowsKey(const QByteArray& written, const QByteArray& secretKey)
{
    // A 64-byte key has 88 base64 characters, so this loop checks 73 windows of 16, and the next
    // checks 57 windows of 8 raw bytes; any single hit counts as showing the key.
    const QByteArray text = secretKey.toBase64();
    for (qsizetype i = 0; i + 16 <= text.size(); ++i) {
        if (written.contains(text.sliced(i, 16)))
            return true;
    }
    for (qsizetype i = 0; i + 8 <= secretKey.size(); ++i) {
        if (written.contains(secretKey.sliced(i, 8)))
            return true;
    }
    return false;
}

// Every case must fail with its own message, and neither key's text nor its bytes may appear in
// anything the tool wrote, stderr and stdout alike as run.Raw holds them.
TEST_F(SignedRelease, NoMessageShowsTheSecretKey)
{
    Write(QStringLiteral("pub/ver.ini"), "Version=3.0\n");
    Publish(QStringLiteral("3.0"), {QStringLiteral("ver.ini")});
    ASSERT_EQ(Tool({QStringLiteral("sign"), Key(), Info()}).Status, 0);
    const QString secretText = QString::fromLatin1(secretKey_.toBase64());
    Keygen(QStringLiteral("other.key"));
    const QByteArray other = QByteArray::fromBase64(Read(QStringLiteral("other.key")));
    // Not a key: halves of two keys, and the key twice.
    Write(QStringLiteral("mixed.key"), (secretKey_.first(32) + other.last(32)).toBase64());
    // mixed.key, written just above, decodes to 64 bytes like a real key, so the tool must find
    // that its halves do not belong together; twice.key holds the right key on two lines. Both are
    // 0600, so each refusal comes from the content.
    Write(QStringLiteral("twice.key"), secretKey_.toBase64() + '\n' + secretKey_.toBase64());
    Chmod(QStringLiteral("mixed.key"), 0600);
    Chmod(QStringLiteral("twice.key"), 0600);
    // The same key as maker.key but readable by others, so "chmod 600" must be said without the
    // key appearing.
    Write(QStringLiteral("open.key"), secretKey_.toBase64() + '\n');
    Chmod(QStringLiteral("open.key"), 0644);

    // The key file's only line is 88 base64 characters ending in "==", so its part before the
    // first '=' is 86 characters; info must report only that length. A cut key is likewise
    // reported only by its 60 characters.
    const struct
    {
        const char* name;
        QStringList args;
        const char* says;
    } cases[] = {
        {"verify with the secret key as the public key",
         {QStringLiteral("verify"), secretText, Info()},
         "a secret key, not the public key"},
        {"verify with the secret key and blanks",
         {QStringLiteral("verify"), QStringLiteral(" ") + secretText + QStringLiteral("\n"),
          Info()},
         "a secret key"},
        {"verify with a piece of the secret key",
         {QStringLiteral("verify"), secretText.first(60), Info()},
         "given 60 characters"},
        {"verify with the key file as the public key",
         {QStringLiteral("verify"), Key(), Info()},
         "names a file"},
        {"verify with the key file as information file",
         {QStringLiteral("verify"), publicKey_, Key()},
         "maker.key.sig"},
        {"info with the key file as description",
         {QStringLiteral("info"), Key(), Path(QStringLiteral("out.inf"))},
         "unknown key (a name of 86 characters"},
        {"sign with the key file as information file",
         {QStringLiteral("sign"), Key(), Key()},
         "not an update information file"},
        {"sign with a key others can read",
         {QStringLiteral("sign"), Path(QStringLiteral("open.key")), Info()},
         "chmod 600"},
        {"sign with halves of two keys",
         {QStringLiteral("sign"), Path(QStringLiteral("mixed.key")), Info()},
         "not a secret key"},
        {"sign with the key twice",
         {QStringLiteral("sign"), Path(QStringLiteral("twice.key")), Info()},
         "not a secret key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.says))) << run.Err.toStdString();
        EXPECT_FALSE(ShowsKey(run.Raw, secretKey_)) << run.Raw.toStdString();
        EXPECT_FALSE(ShowsKey(run.Raw, other)) << run.Raw.toStdString();
    }
    // The info case with the key file as description must not have written its output.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.inf"))));
}

// --- missing files and folders ---------------------------------------------------

TEST_F(SignedRelease, MissingFilesAndFoldersAreNamedWithTheSystemsReason)
{
    // Signs a complete release first, so each verify case fails only on what it takes away. nosig
    // holds a copy of the information file without its .sig, and partial holds ver.ini but not
    // purgomat, which the release lists.
    Write(QStringLiteral("pub/ver.ini"), "Version=3.0\n");
    Write(QStringLiteral("pub/purgomat"), "program");
    Publish(QStringLiteral("3.0"), {QStringLiteral("ver.ini"), QStringLiteral("purgomat")});
    ASSERT_EQ(Tool({QStringLiteral("sign"), Key(), Info()}).Status, 0);
    Write(QStringLiteral("update.txt"), kHeader + kVersionFile);
    Write(QStringLiteral("plain-file"), "not a folder");
    Write(QStringLiteral("nosig/pgm_update.inf"), Read(QStringLiteral("pub/pgm_update.inf")));
    Write(QStringLiteral("partial/ver.ini"), "Version=3.0\n");

    const QString missing = Path(QStringLiteral("missing"));
    const QString noFolder = Path(QStringLiteral("no/folder"));
    const QString plainFile = Path(QStringLiteral("plain-file"));
    // The system's text for ENOENT, which follows the path at the end of each message.
    const QString enoent = QStringLiteral(": No such file or directory");
    const struct
    {
        const char* name;
        QStringList args;
        QString says;
    } cases[] = {
        {"info: the description",
         {QStringLiteral("info"), missing, Path(QStringLiteral("out.inf"))},
         QStringLiteral("cannot read ") + missing + enoent},
        {"info: the files folder",
         {QStringLiteral("info"), QStringLiteral("--files"), missing,
          Path(QStringLiteral("update.txt")), Path(QStringLiteral("out.inf"))},
         QStringLiteral("cannot read folder ") + missing + enoent},
        {"info: a files folder that is a file",
         {QStringLiteral("info"), QStringLiteral("--files"), plainFile,
          Path(QStringLiteral("update.txt")), Path(QStringLiteral("out.inf"))},
         QStringLiteral("cannot read folder ") + plainFile + QStringLiteral(": Not a directory")},
        {"info: the output's folder",
         {QStringLiteral("info"), Path(QStringLiteral("update.txt")),
          noFolder + QStringLiteral("/out.inf")},
         QStringLiteral("cannot write ") + noFolder + QStringLiteral("/out.inf") + enoent},
        {"keygen: the key's folder",
         {QStringLiteral("keygen"), noFolder + QStringLiteral("/new.key")},
         QStringLiteral("cannot write ") + noFolder + QStringLiteral("/new.key") + enoent},
        {"sign: the key file",
         {QStringLiteral("sign"), missing, Info()},
         QStringLiteral("cannot read ") + missing + enoent},
        {"sign: the information file",
         {QStringLiteral("sign"), Key(), missing},
         QStringLiteral("cannot read ") + missing + enoent},
        {"sign: the files folder",
         {QStringLiteral("sign"), QStringLiteral("--files"), missing, Key(), Info()},
         QStringLiteral("cannot read folder ") + missing + enoent},
        {"sign: a listed file",
         {QStringLiteral("sign"), QStringLiteral("--files"), Path(QStringLiteral("partial")), Key(),
          Info()},
         QStringLiteral("cannot read ") + Path(QStringLiteral("partial/purgomat")) + enoent},
        {"verify: the information file",
         {QStringLiteral("verify"), publicKey_, missing},
         QStringLiteral("cannot read ") + missing + enoent},
        {"verify: the signature",
         {QStringLiteral("verify"), publicKey_, Path(QStringLiteral("nosig/pgm_update.inf"))},
         QStringLiteral("cannot read ") + Path(QStringLiteral("nosig/pgm_update.inf.sig")) +
             enoent},
        {"verify: the files folder",
         {QStringLiteral("verify"), QStringLiteral("--files"), missing, publicKey_, Info()},
         QStringLiteral("cannot read folder ") + missing + enoent},
        {"verify: a listed file",
         {QStringLiteral("verify"), QStringLiteral("--files"), Path(QStringLiteral("partial")),
          publicKey_, Info()},
         QStringLiteral("cannot read ") + Path(QStringLiteral("partial/purgomat")) + enoent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(run.Err.contains(c.says)) << run.Err.toStdString();
        // Each reason must be the system's own text; "Unknown error" may appear in no message.
        EXPECT_FALSE(run.Err.contains(QStringLiteral("Unknown error"))) << run.Err.toStdString();
    }
    // No info case may have written out.inf.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.inf"))));
}

} // namespace
} // namespace pgm::update
