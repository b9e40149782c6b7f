#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pgm::update {

// Detached Ed25519 signatures of update files: "<name>.sig" beside a file
// holds the 64-byte signature of the file's exact bytes as base64 on one
// line.
struct SignatureCheck
{
    bool Valid = false;
    QString Error; // why not, in words for the update log
};

// publicKeyBase64 is the maker's 32-byte public key as base64; an empty key
// (a build without one) refuses every file.
SignatureCheck VerifyDetachedSignature(QByteArrayView data, QByteArrayView signatureFile,
                                       const QString& publicKeyBase64);

struct KeyPair
{
    QByteArray PublicKey; // 32 bytes
    QByteArray SecretKey; // 64 bytes
};

// A fresh key pair; empty keys when the random source fails.
KeyPair GenerateKeyPair();

// The content of a ".sig" file for data: base64 of the signature and a line
// end. Empty when secretKey is not a 64-byte key.
QByteArray SignDetached(QByteArrayView data, QByteArrayView secretKey);

} // namespace pgm::update
