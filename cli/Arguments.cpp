/*
 * Carries command-line text between raw bytes, Qt strings and the terminal, and checks what was
 * asked for. Argument bytes enter through arguments(), are parsed as QStrings by CommandLine, and
 * become bytes again in absolutePath(), so a file name that is not UTF-8 survives the trip. Text
 * for people takes another road, through printable() or displayPath(), which cannot be turned
 * back. The remaining functions turn single option values into paths, kinds, orders and months,
 * mostly throwing UsageError for what they cannot accept.
 */
#include "cli/Arguments.h"

#include "core/Kinds.h"
#include "core/Paths.h"

#include <QRegularExpression>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tidbin::cli {

namespace {

// The length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t validSequence(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t length;
    // Bounds for the second byte only; four lead bytes narrow them below.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // E0 with a second byte below A0 would spell a code point under U+0800, an overlong form.
        if (c == 0xE0) low = 0xA0;
        // ED with A0 or more would spell a surrogate. Refusing it keeps fromBytes() reversible:
        // the bytes ED B2 80 become three escapes, not one U+DC80 that toBytes() would turn into
        // the single byte 80.
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // The same two limits for four bytes: under F0 90 is overlong, over F4 8F lies beyond
        // U+10FFFF.
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else
        return 0;
    // A sequence cut off by the end of the string is invalid; checked before the loop reads its
    // bytes.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

} // namespace

QString fromBytes(const std::string& bytes) {
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (size_t i = 0; i < bytes.size();) {
        if (size_t n = validSequence(bytes, i)) {
            text += QString::fromUtf8(bytes.data() + i, qsizetype(n));
            i += n;
        } else {
            // Bytes below 0x80 are always valid, so the unit made here lies in U+DC80 to U+DCFF,
            // the range toBytes() looks for. Only one byte is consumed: in C3 28, C3 becomes
            // U+DCC3 and 28 is still read as "(".
            text += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return text;
}

// Text between escapes is converted a whole run at a time, so surrogate pairs stay together;
// `start` is the first unit not yet written.
std::string toBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start) bytes += text.mid(start, end - start).toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A low surrogate after a high one is half of a real character, not an escaped byte:
        // U+1F480 is stored as D83D DC80.
        const bool escaped = unit >= 0xDC80 && unit <= 0xDCFF &&
                             (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
        if (escaped) {
            flush(i);
            bytes += static_cast<char>(unit - 0xDC00);
            start = i + 1;
        }
    }
    flush(text.size());
    return bytes;
}

// Keeps argv[0], since QCommandLineParser::parse() takes the first entry as the program's name.
QStringList arguments(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << fromBytes(argv[i]);
    return list;
}

namespace {

// Characters that would act on the terminal rather than show: C0 and C1 controls, DEL,
// and the bidirectional overrides and isolates that reorder what follows them.
bool actsOnTerminal(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

// Works on whole code points, not UTF-16 units. A backslash already in the text is left as it is,
// so the result is for reading only.
QString printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (!actsOnTerminal(c)) {
            shown += QString::fromUcs4(&c, 1);
            continue;
        }
        switch (c) {
        case '\n':
            shown += QStringLiteral("\\n");
            break;
        case '\r':
            shown += QStringLiteral("\\r");
            break;
        case '\t':
            shown += QStringLiteral("\\t");
            break;
        default:
            // Zero-padded to a fixed width: BEL shows as \x07.
            shown += c <= 0xFF ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return shown;
}

// Decodes with QString::fromUtf8() rather than fromBytes(), whose lone surrogates are not
// printable text.
QString displayPath(const std::string& path) {
    return printable(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

namespace {

// The options each command takes; --help and --version stand alone.
QStringList optionsOf(const QString& command) {
    if (command == QLatin1String("list")) return {"sort", "json", "kind"};
    if (command == QLatin1String("clean"))
        return {"unused-for", "all",  "path", "trash", "delete",
                "dry-run",    "sort", "yes",  "json",  "kind"};
    if (command == QLatin1String("folders") || command == QLatin1String("kinds")) return {};
    // Also the check that the command exists: the constructor relies on this throw.
    throw UsageError{QStringLiteral("unknown command '%1'").arg(command)};
}

} // namespace

CommandLine::CommandLine(const QStringList& arguments) {
    // Reads -json as --json, not as a cluster of one-letter options.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addOptions({
        {{"h", "help"}, "Show the help."},
        {{"V", "version"}, "Show the version."},
        {"sort", "List order.", "ORDER"},
        {"kind", "Kinds to look for.", "KINDS"},
        {"json", "JSON output."},
        {"unused-for", "Choose projects not used in DURATION.", "DURATION"},
        {"all", "Choose every folder found."},
        {"path", "Choose this folder.", "FOLDER"},
        {"trash", "Move to the Trash."},
        {"delete", "Delete outright."},
        {"dry-run", "Remove nothing."},
        {"yes", "Do not ask."},
    });
    parser_.addPositionalArgument("command", "list, clean, folders or kinds");
    // parse() only reports failure, where process() would print and exit by itself; the caller
    // decides what to do with the UsageError.
    if (!parser_.parse(arguments)) throw UsageError{parser_.errorText()};
    // With --help or --version no command is needed, and command_ and operands_ stay empty.
    if (help() || version()) return;

    operands_ = parser_.positionalArguments();
    if (operands_.isEmpty())
        throw UsageError{QStringLiteral("give a command: list, clean, folders or kinds")};
    command_ = operands_.takeFirst();
    const QStringList allowed = optionsOf(command_);
    for (const QString& option : parser_.optionNames()) {
        const QString name = option == QLatin1String("h")   ? QStringLiteral("help")
                             : option == QLatin1String("V") ? QStringLiteral("version")
                                                            : option;
        if (!allowed.contains(name))
            throw UsageError{QStringLiteral("%1 does not take --%2").arg(command_, name)};
    }
}

std::string absolutePath(const QString& argument, const std::string& home) {
    std::string path = toBytes(argument);
    if (!path.empty() && path[0] != '/' && path[0] != '~') {
        std::string cwd(4096, '\0');
        while (!::getcwd(cwd.data(), cwd.size()))
            cwd.resize(cwd.size() * 2);
        // Cuts the buffer at getcwd's terminating NUL; the padding would otherwise end up inside
        // the joined path.
        cwd.resize(std::strlen(cwd.c_str()));
        path = Paths::join(cwd, path);
    }
    return Paths::standardize(path, home);
}

void requireFolder(const std::string& path) {
    struct stat st;
    // lstat sees the link itself, then stat overwrites `st` with its target. Only a link to a
    // folder enters here.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        char* target = ::realpath(path.c_str(), nullptr);
        const QString real = target ? displayPath(target) : QString();
        // realpath allocated the string, so it is freed before the throw leaves the function.
        std::free(target);
        throw UsageError{QStringLiteral("a symbolic link, which Tidbin does not follow: %1 "
                                        "(give the folder itself: %2)")
                             .arg(displayPath(path), real)};
    }
    // Looks at the path afresh, because `st` may now describe a link's target. Links to files,
    // broken links and missing paths are refused here.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw UsageError{QStringLiteral("not a folder: %1").arg(displayPath(path))};
}

std::vector<std::string> kindsFromArgument(const QString& argument) {
    if (argument == QLatin1String("all")) return Kinds::Set::everything().ids();
    std::vector<std::string> ids;
    // Empty parts are dropped, so "rust,,python" gives two kinds, while "," gives none and is
    // refused after the loop.
    for (const QString& id : argument.split(u',', Qt::SkipEmptyParts)) {
        if (!Kinds::find(id.trimmed().toStdString()))
            throw UsageError{
                QStringLiteral("unknown kind '%1' (see 'tidbin-cli kinds')").arg(id.trimmed())};
        ids.push_back(id.trimmed().toStdString());
    }
    if (ids.empty())
        throw UsageError{QStringLiteral("--kind takes kinds, like rust,python or all")};
    return Kinds::Set::of(ids).ids();
}

SortOrder sortOrder(const CommandLine& line, SortOrder fallback) {
    if (!line.isSet("sort")) return fallback;
    const auto chosen = sortOrderFromRawValue(line.value("sort").toStdString());
    if (!chosen)
        throw UsageError{QStringLiteral("--sort takes oldest, largest or name, not '%1'")
                             .arg(line.value("sort"))};
    return *chosen;
}

std::optional<int> months(const QString& duration) {
    // At most four digits, so even 9999y, 119988 months, fits an int.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,4})([my])$"));
    const auto match = form.match(duration);
    if (!match.hasMatch()) return std::nullopt;
    const int count = match.captured(1).toInt();
    // "0m" has the right form and is refused only here.
    if (count < 1) return std::nullopt;
    return match.captured(2) == QLatin1String("y") ? count * 12 : count;
}

} // namespace tidbin::cli
