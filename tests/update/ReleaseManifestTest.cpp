// The release signature: what it binds, and what the reader refuses.
#include "update/ReleaseManifest.h"
#include "update/Signature.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace pgm::update {
namespace {

// Each test gets a new key pair and a manifest of two files; the second has a blank, a non-ASCII
// letter, a folder and size 0.
class ReleaseManifestTest : public ::testing::Test
{
protected:
    // Keys are generated per test, so a signature made with any other key cannot verify here.
    ReleaseManifestTest() : keys(GenerateKeyPair())
    {
        manifest.PublishedName = QStringLiteral("pgm_update.inf");
        manifest.Version = QStringLiteral("2.0.0");
        manifest.Expires = QDateTime(QDate(2027, 3, 13), QTime(10, 0), Qt::UTC);
        // Size 5 and its hash match the five bytes info! that the binding test passes as the
        // information file.
        manifest.InfoSize = 5;
        manifest.InfoSha256 = Sha256("info!");
        manifest.Files = {{QStringLiteral("purgomat"), 3, Sha256("abc")},
                          {QStringLiteral("sub/mit Leerzeichen ä.txt"), 0, Sha256("")}};
    }

    // The reader takes the public key as Base64 text.
    QString PublicKey() const { return QString::fromLatin1(keys.PublicKey.toBase64()); }

    // The signed lines as given, signed with the test's key.
    QByteArray Signed(const QByteArray& lines) const
    {
        // The signature line goes straight after the given lines, so tests can sign lines the
        // writer would never produce.
        return lines + "Signature: " + SignDetached(lines, keys.SecretKey);
    }

    KeyPair keys;
    ReleaseManifest manifest;
};

TEST_F(ReleaseManifestTest, WhatIsWrittenReadsBackAndEveryChangedByteIsRefused)
{
    const QByteArray text = WriteReleaseManifest(manifest, keys.SecretKey);
    ASSERT_FALSE(text.isEmpty());
    // Written in a fixed order: first line, Name, Version, Expires in UTC with a trailing Z, then
    // the Info size before its hash.
    EXPECT_TRUE(text.startsWith("Purgomat release 1\nName: pgm_update.inf\nVersion: 2.0.0\n"
                                "Expires: 2027-03-13T10:00:00Z\nInfo: 5 "))
        << text.toStdString();
    const ManifestRead read = ReadReleaseManifest(text, PublicKey());
    ASSERT_TRUE(read.Valid) << read.Error.toStdString();
    // Reading back yields a manifest equal field for field to what was written.
    EXPECT_EQ(read.Manifest, manifest);

    // Any byte of the signed lines changed, or the signature itself.
    const qsizetype signatureLine = text.lastIndexOf("Signature: ");
    // Steps by seven over all but the last byte; the message tells whether the changed byte lay in
    // the signed lines or in the signature.
    for (qsizetype i = 0; i < text.size() - 1; i += 7) {
        QByteArray forged = text;
        // Puts in x, or y where the byte already is x, so each forgery really differs from the
        // text.
        forged[i] = forged[i] == 'x' ? 'y' : 'x';
        EXPECT_FALSE(ReadReleaseManifest(forged, PublicKey()).Valid)
            << "byte " << i << (i < signatureLine ? " of the lines" : " of the signature");
    }
    // Another key, no key.
    EXPECT_FALSE(
        ReadReleaseManifest(text, QString::fromLatin1(GenerateKeyPair().PublicKey.toBase64()))
            .Valid);
    // An empty key refuses even a correctly signed text.
    EXPECT_FALSE(ReadReleaseManifest(text, QString()).Valid);
    // Nothing may follow the signature but line ends.
    EXPECT_TRUE(ReadReleaseManifest(text + "\r\n", PublicKey()).Valid);
    // A well-formed File line after the signature is refused, because it is not signed.
    EXPECT_FALSE(
        ReadReleaseManifest(text + "\nFile: 1 " + QByteArray(64, 'a') + " x\n", PublicKey()).Valid);
}

TEST_F(ReleaseManifestTest, SignedLinesThatAreNoReleaseAreRefused)
{
    // 64 lower-case hex digits, the form a SHA-256 digest takes; two cases change that form.
    const QByteArray hash(64, 'a');
    const QByteArray head = "Purgomat release 1\n";
    // rest is a complete valid body; head plus rest is accepted below, so each case fails by its
    // change alone.
    const QByteArray rest =
        "Name: a.inf\nVersion: 1\nExpires: 2027-01-01T00:00:00Z\nInfo: 1 " + hash + "\n";
    struct Case
    {
        const char* Name;
        QByteArray Lines;
    } cases[] = {
        {"another first line", "Purgomat release 2\n" + rest},
        {"no first line", rest},
        {"a key twice", head + rest + "Version: 2\n"},
        {"no Info", head + "Name: a.inf\nVersion: 1\nExpires: 2027-01-01T00:00:00Z\n"},
        {"an unknown key", head + rest + "Mirror: x\n"},
        {"no blank after the colon", head + rest + "File:1 " + hash + " x\n"},
        {"an upper-case hash", head + rest + "File: 1 " + hash.toUpper() + " x\n"},
        {"a short hash", head + rest + "File: 1 " + hash.left(63) + " x\n"},
        {"a negative size", head + rest + "File: -1 " + hash + " x\n"},
        {"a size beyond any file", head + rest + "File: 99999999999999999 " + hash + " x\n"},
        {"no file name", head + rest + "File: 1 " + hash + " \n"},
        {"a control character", head + rest + "File: 1 " + hash + " a\tb\n"},
        {"local time",
         head + "Name: a.inf\nVersion: 1\nExpires: 2027-01-01T00:00:00\nInfo: 1 " + hash + "\n"},
        {"fractions of a second",
         head + "Name: a.inf\nVersion: 1\nExpires: 2027-01-01T00:00:00.5Z\nInfo: 1 " + hash + "\n"},
        {"no such day",
         head + "Name: a.inf\nVersion: 1\nExpires: 2027-02-30T00:00:00Z\nInfo: 1 " + hash + "\n"},
        {"an empty version",
         head + "Name: a.inf\nVersion: \nExpires: 2027-01-01T00:00:00Z\nInfo: 1 " + hash + "\n"},
        {"not UTF-8", head + rest + "File: 1 " + hash + " \xff\xfe\n"},
    };
    // Every case is signed with the right key, so only its content can fail; a refusal must give a
    // reason and leave the manifest empty.
    for (const auto& c : cases) {
        const ManifestRead read = ReadReleaseManifest(Signed(c.Lines), PublicKey());
        EXPECT_FALSE(read.Valid) << c.Name;
        EXPECT_FALSE(read.Error.isEmpty()) << c.Name;
        EXPECT_EQ(read.Manifest, ReleaseManifest{}) << c.Name;
    }
    EXPECT_TRUE(ReadReleaseManifest(Signed(head + rest), PublicKey()).Valid);
    // The same valid lines padded past MaxReleaseSignatureBytes are refused although the signature
    // matches.
    EXPECT_FALSE(ReadReleaseManifest(
                     Signed(head + rest + QByteArray(MaxReleaseSignatureBytes, '#')), PublicKey())
                     .Valid);
}

TEST_F(ReleaseManifestTest, TheBindingComparesNameBytesVersionAndFiles)
{
    // The record's sizes are 0, while the manifest lists 3 bytes for the program, and the binding
    // still holds, so record sizes are not compared here.
    TnuServer record;
    record.VersionNumber = QStringLiteral("2.0.0");
    record.ServerFiles = {{QStringLiteral("purgomat"), 0, tdApp, QString()},
                          {QStringLiteral("sub/mit Leerzeichen ä.txt"), 0, tdApp, QString()}};
    const QByteArray info = "info!";
    // An empty reason means the manifest is bound to this name, these bytes and this record.
    EXPECT_EQ(CheckReleaseBinding(manifest, QStringLiteral("pgm_update.inf"), info, record),
              QString());

    // Each case changes one thing from the bound call: the published name, the information bytes
    // or the record.
    struct Case
    {
        const char* Name;
        QString PublishedName;
        QByteArray Info;
        std::function<void(TnuServer&)> Change;
    } cases[] = {
        {"another name", QStringLiteral("update_01.inf"), info,
         [](TnuServer&) {
         }},
        {"other bytes", QStringLiteral("pgm_update.inf"), "info?",
         [](TnuServer&) {
         }},
        {"bytes cut short", QStringLiteral("pgm_update.inf"), "info",
         [](TnuServer&) {
         }},
        {"another version", QStringLiteral("pgm_update.inf"), info,
         [](TnuServer& r) {
             r.VersionNumber = QStringLiteral("2.0.1");
         }},
        {"a file more", QStringLiteral("pgm_update.inf"), info,
         [](TnuServer& r) {
             r.ServerFiles.append({QStringLiteral("x"), 0, tdApp, QString()});
         }},
        {"files in another order", QStringLiteral("pgm_update.inf"), info,
         [](TnuServer& r) {
             std::swap(r.ServerFiles[0], r.ServerFiles[1]);
         }},
        {"a file renamed", QStringLiteral("pgm_update.inf"), info,
         [](TnuServer& r) {
             r.ServerFiles[0].FileName = QStringLiteral("Purgomat");
         }},
    };
    for (const auto& c : cases) {
        // Each case changes its own copy, so one case's change never reaches the next.
        TnuServer changed = record;
        c.Change(changed);
        // Any non-empty reason counts as refused.
        EXPECT_NE(CheckReleaseBinding(manifest, c.PublishedName, c.Info, changed), QString())
            << c.Name;
    }
}

} // namespace
} // namespace pgm::update
