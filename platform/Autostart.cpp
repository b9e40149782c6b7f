#include "platform/Autostart.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace pgm::platform {

QString AutostartEntryPath(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString QuoteExecArgument(const QString& path)
{
    // Inside double quotes the format reserves '"', '`', '$' and '\';
    // a literal '%' is written as "%%" (field codes).
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    // The file itself is read with backslash escapes once more.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

Result AddAutostartEntry(const QString& name, const QString& programPath)
{
    const QString path = AutostartEntryPath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Purgomat\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(QuoteExecArgument(programPath));
    return WriteFileSafely(path, EncodeText(text));
}

Result RemoveAutostartEntry(const QString& name)
{
    // unlink rather than QFile::remove: it removes a dangling link too, and
    // it gives the system's reason.
    const QString path = AutostartEntryPath(name);
    const QByteArray encoded = QFile::encodeName(path);
    if (unlink(encoded.constData()) == 0)
        return Result::Success();
    const int err = errno;
    if (err == ENOENT)
        return Result::Success();
    return Result::Failure(CannotDeleteText(path, SystemReason(err)));
}

} // namespace pgm::platform
