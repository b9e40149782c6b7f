#include "platform/Autostart.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
    QFile entry(AutostartEntryPath(name));
    if (!entry.exists() || entry.remove())
        return Result::Success();
    return Result::Failure(entry.errorString());
}

} // namespace pgm::platform
