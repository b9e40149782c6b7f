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

// "<file>.sig" beside each file.
int Sign(const QString& secretKeyFile, const QStringList& files);

// Checks "<file>.sig" of each file against the public key (base64).
int Verify(const QString& publicKeyBase64, const QStringList& files);

} // namespace pgm::release
