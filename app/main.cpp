// Purgomat: keeps chosen folders free of unwanted files.
#include "shell/MainForm.h"
#include "shell/QtDialogs.h"
#include "shell/SettingsStore.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Purgomat"));
    // The tray keeps the program alive while the window is hidden; the
    // window's closing ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    pgm::shell::QtDialogs dialogs;
    pgm::shell::MainFormPaths paths;
    paths.dataFolder = pgm::shell::DataFolderPath();
    paths.programFolder = QCoreApplication::applicationDirPath() + u'/';
    paths.programFile = QCoreApplication::applicationFilePath();
    pgm::shell::TMainForm form(dialogs, paths);
    dialogs.SetOwner(&form);

    // The end of the session (SIGTERM) and Ctrl+C take the path of closing
    // the window, so the close record is written.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
            char byte;
            [[maybe_unused]] const ssize_t got = read(signalPipe[0], &byte, 1);
            form.close();
        });
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    if (!form.InTray()) {
        if (form.windowState() & Qt::WindowMinimized)
            form.showMinimized();
        else
            form.show();
    }
    return QApplication::exec();
}
