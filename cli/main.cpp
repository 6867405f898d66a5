// tidbin-cli: Tidbin's terminal front end. It drives the same store as the tray panel, so
// discovery, dating, measuring, the size cache, sorting, selection and removal agree. Each
// command lives in a file of its own (ListCommand.cpp, CleanCommand.cpp, ...); the option
// parsing they share is in Arguments, the output in Report.

#include "cli/Commands.h"
#include "cli/Report.h"

#include <QCoreApplication>
#include <iostream>

namespace tidbin::cli {

const char* const usage =
    R"(Usage:
  tidbin-cli list  [ROOT...] [--kind KIND[,KIND...]] [--sort oldest|largest|name] [--json]
  tidbin-cli clean [ROOT...] [--kind KIND[,KIND...]]
                   (--unused-for DURATION | --all | --path FOLDER...)
                   [--trash | --delete] [--sort oldest|largest|name]
                   [--dry-run] [--yes] [--json]
  tidbin-cli folders [add PATH... | remove PATH...]
  tidbin-cli kinds [enable KIND... | disable KIND...]
  tidbin-cli --help | --version

Finds every node_modules folder under the ROOT folders (by default the folders in
Tidbin's settings), and with other kinds turned on every folder that developer tools
rebuild (Rust's target, Python's .venv, ...; see 'tidbin-cli kinds'), each proven by the
files around it and, inside a git work tree, by git. Measures what removing each would
free, and removes the ones you pick. Nothing else is ever removed.

Commands:
  list      Show every folder found, measured, in the chosen order.
  clean     Remove the chosen folders, outright or to the Trash; on a terminal it
            shows them and asks first.
  folders   Show, add or remove the folders Tidbin scans.
  kinds     Show the kinds of folder Tidbin can look for, turn them on or off.

Options:
  --kind KINDS          Look for these kinds (ids from 'tidbin-cli kinds', separated by
                        commas, or all); default: the kinds turned on in Tidbin.
  --sort ORDER          oldest (least recently used first), largest or name;
                        default: Tidbin's sort setting.
  --json                Print one JSON object on standard output.
  --unused-for DURATION Choose projects not used in DURATION: Nm months or Ny years
                        (3m, 6m, 1y).
  --all                 Choose every folder found.
  --path FOLDER         Choose this folder, or the project holding it, as listed
                        (repeatable).
  --trash, --delete     Move to the Trash, or delete outright; default: Tidbin's setting.
  --dry-run             Show what would be removed, remove nothing.
  --yes                 Do not ask for confirmation.

Exit status: 0 success; 1 a removal failed, a folder to scan could not be read, or
another error; 2 a usage error; 128 + N stopped by signal N (Ctrl-C: 130).
)";

namespace {

int run(int argc, char** argv) {
    try {
        const CommandLine line(arguments(argc, argv));
        if (line.help()) {
            std::cout << usage;
            return exitOk;
        }
        if (line.version()) {
            std::cout << "tidbin-cli " TIDBIN_VERSION " (build " TIDBIN_BUILD_NUMBER ")\n";
            return exitOk;
        }
        Session session;
        // A settings path that holds something else than a settings file is not used, and
        // nothing would be written over it: say so rather than go on without the folders.
        if (const QString why = session.prefs.readError(); !why.isEmpty()) {
            printError(QStringLiteral("the settings cannot be read: %1").arg(printable(why)));
            return exitFailed;
        }
        if (line.command() == QLatin1String("list")) return list(session, line);
        if (line.command() == QLatin1String("clean")) return clean(session, line);
        if (line.command() == QLatin1String("kinds")) return kinds(session, line);
        return folders(session, line);
    } catch (const UsageError& error) {
        printError(error.message);
        return exitUsage;
    }
}

} // namespace
} // namespace tidbin::cli

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidbin-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDBIN_VERSION));
    return tidbin::cli::run(argc, argv);
}
