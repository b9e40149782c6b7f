// Detached signatures of update files: what is accepted and every way a
// signature, the data or the key can be wrong.
#include "update/Signature.h"

#include <gtest/gtest.h>

namespace {

using namespace pgm::update;
using namespace Qt::StringLiterals;

// Returns a copy with the lowest bit of the byte at index at toggled. The array is taken by value,
// so the caller's bytes stay as they were. at must be a valid index.
QByteArray Flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

TEST(Signature, KeyPairsHaveTheirSizesAndDiffer)
{
    const KeyPair a = GenerateKeyPair();
    const KeyPair b = GenerateKeyPair();
    // A public key has 32 bytes and a secret key 64. Two fresh pairs must differ, so each call
    // makes a new pair.
    EXPECT_EQ(a.PublicKey.size(), 32);
    EXPECT_EQ(a.SecretKey.size(), 64);
    EXPECT_NE(a.PublicKey, b.PublicKey);
}

TEST(Signature, SigningNeedsASixtyFourByteSecretKey)
{
    const KeyPair pair = GenerateKeyPair();
    // A secret key cut to 32 bytes gives an empty result, not a signature, and so does an empty
    // key.
    EXPECT_TRUE(SignDetached("data", pair.SecretKey.left(32)).isEmpty());
    EXPECT_TRUE(SignDetached("data", QByteArray()).isEmpty());
    const QByteArray signature = SignDetached("data", pair.SecretKey);
    // The signature file is exactly one line: one '\n', and it comes last.
    EXPECT_TRUE(signature.endsWith('\n'));
    EXPECT_EQ(signature.count('\n'), 1);
}

TEST(Signature, VerifiesOnlyTheExactBytesUnderTheRightKey)
{
    const KeyPair pair = GenerateKeyPair();
    const KeyPair other = GenerateKeyPair();
    const QString key = QString::fromLatin1(pair.PublicKey.toBase64());
    // The _ba literal keeps the embedded NUL byte. Signing and checking must therefore cover every
    // byte, not stop at a C string end.
    const QByteArray data = "TPF0\tTnuServer\0update information"_ba;
    const QByteArray sigFile = SignDetached(data, pair.SecretKey);
    const QByteArray sigLine = sigFile.trimmed();
    // Base64 text for 64 raw bytes is 88 characters long, so the cuts at 44 below fall in its
    // middle.
    const QByteArray rawSig = QByteArray::fromBase64(sigLine);
    ASSERT_EQ(rawSig.size(), 64);

    struct Case
    {
        const char* what;
        QByteArray data;
        QByteArray signature;
        QString key;
        bool valid;
    };
    // Each case changes one input of the valid triple. Blanks and line ends around the whole
    // signature or key are accepted. Anything inside the base64 text, a second line or a wrong
    // decoded size is refused. So is the 64-byte secret key, which has the right size but is no
    // signature.
    const Case cases[] = {
        {"valid, as written", data, sigFile, key, true},
        {"valid without a line end", data, sigLine, key, true},
        {"valid with CR LF", data, sigLine + "\r\n", key, true},
        {"valid with blanks around key and line", data, " " + sigLine + " \n",
         u"  "_s + key + u"\n"_s, true},
        {"one flipped byte of the data", Flipped(data, 5), sigFile, key, false},
        {"one flipped bit of the last data byte", Flipped(data, data.size() - 1), sigFile, key,
         false},
        {"a byte more data", data + "x", sigFile, key, false},
        {"one flipped byte of the signature", data, Flipped(rawSig, 10).toBase64(), key, false},
        {"wrong key", data, sigFile, QString::fromLatin1(other.PublicKey.toBase64()), false},
        {"empty key", data, sigFile, QString(), false},
        {"blank key", data, sigFile, u"   "_s, false},
        {"key of 31 bytes", data, sigFile, QString::fromLatin1(pair.PublicKey.left(31).toBase64()),
         false},
        {"key of 33 bytes", data, sigFile, QString::fromLatin1((pair.PublicKey + 'x').toBase64()),
         false},
        {"key not base64", data, sigFile, u"not*a*key!"_s, false},
        {"empty signature file", data, QByteArray(), key, false},
        {"signature not base64", data, "!!!!" + sigLine.mid(4), key, false},
        {"blank inside the signature", data, sigLine.left(44) + " " + sigLine.mid(44), key, false},
        {"signature on two lines", data, sigLine.left(44) + "\n" + sigLine.mid(44), key, false},
        {"signature and a second line", data, sigLine + "\n" + sigLine + "\n", key, false},
        {"signature of 63 bytes", data, rawSig.left(63).toBase64(), key, false},
        {"signature of 65 bytes", data, (rawSig + 'x').toBase64(), key, false},
        {"secret key as signature", data, pair.SecretKey.toBase64(), key, false},
    };
    for (const Case& c : cases) {
        const SignatureCheck check = VerifyDetachedSignature(c.data, c.signature, c.key);
        EXPECT_EQ(check.Valid, c.valid) << c.what << ": " << check.Error.toStdString();
        // Valid and an empty Error go together: a refusal must carry a message, and an acceptance
        // none.
        EXPECT_EQ(check.Error.isEmpty(), c.valid) << c.what;
    }
}

TEST(Signature, EmptyDataCanBeSignedAndVerified)
{
    const KeyPair pair = GenerateKeyPair();
    const QString key = QString::fromLatin1(pair.PublicKey.toBase64());
    // An empty message still gets a signature that verifies, and that signature must not match one
    // byte of data.
    EXPECT_TRUE(VerifyDetachedSignature({}, SignDetached({}, pair.SecretKey), key).Valid);
    EXPECT_FALSE(VerifyDetachedSignature("x", SignDetached({}, pair.SecretKey), key).Valid);
}

} // namespace
