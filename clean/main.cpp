// purgomat-clean: one cleaning run of the account's settings without a window.
#include "clean/CleanCommand.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t pendingSignal = 0;

// Only notes the signal: the run looks at it between two files.
extern "C" void NoteSignal(int signal)
{
    pendingSignal = signal;
}

void Install(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

bool Ignored(int signal)
{
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments as the bytes they are, before anything looks at them.
    std::vector<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);

    Install(SIGINT, NoteSignal);
    Install(SIGTERM, NoteSignal);
    // A closed terminal or a lost SSH session ends the run like SIGTERM,
    // between two files with every removal recorded; under nohup, which
    // ignores it, the run goes on.
    if (!Ignored(SIGHUP))
        Install(SIGHUP, NoteSignal);
    // A reader that goes away (| head) must not end the run between a
    // removal and its log record: the output is lost, the run finishes.
    Install(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv); // also takes the locale for the system's texts
    pgm::clean::CommandEnvironment environment;
    environment.defaultDataFolder = pgm::settings::DataFolderPath();
    environment.version = QStringLiteral(PURGOMAT_VERSION);
    environment.language = pgm::clean::LanguageFromEnvironment();
    environment.terminal = isatty(STDOUT_FILENO) == 1;
    environment.pendingSignal = [] {
        return static_cast<int>(pendingSignal);
    };
    return pgm::clean::RunCommand(args, environment, stdout, stderr);
}
