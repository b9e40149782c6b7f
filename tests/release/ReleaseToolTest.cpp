// The release tool as the maker runs it: each test starts the real executable.
#include "ReleaseToolFixture.h"
#include "update/ReleaseManifest.h"
#include "update/ServerStream.h"
#include "update/Signature.h"
#include "update/Transfer.h"

#include <QDateTime>

#include <functional>

namespace pgm::update {
namespace {

// --- info ------------------------------------------------------------------

TEST_F(ReleaseTool, DescriptionBecomesTheRecordTheProgramReads)
{
    // Three hundred characters, used by the last row below; its lambda captures the string by
    // value, so the expected record holds exactly the text that was written into the description.
    const QString longMsg = QString(300, u'x');
    // One row per description: the text written to update.txt, any extra arguments placed before
    // the two paths, the password as the program should read it back, and a function that builds
    // the record the program should then hold.
    struct Case
    {
        const char* name;
        QByteArray description;
        QStringList options;
        QString password; // plain
        // A function rather than a value, so each row builds a fresh TnuServer and the fourth row
        // can capture longMsg.
        std::function<TnuServer()> expected;
    };
    // Rows go from every key with every accepted variation (byte order mark, CR LF, comments, keys
    // and section names in any letter case), down to the two required values, a redirect with no
    // files, and FileSize=auto resolved next to the description.
    const Case cases[] = {
        {"every key, CR LF lines, a BOM, comments, case-blind keys and names",
         "\xEF\xBB\xBF# update 2.0.1\r\n"
         "versionnumber = 2.0.1\r\n"
         "VersionDate=2024-05-01 12:00:00\r\n"
         "; server\r\n"
         "Name=Update201\r\nTag=-7\r\nProtocol=https://\r\nFilePath=files.example/pgm/\r\n"
         "Port=8443\r\nLogin=TRUE\r\nUserID=maker\r\nPassword=p\xC3\xA4ss word\r\n"
         "UpgradeMsg=Neu: \xCE\xA9-Filter \xE2\x82\xAC\r\n"
         "UpgradeMethod=umuseexternalsetup\r\nExeFile=setup/run.sh\r\n"
         "ExtractParams=--quiet --prefix=/opt\r\nExitCode=4294967295\r\n"
         "CloseNetUpdate=true\r\nMiscFilesUpgrade=mfuOnlyIfSizeDifferent\r\n"
         "SecurityCode=abc\r\n"
         "\r\n[File]\r\nFileName=setup/run.sh\r\nFileSize=auto\r\nTargetDir=TDAPP\r\n"
         "[ file ]\r\nSubDir=lib/sub\r\nFileName=data.bin\r\nFileSize=5000000000\r\n"
         "[File]\r\nfilename=ver.ini\r\n",
         {QStringLiteral("--files"), QStringLiteral("payload")},
         QStringLiteral("p\u00E4ss word"),
         [] {
             // Keys absent from the description keep their TnuServer defaults; Password is left
             // out here and filled in at the comparison below.
             TnuServer r;
             r.Name = QStringLiteral("Update201");
             r.Tag = -7;
             r.Protocol = QStringLiteral("https://");
             r.FilePath = QStringLiteral("files.example/pgm/");
             r.Port = 8443;
             r.Login = true;
             r.UserID = QStringLiteral("maker");
             r.VersionNumber = QStringLiteral("2.0.1");
             r.VersionDate = QStringLiteral("2024-05-01 12:00:00");
             r.UpgradeMsg = QStringLiteral("Neu: \u03A9-Filter \u20AC");
             // The description wrote "umuseexternalsetup", so method names are matched without
             // regard to letter case.
             r.UpgradeMethod = umUseExternalSetup;
             r.ExeFile = QStringLiteral("setup/run.sh");
             r.ExtractParams = QStringLiteral("--quiet --prefix=/opt");
             // The largest 32-bit unsigned value is accepted; the refusal test shows one more,
             // 4294967296, is refused.
             r.ExitCode = 4294967295u;
             r.CloseNetUpdate = true;
             r.MiscFilesUpgrade = mfuOnlyIfSizeDifferent;
             r.SecurityCode = QStringLiteral("abc");
             // run.sh gets 1234 from FileSize=auto, read from payload/setup/run.sh because of
             // --files payload. Its TargetDir=TDAPP gives tdApp, and the other two entries name no
             // TargetDir yet also expect tdApp. data.bin keeps 5000000000, more than 32 bits hold.
             // ver.ini gives no FileSize and expects 0.
             r.ServerFiles = {
                 {QStringLiteral("setup/run.sh"), 1234, tdApp, QString()},
                 {QStringLiteral("data.bin"), 5000000000, tdApp, QStringLiteral("lib/sub")},
                 {QStringLiteral("ver.ini"), 0, tdApp, QString()}};
             return r;
         }},
        {"the two required values and the version file",
         kHeader + kVersionFile,
         {},
         {},
         [] {
             // The smallest accepted installing description: both required values and ver.ini,
             // nothing else.
             TnuServer r;
             r.VersionNumber = QStringLiteral("2.0.1");
             r.VersionDate = QStringLiteral("2024-05-01 12:00:00");
             r.ServerFiles = {{QStringLiteral("ver.ini"), 0, tdApp, QString()}};
             return r;
         }},
        {"a page to open, which needs no files",
         kHeader + "UpgradeMethod=umRedirectToURL\nFilePath=https://example.invalid/new\n",
         {},
         {},
         [] {
             // umRedirectToURL is accepted with no [File] section at all, not even ver.ini; the
             // refusal test shows it does need FilePath instead.
             TnuServer r;
             r.VersionNumber = QStringLiteral("2.0.1");
             r.VersionDate = QStringLiteral("2024-05-01 12:00:00");
             r.UpgradeMethod = umRedirectToURL;
             r.FilePath = QStringLiteral("https://example.invalid/new");
             return r;
         }},
        {"auto size from the description's folder, a message too long for a short string",
         kHeader + "UpgradeMsg=" + longMsg.toUtf8() +
             "\n[File]\nFileName=payload/setup/run.sh\n"
             "FileSize=AUTO\n[File]\nFileName=empty\nFileSize=0\n" +
             kVersionFile,
         {},
         {},
         [longMsg] {
             // Without --files, FileSize=AUTO (any case) is resolved against the folder holding
             // update.txt, so FileName includes the payload/ prefix and still yields 1234. An
             // explicit FileSize=0 stays 0.
             TnuServer r;
             r.VersionNumber = QStringLiteral("2.0.1");
             r.VersionDate = QStringLiteral("2024-05-01 12:00:00");
             r.UpgradeMsg = longMsg;
             r.ServerFiles = {{QStringLiteral("payload/setup/run.sh"), 1234, tdApp, QString()},
                              {QStringLiteral("empty"), 0, tdApp, QString()},
                              {QStringLiteral("ver.ini"), 0, tdApp, QString()}};
             return r;
         }},
    };
    // Written once, before the loop: the first row reaches it through --files payload, the fourth
    // through its own FileName.
    Write(QStringLiteral("payload/setup/run.sh"), QByteArray(1234, 'r'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row overwrites the description, and the output from the previous row is deleted
        // next, so a stale update.inf can never satisfy the read.
        Write(QStringLiteral("update.txt"), c.description);
        QFile::remove(Path(QStringLiteral("update.inf")));
        QStringList args{QStringLiteral("info")};
        // Options that start with '-' pass as they are; every other option is a folder name,
        // turned into a path inside the test's temporary folder.
        for (const QString& option : c.options)
            args << (option.startsWith(u'-') ? option : Path(option));
        // The description comes first and the output file last, after any options.
        args << Path(QStringLiteral("update.txt")) << Path(QStringLiteral("update.inf"));
        const ToolRun run = Tool(args);
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();

        TnuServer read;
        // The output is read with the program's own reader, so the tool's file must be in the form
        // the program accepts.
        ASSERT_TRUE(ReadServerStream(Read(QStringLiteral("update.inf")), read));
        TnuServer expected = c.expected();
        // Kept scrambled, and the program's unscrambling gives the plain text.
        EXPECT_EQ(UnscrambleText(read.Password), c.password);
        // The stored text is required to differ from the plain password only when a password was
        // given.
        if (!c.password.isEmpty()) {
            EXPECT_NE(read.Password, c.password);
        }
        // The scrambled form is copied into the expected record so the whole-record comparison
        // does not depend on how scrambling works; the password was already checked through
        // UnscrambleText.
        expected.Password = read.Password;
        EXPECT_EQ(read, expected);
    }
}

// Each bad description must give status 1, name update.txt with the offending line, and leave the
// existing output file unchanged.
TEST_F(ReleaseTool, BadDescriptionIsRefusedWithItsLineAndNothingIsWritten)
{
    struct Case
    {
        QByteArray description;
        // For a nonzero line the message must contain "update.txt:<line>: "; for 0 it must contain
        // "update.txt: " with no number.
        int line; // 0: the description as a whole
        const char* says;
    };
    const Case cases[] = {
        {"Versoin=2.0\n", 1, "unknown key \"Versoin\""},
        {kHeader + "UpgradeMethod=umSelfUpdate\n", 3, "is not one of umSelfUpgrade"},
        {kHeader + "[File]\nFileName=a\nTargetDir=tdHome\n", 5, "TargetDir: \"tdHome\""},
        {kHeader + "Port=abc\n", 3, "Port: \"abc\" is not a whole number"},
        {kHeader + "Port=65536\n", 3, "Port: \"65536\""},
        {kHeader + "Port=-1\n", 3, "Port: \"-1\""},
        {kHeader + "Port=\n", 3, "Port: \"\""},
        {kHeader + "ExitCode=4294967296\n", 3, "ExitCode:"},
        {kHeader + "Tag=99999999999999999999\n", 3, "Tag:"},
        {kHeader + "[File]\nFileName=a\nFileSize=12x\n", 5, "FileSize: \"12x\""},
        {kHeader + "[File]\nFileName=a\nFileSize=-5\n", 5, "FileSize: \"-5\""},
        {kHeader + "[File]\nFileSize=auto\nFileName=missing.bin\n", 4,
         "FileSize=auto: cannot read "},
        {kHeader + "[File]\nFileSize=auto\nFileName=missing.bin\n", 4,
         "missing.bin: No such file or directory"},
        {kHeader + "[File]\nFileName=folder\nFileSize=auto\n", 5, "folder is not a regular file"},
        {kHeader + "Login=yes\n", 3, "Login: \"yes\" is neither true nor false"},
        {kHeader + "Protocol=htp://\n", 3, "Protocol: \"htp://\""},
        {kHeader + "[Files]\n", 3, "unknown section [Files]"},
        {kHeader + "[File\n", 3, "ends with ]"},
        {kHeader + "just words\n", 3, "expected Key=Value"},
        {kHeader + "=value\n", 3, "unknown key \"\""},
        {"VersionNumber=1\nVersionDate=x\nVersionNumber=2\n", 3,
         "VersionNumber is given twice (first on line 1)"},
        {kHeader + "[File]\nFileName=a\nFileName=b\n", 5, "FileName is given twice"},
        {kHeader + "[File]\nFileName=a\nVersionNumber=3\n", 5,
         "VersionNumber belongs before the first [File] section"},
        {kHeader + "SubDir=x\n", 3, "SubDir belongs in a [File] section"},
        {kHeader + "[File]\nSubDir=x\n[File]\nFileName=b\n", 3, "has no FileName"},
        {kHeader + "[File]\nFileName=b\n[File]\nSubDir=x\n", 5, "has no FileName"},
        {kHeader + "[File]\nFileName=/usr/bin/x\n", 4, "is absolute"},
        {kHeader + "[File]\nFileName=C:x\n", 4, "is absolute"},
        {kHeader + "[File]\nFileName=../x\n", 4, "../x: holds a \"..\" part"},
        {kHeader + "[File]\nFileName=x\nSubDir=a/../../b\n", 5,
         "x: SubDir \"a/../../b\" holds a \"..\" part"},
        {kHeader + "[File]\nFileName=a\\x\n", 4, "holds a backslash"},
        {kHeader + "[File]\nFileName=a\tb\n", 4, "holds a control character"},
        {kHeader + "[File]\nFileName=dir/\n", 4, "dir/: names a folder, not a file"},
        {kHeader + "[File]\nFileName=\n", 4, "a file without a FileName"},
        {kHeader + "[File]\nFileName=a\n[File]\nFileName=a\nSubDir=b\n", 6, "a: listed twice"},
        {"VersionNumber=2.0\n", 0, "VersionDate is missing"},
        {"# nothing\n", 0, "VersionNumber is missing"},
        {"", 0, "VersionNumber is missing"},
        {"VersionNumber=\nVersionDate=x\n", 1, "VersionNumber: must not be empty"},
        {kHeader + "UpgradeMethod=umUseExternalSetup\n[File]\nFileName=setup\n", 0,
         "umUseExternalSetup needs ExeFile"},
        {kHeader + "UpgradeMethod=umUseExternalSetup\nExeFile=setup.sh\n[File]\nFileName=a\n" +
             kVersionFile,
         4, "ExeFile \"setup.sh\" is not the FileName of any [File] section"},
        {kHeader + "UpgradeMethod=umRedirectToURL\n", 0, "umRedirectToURL needs FilePath"},
        {kHeader + "Password=ab\x17"
                   "c\n",
         3, "cannot be kept scrambled"},
        {kHeader + "UpgradeMsg=caf\xE9\n", 3, "not UTF-8"},
        {kHeader + "UpgradeMsg=a\x1b[31mred\n", 3, "UpgradeMsg: holds a control character"},
        {kHeader + "Name=a\tb\n", 3, "Name: holds a control character"},
        {kHeader + "[File]\nFileName=a#b\n", 4, "holds # or ?"},
        {kHeader + "[File]\nFileName=dir/a?b=1\n", 4, "holds # or ?"},
    };
    // Gives the FileName=folder row a real folder, so its refusal is about not being a regular
    // file rather than about a missing file.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        Write(QStringLiteral("update.txt"), c.description);
        // Output planted before each run; the last check proves a refused description never
        // replaces it, not even partly.
        Write(QStringLiteral("update.inf"), "previous");
        const ToolRun run = Tool({QStringLiteral("info"), Path(QStringLiteral("update.txt")),
                                  Path(QStringLiteral("update.inf"))});
        // Status 1 is for refused content; the exit status test shows 2 is kept for wrong command
        // lines.
        EXPECT_EQ(run.Status, 1);
        const QString where = c.line > 0 ? QStringLiteral("update.txt:%1: ").arg(c.line)
                                         : QStringLiteral("update.txt: ");
        EXPECT_TRUE(run.Err.contains(where)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.says))) << run.Err.toStdString();
        EXPECT_EQ(Read(QStringLiteral("update.inf")), "previous");
    }
}

// A failure on either side of info exits with 1: the output's folder does not exist, or the
// description cannot be read.
TEST_F(ReleaseTool, InfoThatCannotWriteOrReadFails)
{
    Write(QStringLiteral("update.txt"), kHeader + kVersionFile);
    EXPECT_EQ(Tool({QStringLiteral("info"), Path(QStringLiteral("update.txt")),
                    Path(QStringLiteral("no/such/folder/update.inf"))})
                  .Status,
              1);
    EXPECT_EQ(Tool({QStringLiteral("info"), Path(QStringLiteral("missing.txt")),
                    Path(QStringLiteral("update.inf"))})
                  .Status,
              1);
    // The first run aimed at another path, so only the run with the missing description could have
    // created this file.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("update.inf"))));
}

// --- keys and signatures ------------------------------------------------------

TEST_F(ReleaseTool, KeygenSignVerifyAndAForgedFile)
{
    // The key file is the owner's alone whatever the umask allows.
    const mode_t umask = ::umask(0);
    // With umask 0 nothing masks the new file's mode, so the 0600 checked below must come from the
    // tool itself. The old umask is restored at once so the fixture's later writes behave
    // normally.
    const QString publicKey = Keygen(QStringLiteral("maker.key"));
    ::umask(umask);
    // The printed public key is base64 for 32 bytes.
    const QByteArray publicBytes = QByteArray::fromBase64(publicKey.toLatin1());
    ASSERT_EQ(publicBytes.size(), 32);

    // The secret key: one line, the owner's alone, its second half the public key.
    struct stat info
    {};
    // Masking with 07777 keeps the setuid, setgid and sticky bits too, so those must be clear as
    // well as every group and other bit.
    ASSERT_EQ(::stat(QFile::encodeName(Path(QStringLiteral("maker.key"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const QByteArray keyText = Read(QStringLiteral("maker.key"));
    // Exactly one newline, at the end: the whole key is on one line.
    EXPECT_TRUE(keyText.endsWith('\n'));
    EXPECT_EQ(keyText.count('\n'), 1);
    const QByteArray secret = QByteArray::fromBase64(keyText.trimmed());
    // 64 secret bytes whose last 32 are the printed public key; the sign test builds bad keys from
    // these two halves.
    ASSERT_EQ(secret.size(), 64);
    EXPECT_EQ(secret.last(32), publicBytes);

    // A release of three files, one in a subfolder, one empty, and its version.
    TnuServer record;
    // The information file is made with the program's writer rather than through info, and the
    // release files are written with matching contents under pub/.
    record.VersionNumber = QStringLiteral("2.0.0");
    record.ServerFiles = {{QStringLiteral("sub/purgomat"), 100000, tdApp, QString()},
                          {QStringLiteral("empty"), 0, tdApp, QString()},
                          {QStringLiteral("ver.ini"), 0, tdApp, QString()}};
    const QByteArray information = WriteServerStream(record);
    Write(QStringLiteral("pub/update.inf"), information);
    Write(QStringLiteral("pub/sub/purgomat"), QByteArray(100000, 'p'));
    Write(QStringLiteral("pub/empty"), QByteArray());
    Write(QStringLiteral("pub/ver.ini"), "Version=2.0.0\r\n");
    const QString inf = Path(QStringLiteral("pub/update.inf"));
    // The signature goes to the information file's name with .sig appended, which is the file read
    // back below.
    const ToolRun sign = Tool({QStringLiteral("sign"), QStringLiteral("--valid-for"),
                               QStringLiteral("30d"), Path(QStringLiteral("maker.key")), inf});
    ASSERT_EQ(sign.Status, 0) << sign.Err.toStdString();
    // The tool's summary names the published file, its version and its number of files.
    EXPECT_TRUE(sign.Out.contains(QStringLiteral("update.inf as version 2.0.0 with 3 files")))
        << sign.Out.toStdString();

    // The program's own reader takes the release and every file of it.
    const ManifestRead read =
        ReadReleaseManifest(Read(QStringLiteral("pub/update.inf.sig")), publicKey);
    ASSERT_TRUE(read.Valid) << read.Error.toStdString();
    EXPECT_EQ(read.Manifest.PublishedName, QStringLiteral("update.inf"));
    EXPECT_EQ(read.Manifest.Version, QStringLiteral("2.0.0"));
    // Expiry must fall within two minutes of now plus 30 days, allowing for the time the run
    // takes.
    EXPECT_LT(qAbs(read.Manifest.Expires.secsTo(QDateTime::currentDateTimeUtc().addDays(30))), 120);
    // The check functions return an empty string when they find nothing wrong. This one ties the
    // manifest to the published name, the exact information bytes and the parsed record.
    EXPECT_EQ(CheckReleaseBinding(read.Manifest, QStringLiteral("update.inf"), information, record),
              QString());
    // Files keep the order of ServerFiles: index 0 is sub/purgomat and 1 is the empty file.
    ASSERT_EQ(read.Manifest.Files.size(), 3);
    EXPECT_EQ(read.Manifest.Files[0].Size, 100000);
    EXPECT_EQ(read.Manifest.Files[1].Size, 0);
    EXPECT_EQ(CheckReleaseFile(Path(QStringLiteral("pub/sub/purgomat")), read.Manifest.Files[0]),
              QString());
    EXPECT_EQ(CheckReleaseFile(Path(QStringLiteral("pub/empty")), read.Manifest.Files[1]),
              QString());
    // verify takes the public key and then the information file; it finds the .sig and the listed
    // files next to it.
    const ToolRun good = Tool({QStringLiteral("verify"), publicKey, inf});
    EXPECT_EQ(good.Status, 0) << good.Err.toStdString();
    EXPECT_TRUE(
        good.Out.contains(QStringLiteral("good release signature: version 2.0.0, 3 files")));

    // One byte of a file changed: the release fails, in the tool and in the program.
    QByteArray forged = Read(QStringLiteral("pub/sub/purgomat"));
    // One byte of 100000 is changed and the size stays the same, so only the SHA-256 check can
    // catch the change.
    forged[5000] = 'q';
    Write(QStringLiteral("pub/sub/purgomat"), forged);
    const ToolRun bad = Tool({QStringLiteral("verify"), publicKey, inf});
    EXPECT_EQ(bad.Status, 1);
    // The complaint names the information file, then BAD, then the file's name as listed in the
    // release.
    EXPECT_TRUE(bad.Err.contains(inf + QStringLiteral(": BAD: sub/purgomat: its SHA-256")))
        << bad.Err.toStdString();
    // The manifest read before the change is reused, so the program's file check alone catches the
    // changed content.
    EXPECT_NE(CheckReleaseFile(Path(QStringLiteral("pub/sub/purgomat")), read.Manifest.Files[0]),
              QString());
    // The original content is restored, so the failures that follow come only from the key or the
    // signature.
    Write(QStringLiteral("pub/sub/purgomat"), QByteArray(100000, 'p'));

    // Another maker's key, a missing signature, a key that is no key.
    const QString otherKey = Keygen(QStringLiteral("other.key"));
    EXPECT_NE(otherKey, publicKey);
    // A real key of another maker, a value that is no key, and then no signature at all: each one
    // gives status 1.
    EXPECT_EQ(Tool({QStringLiteral("verify"), otherKey, inf}).Status, 1);
    EXPECT_EQ(Tool({QStringLiteral("verify"), QStringLiteral("c2hvcnQ="), inf}).Status, 1);
    QFile::remove(inf + QStringLiteral(".sig"));
    EXPECT_EQ(Tool({QStringLiteral("verify"), publicKey, inf}).Status, 1);
}

// The release's files may lie elsewhere; a missing one, or a file that is no
// information file, leaves every information file unsigned.
TEST_F(ReleaseTool, SignReadsTheListedFilesAndSignsAllOrNothing)
{
    // One record written under two information-file names, plus a text file that is not an
    // information file.
    const QString publicKey = Keygen(QStringLiteral("maker.key"));
    TnuServer record;
    record.VersionNumber = QStringLiteral("3.0");
    record.ServerFiles = {{QStringLiteral("purgomat"), 0, tdApp, QString()},
                          {QStringLiteral("ver.ini"), 0, tdApp, QString()}};
    Write(QStringLiteral("inf/pgm_update.inf"), WriteServerStream(record));
    Write(QStringLiteral("inf/update_01.inf"), WriteServerStream(record));
    Write(QStringLiteral("inf/notes.txt"), "no information file");
    const QString key = Path(QStringLiteral("maker.key"));
    const QString pgm = Path(QStringLiteral("inf/pgm_update.inf"));
    const QString start = Path(QStringLiteral("inf/update_01.inf"));

    // Only ver.ini exists so far, and only in files/, not beside the information files.
    Write(QStringLiteral("files/ver.ini"), "Version=3.0\n");
    // Without --files the listed files are looked for beside the information file, so the error
    // names inf/purgomat.
    const ToolRun missing = Tool({QStringLiteral("sign"), key, pgm, start});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("cannot read ") +
                                     Path(QStringLiteral("inf/purgomat")) +
                                     QStringLiteral(": No such file or directory")))
        << missing.Err.toStdString();
    Write(QStringLiteral("files/purgomat"), "program");
    // Every listed file exists now, but notes.txt cannot be read as an information file, so the
    // valid pgm_update.inf is left unsigned as well.
    EXPECT_EQ(Tool({QStringLiteral("sign"), QStringLiteral("--files"),
                    Path(QStringLiteral("files")), key, pgm, Path(QStringLiteral("inf/notes.txt"))})
                  .Status,
              1);
    EXPECT_FALSE(QFile::exists(pgm + QStringLiteral(".sig")));

    // Two names of one release: each signature names its own.
    const ToolRun signed_ = Tool({QStringLiteral("sign"), QStringLiteral("--files"),
                                  Path(QStringLiteral("files")), key, pgm, start});
    ASSERT_EQ(signed_.Status, 0) << signed_.Err.toStdString();
    // Each signature records the name it was made for, not only the release it describes.
    EXPECT_EQ(ReadReleaseManifest(Read(QStringLiteral("inf/update_01.inf.sig")), publicKey)
                  .Manifest.PublishedName,
              QStringLiteral("update_01.inf"));
    EXPECT_EQ(
        Tool({QStringLiteral("verify"), QStringLiteral("--files=") + Path(QStringLiteral("files")),
              publicKey, pgm, start})
            .Status,
        0);
    // A signature carried over to the other name is refused.
    QFile::remove(start + QStringLiteral(".sig"));
    // The signature made for pgm_update.inf is placed beside update_01.inf; verify refuses it and
    // names the file it was signed for.
    QFile::copy(pgm + QStringLiteral(".sig"), start + QStringLiteral(".sig"));
    const ToolRun swapped = Tool({QStringLiteral("verify"), QStringLiteral("--files"),
                                  Path(QStringLiteral("files")), publicKey, start});
    EXPECT_EQ(swapped.Status, 1);
    EXPECT_TRUE(swapped.Err.contains(QStringLiteral("signed for pgm_update.inf")))
        << swapped.Err.toStdString();

    // How long a release stays valid: days or hours, at most ten years.
    for (const char* bad : {"0d", "-1d", "3651d", "x", "+5d", "d"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Tool({QStringLiteral("sign"), QStringLiteral("--valid-for"),
                        QString::fromLatin1(bad), key, pgm})
                      .Status,
                  2);
    }
    // Hours are accepted as well as days, and so is the --valid-for=<value> form.
    ASSERT_EQ(Tool({QStringLiteral("sign"), QStringLiteral("--valid-for=36h"),
                    QStringLiteral("--files"), Path(QStringLiteral("files")), key, pgm})
                  .Status,
              0);
    const QDateTime expires =
        ReadReleaseManifest(Read(QStringLiteral("inf/pgm_update.inf.sig")), publicKey)
            .Manifest.Expires;
    // 36 hours is 129600 seconds; a two-minute tolerance again covers the run.
    EXPECT_LT(qAbs(expires.secsTo(QDateTime::currentDateTimeUtc().addSecs(36 * 3600))), 120);
}

TEST_F(ReleaseTool, KeygenNeverReplacesAFile)
{
    Write(QStringLiteral("existing.key"), "precious");
    // link.key is a dangling symbolic link to planted-target, a file that does not exist; the last
    // check shows keygen did not create that target through the link.
    ASSERT_EQ(QFile::link(Path(QStringLiteral("planted-target")), Path(QStringLiteral("link.key"))),
              true);
    const struct
    {
        const char* name;
        const char* keyFile;
    } cases[] = {
        {"an existing file", "existing.key"},
        {"a link to a file that does not exist yet", "link.key"},
        {"a folder that does not exist", "missing/folder/new.key"},
    };
    // keygen exits with 1 for an existing file, a dangling link and a missing folder alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Tool({QStringLiteral("keygen"), Path(QString::fromUtf8(c.keyFile))});
        EXPECT_EQ(run.Status, 1);
        // Refusing must also mean printing no public key, since its secret half was never stored.
        EXPECT_TRUE(run.Out.isEmpty()) << "no public key without its secret half";
    }
    EXPECT_EQ(Read(QStringLiteral("existing.key")), "precious");
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("planted-target"))));
}

TEST_F(ReleaseTool, SignRefusesWhatIsNotASecretKeyAndSignsAllOrNothing)
{
    // Two real keys whose bytes are cut and mixed to build the bad key files below.
    Keygen(QStringLiteral("a.key"));
    Keygen(QStringLiteral("b.key"));
    const QByteArray a = QByteArray::fromBase64(Read(QStringLiteral("a.key")));
    const QByteArray b = QByteArray::fromBase64(Read(QStringLiteral("b.key")));
    Write(QStringLiteral("file"), "content");
    const struct
    {
        const char* name;
        QByteArray keyText;
    } cases[] = {
        {"a public key", a.last(32).toBase64()},
        {"not base64", "this is no key!\n"},
        {"empty", ""},
        {"halves of two keys", (a.first(32) + b.last(32)).toBase64()},
        {"the key twice on two lines", a.toBase64() + '\n' + a.toBase64() + '\n'},
        {"a key one byte short", a.first(63).toBase64()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(QStringLiteral("bad.key"), c.keyText);
        // Given the mode keygen itself gives, so the bad file differs from a real key only in its
        // content.
        Chmod(QStringLiteral("bad.key"), 0600);
        const ToolRun run = Tool({QStringLiteral("sign"), Path(QStringLiteral("bad.key")),
                                  Path(QStringLiteral("file"))});
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("not a secret key"))) << run.Err.toStdString();
        // After each refusal no signature exists for the file.
        EXPECT_FALSE(QFile::exists(Path(QStringLiteral("file.sig"))));
    }
    // A key file that does not exist also exits with 1.
    EXPECT_EQ(
        Tool({QStringLiteral("sign"), Path(QStringLiteral("no.key")), Path(QStringLiteral("file"))})
            .Status,
        1);
    // A missing file among several: none is signed.
    EXPECT_EQ(Tool({QStringLiteral("sign"), Path(QStringLiteral("a.key")),
                    Path(QStringLiteral("file")), Path(QStringLiteral("missing"))})
                  .Status,
              1);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("file.sig"))));
}

// --- command line -------------------------------------------------------------

TEST_F(ReleaseTool, ExitStatusesAndHelp)
{
    // Status 2 for any command line that does not fit: no command, an unknown command, too few or
    // too many paths, an unknown option, or --files left without a folder at the end. Help, in
    // either spelling, gives 0.
    const struct
    {
        QStringList args;
        int status;
    } cases[] = {
        {{}, 2},
        {{QStringLiteral("publish")}, 2},
        {{QStringLiteral("keygen")}, 2},
        {{QStringLiteral("keygen"), QStringLiteral("a"), QStringLiteral("b")}, 2},
        {{QStringLiteral("info"), QStringLiteral("a")}, 2},
        {{QStringLiteral("info"), QStringLiteral("--verbose"), QStringLiteral("a"),
          QStringLiteral("b")},
         2},
        {{QStringLiteral("info"), QStringLiteral("a"), QStringLiteral("b"),
          QStringLiteral("--files")},
         2},
        {{QStringLiteral("sign"), QStringLiteral("key")}, 2},
        {{QStringLiteral("verify"), QStringLiteral("key")}, 2},
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("-h")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.Status, c.status);
        // Usage goes with the error to standard error; help to standard output.
        EXPECT_TRUE((c.status == 0 ? run.Out : run.Err).contains(QStringLiteral("Usage:")));
    }
    // The help text must mention every command, the description's section and keys, FileSize=auto,
    // and the PURGOMAT_UPDATE_KEY name.
    const QString help = Tool({QStringLiteral("--help")}).Out;
    for (const char* word : {"keygen", "info", "sign", "verify", "[File]", "FileSize=auto",
                             "UpgradeMethod", "TargetDir", "PURGOMAT_UPDATE_KEY"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(word))) << word;
}

} // namespace
} // namespace pgm::update
