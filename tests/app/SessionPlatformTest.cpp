/*
 * Checks ChosenPlatform, which takes a session environment and the command line and decides
 * whether to ask for the X11 platform "xcb". Each row of the table gives an environment and an
 * argument list together with the expected answer. An empty expectation means no platform is asked
 * for.
 */
#include "app/SessionPlatform.h"

#include <gtest/gtest.h>

namespace {

using pgm::app::ChosenPlatform;
using pgm::app::SessionEnvironment;

// One row: a label that is printed when the row fails, the four environment values in
// SessionEnvironment's order, the arguments with the program's name first, and the platform
// expected.
struct Case
{
    const char* what;
    SessionEnvironment env;
    QList<QByteArray> arguments;
    QByteArray expected;
};

TEST(SessionPlatform, AsksForX11OnlyInAWaylandSessionWithXWaylandAndNoChoiceOfTheUser)
{
    // A default QByteArray marks an unset variable. The row for an empty choice passes "" instead
    // and still expects xcb, so an empty choice counts the same as none.
    const QByteArray none;
    const Case cases[] = {
        {"Wayland display and X11 display", {"wayland-0", none, ":0", none}, {"purgomat"}, "xcb"},
        {"session type wayland and X11", {none, "wayland", ":1", none}, {"purgomat"}, "xcb"},
        {"Wayland without XWayland", {"wayland-0", "wayland", none, none}, {"purgomat"}, none},
        {"X11 session", {none, "x11", ":0", none}, {"purgomat"}, none},
        {"no display at all", {none, none, none, none}, {"purgomat"}, none},
        {"other session type", {none, "tty", ":0", none}, {"purgomat"}, none},
        {"user chose by environment", {"wayland-0", none, ":0", "wayland"}, {"purgomat"}, none},
        {"empty environment choice is none", {"wayland-0", none, ":0", ""}, {"purgomat"}, "xcb"},
        {"user chose -platform",
         {"wayland-0", none, ":0", none},
         {"purgomat", "-platform", "wayland"},
         none},
        {"user chose --platform",
         {"wayland-0", none, ":0", none},
         {"purgomat", "--platform", "offscreen"},
         none},
        {"user chose -platform=",
         {"wayland-0", none, ":0", none},
         {"purgomat", "-platform=wayland"},
         none},
        {"the program's own name is no choice",
         {"wayland-0", none, ":0", none},
         {"-platform"},
         "xcb"},
        {"other arguments are no choice",
         {"wayland-0", none, ":0", none},
         {"purgomat", "-style", "fusion"},
         "xcb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChosenPlatform(c.env, c.arguments), c.expected) << c.what;
}

} // namespace
