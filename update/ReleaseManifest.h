#pragma once

#include "update/ServerRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

namespace pgm::update {

// The signature of a release, published as "<information file>.sig". One
// Ed25519 signature covers the name the information file is published
// under, the release's version, the date after which the release is no
// longer accepted, the information file's size and SHA-256, and the exact
// size and SHA-256 of every file it lists:
//
//   Purgomat release 1
//   Name: pgm_update.inf
//   Version: 2.0.0
//   Expires: 2027-03-13T10:00:00Z
//   Info: 1234 <64 hex digits>
//   File: 10 <64 hex digits> purgomat
//   Signature: <base64 of the signature of every byte above this line>
//
// So no information file of another release or name, no file of another
// release, and no file shorter or longer than listed is ever accepted.
struct ReleaseFile
{
    QString Name; // as the information file lists it
    qint64 Size = 0;
    QByteArray Sha256; // 32 bytes

    friend bool operator==(const ReleaseFile&, const ReleaseFile&) = default;
};

struct ReleaseManifest
{
    QString PublishedName;
    QString Version;
    QDateTime Expires; // UTC
    qint64 InfoSize = 0;
    QByteArray InfoSha256;
    QList<ReleaseFile> Files;

    friend bool operator==(const ReleaseManifest&, const ReleaseManifest&) = default;
};

// A release signature is a small text; more is not one.
inline constexpr qint64 MaxReleaseSignatureBytes = 1024 * 1024;

// The signed text; empty when secretKey is not a 64-byte key or a value
// cannot be written (a line break or control character in a name).
QByteArray WriteReleaseManifest(const ReleaseManifest& manifest, QByteArrayView secretKey);

struct ManifestRead
{
    bool Valid = false;
    QString Error; // why not, in words for the update log
    ReleaseManifest Manifest;
};

// Checks the signature first, with the maker's public key (base64; empty
// refuses everything), then reads the signed lines. Any bytes are taken.
ManifestRead ReadReleaseManifest(QByteArrayView text, const QString& publicKeyBase64);

// Whether a signed manifest belongs to the information file that came with
// it: published under `publishedName`, these very bytes, the version the
// bytes offer, and the same files in the same order. Empty when it does,
// else why not.
QString CheckReleaseBinding(const ReleaseManifest& manifest, const QString& publishedName,
                            QByteArrayView informationBytes, const TnuServer& record);

// SHA-256 of bytes.
QByteArray Sha256(QByteArrayView bytes);

// Whether a fetched file is exactly the one the release lists: a regular
// file reached without following a link, of the listed size and hash.
// Empty when it is, else why not.
QString CheckReleaseFile(const QString& path, const ReleaseFile& listed);

} // namespace pgm::update
