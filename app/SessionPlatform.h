#pragma once

#include <QByteArray>
#include <QList>

namespace pgm::app {

// What decides the window system the program asks Qt for.
struct SessionEnvironment
{
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE
    QByteArray display;        // DISPLAY
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM
};

SessionEnvironment CurrentSessionEnvironment();

// The platform to ask Qt for, or empty to leave the choice to Qt. In a
// Wayland session that also offers X11 (XWayland) the program asks for X11:
// under Wayland a minimised window never tells the program, so it cannot go
// to the tray, and the pop-up cannot place itself. A choice the user made
// (QT_QPA_PLATFORM, -platform) always stands.
QByteArray ChosenPlatform(const SessionEnvironment& env, const QList<QByteArray>& arguments);

} // namespace pgm::app
