#pragma once

#include <QString>
#include <QStringList>
#include <string>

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

} // namespace tidbin::cli
