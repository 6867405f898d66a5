#pragma once

#include "app/store/Preferences.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// Command-line arguments are bytes, and a path among them need not be UTF-8. To parse them
// with Qt and still hand the exact bytes to the file system, each argument is decoded
// losslessly: valid UTF-8 as usual, every byte of an invalid sequence as the lone
// surrogate U+DC00 + byte (the "surrogate escape" of other tools). toBytes() undoes it.
namespace tidbin::cli {

QString fromBytes(const std::string& bytes);
std::string toBytes(const QString& text);
QStringList arguments(int argc, char** argv);

// `text` safe to print on a terminal: control characters (a newline, an escape sequence's
// ESC, C1 controls, bidirectional overrides) show as C-style escapes (\n, \t, \x1b,
// \u202e), so every name stays on its own line and nothing in it acts on the terminal.
QString printable(const QString& text);

// The path's bytes for a person to read: invalid UTF-8 shows as U+FFFD, and the result is
// printable().
QString displayPath(const std::string& path);

// --- Options -----------------------------------------------------------------------------

// Exit statuses: success, a removal failed or another error, a usage error. A run stopped
// by a signal exits with 128 + the signal's number.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// A command line that cannot be carried out as given; `message` is the one line printed
// after "tidbin-cli: ", and the exit status is exitUsage.
struct UsageError {
    QString message;
};

// The command line parsed: the command, the words after it and the options. Each command
// accepts only its own options. Throws UsageError for an unknown option or command, an
// option the command does not take, or no command at all (unless --help or --version).
class CommandLine {
public:
    explicit CommandLine(const QStringList& arguments);

    bool help() const { return parser_.isSet(QStringLiteral("help")); }
    bool version() const { return parser_.isSet(QStringLiteral("version")); }
    // "list", "clean", "folders" or "kinds".
    const QString& command() const { return command_; }
    // The words after the command: roots, or an action and its operands.
    const QStringList& operands() const { return operands_; }

    bool isSet(const char* option) const { return parser_.isSet(QLatin1String(option)); }
    QString value(const char* option) const { return parser_.value(QLatin1String(option)); }
    QStringList values(const char* option) const { return parser_.values(QLatin1String(option)); }

private:
    QCommandLineParser parser_;
    QString command_;
    QStringList operands_;
};

// A path from the command line, absolute (from the working folder) and in standard form,
// its bytes intact.
std::string absolutePath(const QString& argument, const std::string& home);

// Throws UsageError unless `path` is a folder itself. Walks never follow a symbolic link,
// so a link to a folder would silently hold nothing: the message names the folder instead.
void requireFolder(const std::string& path);

// The kinds named by a --kind value ("rust,python" or "all") in the table's order; throws
// UsageError for an unknown one or none.
std::vector<std::string> kindsFromArgument(const QString& argument);

// --sort's order, or `fallback` when it is not given; throws UsageError for another word.
SortOrder sortOrder(const CommandLine& line, SortOrder fallback);

// An --unused-for duration in months: "3m" -> 3, "1y" -> 12; nothing for another form or
// zero.
std::optional<int> months(const QString& duration);

} // namespace tidbin::cli
