#include "engine/SystemFolders.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace pgm::engine {
namespace {

// The path with every link, "." and ".." resolved; empty when it does not
// resolve (or is longer than the system resolves in one call).
QByteArray Resolved(const QByteArray& path)
{
    if (path.isEmpty() || path.contains('\0'))
        return QByteArray();
    char* real = realpath(path.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray out(real);
    std::free(real);
    return out;
}

} // namespace

bool IsSystemFolder(const QByteArray& folder, const QByteArray& home)
{
    const QByteArray real = Resolved(folder);
    if (real.isEmpty())
        return false;
    if (real == "/")
        return true;
    // The home folder as the account names it and as it resolves: a home
    // reached through a link lies below both.
    const QByteArray below = real + '/';
    const QByteArray realHome = Resolved(home);
    const QByteArray namedHome = QFile::encodeName(QDir::cleanPath(QFile::decodeName(home)));
    return (!realHome.isEmpty() && realHome.startsWith(below)) || namedHome.startsWith(below);
}

bool IsSystemFolder(const QByteArray& folder)
{
    return IsSystemFolder(folder, QFile::encodeName(QDir::homePath()));
}

QString SystemFolderText(const QString& folder)
{
    return QStringLiteral("Das Verzeichnis ") + folder +
           QStringLiteral(" ist das Wurzelverzeichnis des Systems oder enthält Ihr "
                          "Benutzerverzeichnis und wird nicht überwacht: Ein Lauf würde dort "
                          "Dateien des ganzen Systems oder aller Benutzer entfernen.");
}

} // namespace pgm::engine
