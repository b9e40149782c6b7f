/*
 * Checks and makes detached Ed25519 signatures with libsodium. VerifyDetachedSignature first
 * requires a built-in base64 public key of crypto_sign_PUBLICKEYBYTES. It then requires a
 * signature file that trims to one line of base64 holding exactly crypto_sign_BYTES, and only then
 * asks libsodium to verify it over the exact data bytes. Each refusal leaves Valid false with a
 * reason in Error. GenerateKeyPair and SignDetached make keys and the matching ".sig" text, whose
 * trailing line end the verifier trims away.
 */
#include "update/Signature.h"

#include <sodium.h>

namespace pgm::update {

namespace {

// The function-local static makes sodium_init run on the first call only; later calls return the
// stored result.
bool SodiumReady()
{
    // sodium_init is safe to call again; a negative result means no usable
    // random source, which only matters for key generation.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

SignatureCheck VerifyDetachedSignature(QByteArrayView data, QByteArrayView signatureFile,
                                       const QString& publicKeyBase64)
{
    SignatureCheck check;
    SodiumReady();
    const QByteArray key = QByteArray::fromBase64(publicKeyBase64.trimmed().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // An empty key gets its own message, checked before the size, so a build without a key is told
    // apart from a damaged key.
    if (publicKeyBase64.trimmed().isEmpty()) {
        check.Error = QStringLiteral("no public key is built into this program");
        return check;
    }
    if (key.size() != crypto_sign_PUBLICKEYBYTES) {
        check.Error = QStringLiteral("the built-in public key is not a valid key");
        return check;
    }
    // One line of base64; a line end and blanks around it are allowed, as
    // editors and tools add them.
    const QByteArray text = signatureFile.toByteArray().trimmed();
    // A line end still present after trimming means several lines, which are refused rather than
    // joined.
    if (text.isEmpty() || text.contains('\n') || text.contains('\r')) {
        check.Error = QStringLiteral("the signature file is not one line of base64");
        return check;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // A 64-byte signature is 88 base64 characters; a decoding error or any other length ends here
    // without calling libsodium.
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES) {
        check.Error = QStringLiteral("the signature file does not hold a 64-byte signature");
        return check;
    }
    // Nonzero means the signature was not made with the matching secret key over these exact
    // bytes.
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
            reinterpret_cast<const unsigned char*>(data.data()),
            static_cast<unsigned long long>(data.size()),
            reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        check.Error = QStringLiteral("the signature does not match the file");
        return check;
    }
    check.Valid = true;
    return check;
}

KeyPair GenerateKeyPair()
{
    KeyPair pair;
    if (!SodiumReady())
        return pair;
    pair.PublicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.SecretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.PublicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.SecretKey.data()));
    return pair;
}

QByteArray SignDetached(QByteArrayView data, QByteArrayView secretKey)
{
    // Checked first, so a wrong-sized key never reaches crypto_sign_detached; the caller gets an
    // empty array.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    SodiumReady();
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.data()));
    return signature.toBase64() + '\n';
}

} // namespace pgm::update
