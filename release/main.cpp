// purgomat-release: what the maker runs to publish an update.
#include "release/Commands.h"
#include "release/Description.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

using namespace pgm::release;

QString Usage()
{
    return QStringLiteral(
        "Usage:\n"
        "  purgomat-release keygen <secret-key-file>\n"
        "      Makes an Ed25519 key pair. Writes the secret key (base64, one line)\n"
        "      to a new file readable by its owner alone; an existing file is never\n"
        "      overwritten. Prints the public key (base64): the value of the build\n"
        "      setting PURGOMAT_UPDATE_KEY.\n"
        "  purgomat-release info [--files <folder>] <description-file> <output.inf>\n"
        "      Writes the update information file from a readable description\n"
        "      (below). FileSize=auto takes the size of the file in <folder>\n"
        "      (default: the description's folder). Any fault in the description\n"
        "      is reported with its line, and nothing is written.\n"
        "  purgomat-release sign <secret-key-file> <file>...\n"
        "      Writes <file>.sig beside each file. Sign the update information file\n"
        "      and every file it lists.\n"
        "  purgomat-release verify <public-key> <file>...\n"
        "      Checks <file>.sig of each file against the public key (base64).\n"
        "  purgomat-release --help\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong usage.\n");
}

int UsageError(const QString& text)
{
    std::fprintf(stderr, "purgomat-release: %s\n%s", text.toLocal8Bit().constData(),
                 Usage().toLocal8Bit().constData());
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    if (args.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == QLatin1StringView("--help") || command == QLatin1StringView("-h") ||
        command == QLatin1StringView("help")) {
        std::fputs((Usage() + QLatin1Char('\n') + DescriptionFormat()).toLocal8Bit().constData(),
                   stdout);
        return kExitOk;
    }

    // The one option, of info; "--" ends the options so that a file name may
    // start with a dash.
    QString filesFolder;
    QStringList operands;
    bool options = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (options && arg == QLatin1StringView("--")) {
            options = false;
        } else if (options && command == QLatin1StringView("info") &&
                   arg == QLatin1StringView("--files")) {
            if (++i == args.size())
                return UsageError(QStringLiteral("--files needs a folder"));
            filesFolder = args[i];
        } else if (options && command == QLatin1StringView("info") &&
                   arg.startsWith(QLatin1StringView("--files="))) {
            filesFolder = arg.sliced(8);
        } else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            return UsageError(QStringLiteral("unknown option %1").arg(arg));
        } else {
            operands << arg;
        }
    }

    if (command == QLatin1StringView("keygen")) {
        if (operands.size() != 1)
            return UsageError(QStringLiteral("keygen takes one key file"));
        return Keygen(operands[0]);
    }
    if (command == QLatin1StringView("info")) {
        if (operands.size() != 2)
            return UsageError(QStringLiteral("info takes a description file and an output file"));
        return Info(operands[0], operands[1], filesFolder);
    }
    if (command == QLatin1StringView("sign") || command == QLatin1StringView("verify")) {
        if (operands.size() < 2)
            return UsageError(QStringLiteral("%1 takes a key and at least one file").arg(command));
        const QString key = operands.takeFirst();
        return command == QLatin1StringView("sign") ? Sign(key, operands) : Verify(key, operands);
    }
    return UsageError(QStringLiteral("unknown command %1").arg(command));
}
