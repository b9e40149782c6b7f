// purgomat-release: what the maker runs to publish an update.
#include "release/Commands.h"
#include "release/Description.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

using namespace pgm::release;

// Help text for every command; `UsageError` prints it after the message on stderr, and `--help`
// prints it on stdout followed by `DescriptionFormat()`.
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
        "      (default: the description's folder). A fault in the description,\n"
        "      or a release the program would refuse to install (\"Refused\" below),\n"
        "      is reported with its line where it has one, and nothing is written.\n"
        "  purgomat-release sign [--valid-for <days>d] [--files <folder>]\n"
        "                        <secret-key-file> <information-file>...\n"
        "      Signs the whole release in one step: writes <information-file>.sig,\n"
        "      one signature over the name the file is published under (its own\n"
        "      file name), its bytes, the version it offers, the date after which\n"
        "      it is refused (default 90d from now; also <hours>h), and the exact\n"
        "      size and SHA-256 of every file it lists, read from <folder>\n"
        "      (default: the information file's folder). To publish under a second\n"
        "      name (update_01.inf for the check at start), copy the information\n"
        "      file to that name and sign both. Nothing is signed when a listed\n"
        "      file is missing, when the program would refuse the release, when\n"
        "      the listed ver.ini does not begin with Version=<the offered\n"
        "      version>, or when others can read or write the secret key file\n"
        "      (chmod 600 it).\n"
        "  purgomat-release verify [--files <folder>] <public-key> <information-file>...\n"
        "      Checks <information-file>.sig against the public key (base64), the\n"
        "      information file, the expiry, every listed file in <folder> and\n"
        "      what sign checks.\n"
        "  purgomat-release --help\n"
        "\n"
        "No message shows a key or what a key file holds. A missing file or folder\n"
        "is named with the system's reason.\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong usage.\n");
}

// Writes "purgomat-release: " plus the message and a newline, then the whole usage, all to stderr,
// and returns `kExitUsage` so that `main` can return it directly.
int UsageError(const QString& text)
{
    std::fprintf(stderr, "purgomat-release: %s\n%s", text.toLocal8Bit().constData(),
                 Usage().toLocal8Bit().constData());
    return kExitUsage;
}

// "90d", "36h" or a number of days; a release signed for more than ten
// years would hide newer ones for that long.
bool ParseValidFor(const QString& text, qint64& seconds)
{
    // The unit defaults to days, so a bare number such as "7" means 7 days; only one trailing 'h'
    // or 'd' is removed.
    QString number = text;
    qint64 unit = 24 * 3600;
    if (text.endsWith(u'h')) {
        unit = 3600;
        number.chop(1);
    } else if (text.endsWith(u'd')) {
        number.chop(1);
    }
    bool ok = false;
    const qint64 count = number.toLongLong(&ok);
    // Refuses text that is not a number (including an empty one left by "h" alone), zero,
    // negatives, a leading plus sign and anything over 3650 days. For example, "3650d" passes and
    // "3651d" or "87601h" does not.
    if (!ok || count <= 0 || number.startsWith(u'+') || count * unit > qint64(3650) * 24 * 3600)
        return false;
    // For example, "90d" gives 90 × 86400 = 7776000 seconds and "36h" gives 36 × 3600 = 129600.
    seconds = count * unit;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments are decoded with the local file-name encoding, so operands reach the file calls as
    // the shell gave them.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    if (args.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    // Any of the three spellings counts as help only as the first argument; after it they are
    // ordinary options or operands.
    if (command == QLatin1StringView("--help") || command == QLatin1StringView("-h") ||
        command == QLatin1StringView("help")) {
        std::fputs((Usage() + QLatin1Char('\n') + DescriptionFormat()).toLocal8Bit().constData(),
                   stdout);
        return kExitOk;
    }

    // --files (info, sign, verify) and --valid-for (sign); "--" ends the
    // options so that a file name may start with a dash.
    QString filesFolder;
    SignOptions signOptions;
    QStringList operands;
    bool options = true;
    // Only these three commands accept `--files`. For `keygen` or an unknown command, `--files`
    // falls through to "unknown option".
    const bool takesFiles = command == QLatin1StringView("info") ||
                            command == QLatin1StringView("sign") ||
                            command == QLatin1StringView("verify");
    // Options and operands may be mixed in any order, because the loop does not stop at the first
    // operand. A repeated option simply overwrites the earlier value, so the last one wins.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // The name is the text before the first '='. "--files=out" yields name "--files" with
        // inline value "out", while "--files out" takes the value from the next argument.
        QString name = arg.section(u'=', 0, 0);
        const bool inlineValue = arg.contains(u'=');
        // Returns the inline value (which may be empty, as in "--files=") or consumes the next
        // argument by advancing the loop index. It fails only when no argument is left.
        const auto value = [&](QString& into) {
            if (inlineValue) {
                into = arg.section(u'=', 1);
                return true;
            }
            if (++i == args.size())
                return false;
            into = args[i];
            return true;
        };
        // After "--", every argument becomes an operand, even another "--" or one starting with a
        // dash.
        if (options && arg == QLatin1StringView("--")) {
            options = false;
        } else if (options && takesFiles && name == QLatin1StringView("--files")) {
            if (!value(filesFolder))
                return UsageError(QStringLiteral("--files needs a folder"));
        } else if (options && command == QLatin1StringView("sign") &&
                   name == QLatin1StringView("--valid-for")) {
            QString text;
            if (!value(text) || !ParseValidFor(text, signOptions.ValidForSeconds))
                return UsageError(
                    QStringLiteral("--valid-for needs a time like 90d or 36h (at most 3650d)"));
        } else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            return UsageError(QStringLiteral("unknown option %1").arg(arg));
        } else {
            operands << arg;
        }
    }
    // Copied after the loop, so `sign` sees the same folder as `info` and `verify` do.
    signOptions.FilesFolder = filesFolder;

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
    // For `sign`, the first operand is the secret key file; for `verify`, it is the base64 public
    // key. All remaining operands are information files.
    if (command == QLatin1StringView("sign") || command == QLatin1StringView("verify")) {
        if (operands.size() < 2)
            return UsageError(
                QStringLiteral("%1 takes a key and at least one information file").arg(command));
        const QString key = operands.takeFirst();
        return command == QLatin1StringView("sign") ? Sign(key, operands, signOptions)
                                                    : Verify(key, operands, filesFolder);
    }
    // Reached only after option parsing, so an unrecognised option on an unknown command is
    // reported before the command itself.
    return UsageError(QStringLiteral("unknown command %1").arg(command));
}
