/*
 * Turns projects, disks and cleanup results into terminal lines or JSON, and writes them out. The
 * line builders return text and print nothing, so the caller decides where it goes; alignment
 * counts terminal columns rather than characters, through columns(), fitted() and padded(). JSON
 * objects hold paths and names as raw bytes, and only dump() replaces what is not UTF-8, so JSON
 * has to leave through it. Results go to standard output, while errors and progress go to standard
 * error and stay out of piped output.
 */
#include "cli/Report.h"

#include "app/store/Format.h"
#include "app/store/Totals.h"
#include "cli/Arguments.h"
#include "core/Paths.h"

#include <cmath>
#include <ctime>
#include <iostream>
#include <sys/ioctl.h>
#include <tuple>
#include <unicode/uchar.h>
#include <unistd.h>

namespace tidbin::cli {

namespace {

// `text` filled with spaces to `width` columns, on the left or the right.
QString padded(const QString& text, int width, bool right) {
    // Text already wider than `width` gets no fill and is not cut.
    const QString fill(std::max(0, width - columns(text)), u' ');
    return right ? fill + text : text + fill;
}

// How many columns the name and the folder get in `available`: as many as they need when
// both fit, else each about half, one giving what it does not need to the other.
std::pair<int, int> nameAndFolder(int nameWidth, int folderWidth, int available) {
    constexpr int least = 8;
    if (nameWidth + folderWidth <= available) return {nameWidth, folderWidth};
    // With 60 columns, a name of 10 and a folder of 80 get 10 and 50, a name of 80 and a folder of
    // 10 get 50 and 10, and 80 and 80 get 30 each. The floor of 8 holds even when `available` is
    // negative.
    const int folder = std::min(folderWidth, std::max(available / 2, available - nameWidth));
    const int name = std::max(least, available - folder);
    return {name, std::max(least, available - name)};
}

} // namespace

int columns(const QString& text) {
    int total = 0;
    // toUcs4() joins surrogate pairs, so a character outside the BMP is counted once.
    for (const char32_t c : text.toUcs4()) {
        const auto type = u_charType(UChar32(c));
        if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR ||
            (c >= 0x1160 && c <= 0x11FF)) // Hangul vowels and finals join the syllable
            continue;
        const auto east = u_getIntPropertyValue(UChar32(c), UCHAR_EAST_ASIAN_WIDTH);
        total += east == U_EA_WIDE || east == U_EA_FULLWIDTH ? 2 : 1;
    }
    return total;
}

QString fitted(const QString& text, int width) {
    if (columns(text) <= width) return text;
    if (width < 1) return {};
    const QList<uint> points = text.toUcs4();
    // Columns for each side of the "…": the head takes about half, the tail what is left.
    const int left = width / 2;
    // Twenty ASCII letters in 10 columns keep 5 + 1 + 4. Wide characters may leave a column over:
    // the head takes two of them (4 of its 5 columns), the tail two more, 9 in all. Head and tail
    // cannot overlap, since together they are narrower than the text.
    QString head, tail;
    int used = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QString c = QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[i]), 1);
        if (used + columns(c) > left) break;
        head += c;
        used += columns(c);
    }
    const int right = width - 1 - used;
    used = 0;
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        const QString c = QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[i]), 1);
        if (used + columns(c) > right) break;
        tail.prepend(c);
        used += columns(c);
    }
    return head + u'…' + tail;
}

int terminalWidth(int fd) {
    winsize size{};
    // Also 0 when the size cannot be read; projectLines() then cuts nothing.
    if (!::isatty(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

QStringList projectLines(const std::vector<Project>& projects, Date now, const std::string& home,
                         int width) {
    struct Row {
        QString size, age, name, folder;
    };
    std::vector<Row> rows;
    // Gathered over all rows before a line is built, since a column is as wide as its widest cell.
    int sizeWidth = 0, ageWidth = 0, nameWidth = 0, folderWidth = 0;
    for (const Project& project : projects) {
        QString name = displayPath(project.name);
        if (const std::string folder = project.folderName(); folder != "node_modules")
            name += QStringLiteral(" (%1)").arg(displayPath(folder));
        QString size = project.size ? Format::byteCount(*project.size) : QStringLiteral("—");
        if (project.size && project.shared > 0)
            size += QStringLiteral(" + ") + Format::sharedPart(project.shared);
        Row row{size, Format::age(project.lastUsed, now), name,
                displayPath(project.displayPath(home))};
        sizeWidth = std::max(sizeWidth, columns(row.size));
        ageWidth = std::max(ageWidth, columns(row.age));
        nameWidth = std::max(nameWidth, columns(row.name));
        folderWidth = std::max(folderWidth, columns(row.folder));
        rows.push_back(std::move(row));
    }
    if (width > 0) {
        // Three gaps of two spaces. In 80 columns, sizes of 6 and ages of 10 leave 58 for name and
        // folder. Size and age are never cut.
        const int gaps = 3 * 2;
        std::tie(nameWidth, folderWidth) =
            nameAndFolder(nameWidth, folderWidth, width - sizeWidth - ageWidth - gaps);
    }
    QStringList lines;
    // The folder, being last, gets no padding, so lines are not filled with spaces at the end.
    for (const Row& row : rows) {
        lines << padded(row.size, sizeWidth, true) + QStringLiteral("  ") +
                     padded(row.age, ageWidth, false) + QStringLiteral("  ") +
                     padded(fitted(row.name, nameWidth), nameWidth, false) + QStringLiteral("  ") +
                     fitted(row.folder, folderWidth);
    }
    return lines;
}

QString totalLine(int64_t bytes, size_t count, bool onlyNodeKind) {
    return Format::inFolders(bytes, int64_t(count), onlyNodeKind);
}

QStringList sharedLines(const std::vector<Project>& projects) {
    const int64_t shared = Totals::shared(projects);
    if (shared == 0) return {};
    return {Format::sharedDetail(shared)};
}

QStringList diskLines(const std::vector<DiskUsage::Disk>& disks) {
    QStringList lines;
    for (const DiskUsage::Disk& disk : disks)
        lines << Format::freeSpace(disk.freeBytes, displayPath(disk.mountPoint));
    return lines;
}

QStringList resultLines(const CleanupResult& result, const std::string& home) {
    QStringList lines;
    // Either text may be empty and would otherwise print as a blank line.
    for (const QString& line : {Format::cleanupHeadline(result), Format::cleanupDetail(result)})
        if (!line.isEmpty()) lines << line;
    for (const CleanupFailure& failure : result.failures)
        lines << Format::removalFailure(displayPath(failure.name), displayPath(failure.message),
                                        shown(failure.folderPath, home));
    return lines;
}

std::string isoDate(Date date) {
    // Rounding down rather than toward zero keeps the fraction between 0 and 999 before 1970 too:
    // -0.5 s gives second -1 and 500 ms, 1969-12-31T23:59:59.500Z.
    const double millis = std::floor(date.toUnix() * 1000.0);
    const auto seconds = static_cast<time_t>(std::floor(millis / 1000.0));
    const auto fraction = static_cast<int>(millis - double(seconds) * 1000.0);
    tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  fraction);
    return text;
}

Json projectJson(const Project& project) {
    Json json = Json::object();
    json["modulesPath"] = project.folderPath;
    json["projectPath"] = project.projectPath();
    json["name"] = project.name;
    json["lastUsed"] = isoDate(project.lastUsed);
    // null tells an unmeasured folder from one measured at 0 bytes.
    json["size"] = project.size ? Json(*project.size) : Json(nullptr);
    json["kind"] = project.kind;
    json["shared"] = project.size ? Json(project.shared) : Json(nullptr);
    return json;
}

Json listJson(const std::vector<Project>& projects, const std::vector<DiskUsage::Disk>& disks) {
    Json list = Json::array();
    for (const Project& project : projects)
        list.push_back(projectJson(project));
    Json json = Json::object();
    json["projects"] = std::move(list);
    json["totalSize"] = Totals::sizes(projects);
    json["totalShared"] = Totals::shared(projects);
    Json room = Json::array();
    for (const DiskUsage::Disk& disk : disks) {
        Json item = Json::object();
        item["mountPoint"] = disk.mountPoint;
        item["freeBytes"] = disk.freeBytes;
        item["totalBytes"] = disk.totalBytes;
        room.push_back(std::move(item));
    }
    json["disks"] = std::move(room);
    return json;
}

Json resultJson(const CleanupResult& result) {
    Json json = Json::object();
    json["count"] = result.count;
    json["bytes"] = result.bytes;
    json["failed"] = result.failed;
    Json errors = Json::array();
    for (const CleanupFailure& failure : result.failures) {
        Json error = Json::object();
        error["name"] = failure.name;
        error["path"] = failure.folderPath;
        error["message"] = failure.message;
        errors.push_back(std::move(error));
    }
    json["errors"] = std::move(errors);
    json["method"] = std::string(Cleaner::rawValue(result.method));
    return json;
}

std::string dump(const Json& json) {
    // An indent of -1 keeps it on one line. The default error handler would throw on invalid
    // UTF-8, which a path on disk may well hold.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void print(const QString& line) {
    std::cout << line.toStdString() << '\n';
}

void printJson(const Json& json) {
    std::cout << dump(json) << '\n';
}

void printError(const QString& message) {
    std::cerr << "tidbin-cli: " << message.toStdString() << '\n';
}

QString shown(const std::string& path, const std::string& home) {
    // Abbreviated first, while both paths are still raw bytes; the result is for reading, not for
    // opening.
    return displayPath(Paths::abbreviate(path, home));
}

Progress::Progress(bool enabled)
    : enabled_(enabled) {}

Progress::~Progress() {
    clear();
}

void Progress::show(const QString& text) {
    if (!enabled_) return;
    // Back to the first column and erase to the end of the line; without a newline the next text
    // lands on the same line.
    std::cerr << "\r\033[K" << text.toStdString() << std::flush;
    shown_ = true;
}

void Progress::clear() {
    // shown_ is set only by an enabled show(), so a disabled Progress writes no escape codes at
    // all, and a second clear() writes nothing.
    if (shown_) std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
}

} // namespace tidbin::cli
