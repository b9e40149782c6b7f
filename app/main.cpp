// Purgomat: keeps chosen folders free of unwanted files.
#include "app/SessionPlatform.h"
#include "settings/SettingsStore.h"
#include "shell/MainForm.h"
#include "shell/QtDialogs.h"
#include "shell/QtUpdateHost.h"
#include "shell/SingleInstance.h"
#include "update/OnlineUpdate.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

void Warn(const QString& text)
{
    std::fprintf(stderr, "Purgomat: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // The window system is chosen before the application object exists. It
    // is passed as an argument, not through the environment, so that the
    // programs we start (a browser) keep the session's own choice.
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    QByteArray platform =
        pgm::app::ChosenPlatform(pgm::app::CurrentSessionEnvironment(), arguments);
    static char platformOption[] = "-platform";
    std::vector<char*> args(argv, argv + argc);
    if (!platform.isEmpty()) {
        args.insert(args.begin() + 1, {platformOption, platform.data()});
    }
    args.push_back(nullptr);
    int argCount = static_cast<int>(args.size()) - 1;

    QApplication app(argCount, args.data());
    QApplication::setApplicationName(QStringLiteral("Purgomat"));
    // The tray keeps the program alive while the window is hidden; the
    // window's closing ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    pgm::shell::MainFormPaths paths;
    paths.dataFolder = pgm::settings::DataFolderPath();
    paths.programFolder = QCoreApplication::applicationDirPath() + u'/';
    paths.programFile = QCoreApplication::applicationFilePath();

    // One program per account and data folder: a second start (autostart
    // and a click) shows the running copy's window and ends.
    pgm::shell::SingleInstance instance(paths.dataFolder);
    switch (instance.Start()) {
    case pgm::shell::SingleInstance::Outcome::HandedOver:
        return 0;
    case pgm::shell::SingleInstance::Outcome::Refused:
        Warn(instance.Error());
        return 1;
    case pgm::shell::SingleInstance::Outcome::Unguarded:
        Warn(instance.Error());
        break;
    case pgm::shell::SingleInstance::Outcome::First:
        if (!instance.Error().isEmpty())
            Warn(instance.Error());
        break;
    }

    pgm::shell::QtDialogs dialogs;
    pgm::shell::TMainForm form(dialogs, paths);
    dialogs.SetOwner(&form);

    // The update window comes after the log viewer; it arms the check at
    // start. The maker's server and key are settings of the build.
    const QString updateServer = QStringLiteral(PURGOMAT_UPDATE_SERVER);
    pgm::shell::QtUpdateHost updateHost(&form);
    pgm::update::TOnlineUpdate onlineUpdate(
        updateHost, updateServer, QStringLiteral(PURGOMAT_UPDATE_KEY), paths.programFolder);
    form.SetOnlineUpdate(&onlineUpdate,
                         QStringLiteral("http://") +
                             pgm::update::TOnlineUpdate::StoredURLPath(updateServer));
    QObject::connect(&instance, &pgm::shell::SingleInstance::ShowRequested, &form,
                     [&form] { form.TrayIcon1Click(); });

    // The end of the session (SIGTERM) and Ctrl+C take the path of closing
    // the window, so the close record is written, but nothing waits for a
    // user who is logging out.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
            char byte;
            [[maybe_unused]] const ssize_t got = read(signalPipe[0], &byte, 1);
            form.CloseFromSignal();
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
