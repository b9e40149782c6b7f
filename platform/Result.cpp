/*
 * Builds the error texts of the file layer. Each Cannot…Text joins a file name with a reason. The
 * reason is either the system's text for an errno value, from SystemReason, or one of the fixed
 * reasons below. ListIndexError wraps the list-index text in a std::out_of_range.
 */
#include "platform/Result.h"

#include <cstring>

namespace pgm::platform {

QString SystemReason(int err)
{
    // strerror is not thread-safe; strerror_r (GNU flavour) returns the text.
    char buffer[256] = {};
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // The GNU form may return a static string and leave buffer untouched, so its return value is
    // used, not buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
#else
    // The POSIX form signals failure by a nonzero return and then leaves buffer unspecified, so
    // the text falls back to the number, e.g. "Error 9999".
    if (strerror_r(err, buffer, sizeof buffer) != 0)
        return QStringLiteral("Error %1").arg(err);
    return QString::fromLocal8Bit(buffer);
#endif
}

QString ListIndexText(int index)
{
    return QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index);
}

std::out_of_range ListIndexError(int index)
{
    return std::out_of_range(ListIndexText(index).toStdString());
}

QString CannotCreateText(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2").arg(fileName, reason);
}

QString CannotOpenText(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(fileName, reason);
}

QString CannotDeleteText(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Datei %1 kann nicht gelöscht werden. %2").arg(fileName, reason);
}

QString TooLargeReason()
{
    return QStringLiteral("Die Datei ist zu groß.");
}

QString NotAFileReason()
{
    return QStringLiteral("Das ist keine gewöhnliche Datei.");
}

QString LineBreakReason()
{
    return QStringLiteral("Ein Eintrag enthält einen Zeilenumbruch.");
}

} // namespace pgm::platform
