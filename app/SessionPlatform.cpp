/*
 * Decides from the session variables and the command line whether to ask Qt for X11, leaving any
 * choice the user made untouched.
 */
#include "app/SessionPlatform.h"

#include <QtGlobal>

namespace pgm::app {

SessionEnvironment CurrentSessionEnvironment()
{
    return {qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"),
            qgetenv("QT_QPA_PLATFORM")};
}

QByteArray ChosenPlatform(const SessionEnvironment& env, const QList<QByteArray>& arguments)
{
    if (!env.qpaPlatform.isEmpty())
        return {};
    // Qt reads "-platform" and "--platform" alike.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& arg = arguments[i];
        if (arg == "-platform" || arg == "--platform" || arg.startsWith("-platform=") ||
            arg.startsWith("--platform="))
            return {};
    }
    // Example: WAYLAND_DISPLAY empty, XDG_SESSION_TYPE "wayland" and DISPLAY ":0" give "xcb". With
    // DISPLAY empty the result stays empty.
    const bool wayland = !env.waylandDisplay.isEmpty() || env.sessionType == "wayland";
    if (wayland && !env.display.isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

} // namespace pgm::app
