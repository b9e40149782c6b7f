#pragma once

#include <QString>
#include <QStringList>

namespace pgm::release {

// Exit statuses of the tool.
enum ExitStatus
{
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
};

// The commands. Each reports on standard output and standard error and
// returns the exit status; a failing command leaves no half-written file.

// A fresh Ed25519 key pair: the secret key into a new file of the owner
// alone, the public key on standard output.
int Keygen(const QString& secretKeyFile);

// The update information file from its readable description. filesFolder is
// where "FileSize=auto" looks; empty: the description's folder.
int Info(const QString& descriptionFile, const QString& outputFile, const QString& filesFolder);

struct SignOptions
{
    qint64 ValidForSeconds = qint64(90) * 24 * 3600;
    QString FilesFolder; // where the listed files are; empty: the information file's folder
};

// "<information file>.sig" beside each information file: one signature over
// the name it is published under (its own file name), its bytes, its
// version, the expiry, and the size and SHA-256 of every file it lists.
int Sign(const QString& secretKeyFile, const QStringList& infoFiles, const SignOptions& options);

// Checks the release signature of each information file against the public
// key (base64), and every file it lists in filesFolder (empty: beside it).
int Verify(const QString& publicKeyBase64, const QStringList& infoFiles,
           const QString& filesFolder);

} // namespace pgm::release
