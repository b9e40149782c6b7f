// Purgomat: keeps chosen folders free of unwanted files.
#include "app/SessionPlatform.h"
#include "l10n/QtTranslations.h"
#include "platform/DataFolder.h"
#include "settings/SettingsStore.h"
#include "shell/MainForm.h"
#include "shell/QtDialogs.h"
#include "shell/QtUpdateHost.h"
#include "shell/SingleInstance.h"
#include "update/OnlineUpdate.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // The socket does not block: on a flood of signals the handler must not
    // hang on a full socket, and one byte waiting is enough.
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

// The end of the session (SIGTERM, a lost terminal's SIGHUP), Ctrl+C and
// Ctrl+\ take the path of closing the window, so the close record is
// written. Installed first of all: a signal during start-up is remembered
// in the socket until the window can close.
bool CatchSessionEnd()
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGQUIT})
        sigaction(signal, &action, nullptr);
    // Started under nohup, the program outlives its terminal as asked.
    struct sigaction hangup = {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
    return true;
}

void DrainSignals()
{
    char bytes[64];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
}

void Warn(const QString& text)
{
    std::fprintf(stderr, "Purgomat: %s\n", text.toLocal8Bit().constData());
}

// Ends a box without waiting for a user who is logging out; its text goes
// to standard error instead.
void Dismiss(QDialog* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        Warn(box->text());
    dialog->reject();
}

// After a signal during start-up, every box that start-up still opens is
// dismissed as soon as its own event loop runs.
class BoxDismisser : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                QMetaObject::invokeMethod(
                    dialog, [dialog] { Dismiss(dialog); }, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const bool catching = CatchSessionEnd();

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
    // The program speaks German whatever the locale, so Qt's own boxes and
    // dialogs do too; without Qt's catalogues they stay English.
    if (!pgm::l10n::InstallQtTranslations())
        Warn(QStringLiteral("Die deutschen Texte von Qt fehlen (Paket qt6-translations-l10n); "
                            "die Dialoge von Qt erscheinen auf Englisch."));
    // The tray keeps the program alive while the window is hidden; the
    // window's closing ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Until the window runs, a signal only ends what start-up has open and
    // is remembered; the window closes as soon as it is complete.
    bool signalled = false;
    pgm::shell::TMainForm* running = nullptr;
    BoxDismisser dismisser;
    std::optional<QSocketNotifier> notifier;
    if (catching) {
        notifier.emplace(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*notifier, &QSocketNotifier::activated, &app, [&] {
            DrainSignals();
            if (running) {
                running->CloseFromSignal();
                return;
            }
            if (!signalled) {
                signalled = true;
                app.installEventFilter(&dismisser);
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(widget);
                        dialog && dialog->isVisible())
                        Dismiss(dialog);
            }
        });
    }

    pgm::shell::MainFormPaths paths;
    paths.dataFolder = pgm::settings::DataFolderPath();
    paths.programFolder = QCoreApplication::applicationDirPath() + u'/';
    paths.programFile = QCoreApplication::applicationFilePath();

    // The lists and options there decide what a run removes, and the log is
    // written there: a data folder that another account owns or can write
    // is not used at all, and the message says what to change.
    // One that cannot be made is reported by the first write, as before.
    if (const pgm::platform::DataFolderStatus folder =
            pgm::platform::PrepareDataFolder(paths.dataFolder);
        folder.Unsafe()) {
        const QString text = pgm::platform::DataFolderText(paths.dataFolder, folder);
        Warn(text);
        if (!signalled) {
            pgm::shell::QtDialogs box;
            box.Error(text, QStringLiteral("Fehler"));
        }
        return 1;
    }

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
    // start. The maker's server and key are settings of the build; a build
    // without a key could never install an update, so it never asks a
    // server for one: its updates come from where it was installed.
    const QString updateServer = QStringLiteral(PURGOMAT_UPDATE_SERVER);
    const QString updateKey = QStringLiteral(PURGOMAT_UPDATE_KEY);
    pgm::shell::QtUpdateHost updateHost(&form);
    std::optional<pgm::update::TOnlineUpdate> onlineUpdate;
    if (updateKey.isEmpty()) {
        form.SetOnlineUpdate(nullptr, QString());
    } else {
        onlineUpdate.emplace(updateHost, updateServer, updateKey, paths.programFolder);
        form.SetOnlineUpdate(&*onlineUpdate,
                             QStringLiteral("http://") +
                                 pgm::update::TOnlineUpdate::StoredURLPath(updateServer));
    }
    QObject::connect(&instance, &pgm::shell::SingleInstance::ShowRequested, &form,
                     [&form] { form.TrayIcon1Click(); });

    app.removeEventFilter(&dismisser);
    running = &form;
    if (signalled) {
        // Closed before it is shown, writing its records; nothing is left
        // that the event loop would have to end.
        form.CloseFromSignal();
        return 0;
    }
    if (!form.InTray()) {
        if (form.windowState() & Qt::WindowMinimized)
            form.showMinimized();
        else
            form.show();
    }
    const int status = QApplication::exec();
    running = nullptr; // the window goes before the notifier does
    return status;
}
