#include "cli/Report.h"

#include "app/store/Format.h"
#include "app/store/Totals.h"
#include "cli/Arguments.h"
#include "core/Paths.h"

#include <cmath>
#include <ctime>

namespace tidbin::cli {

namespace {

QString padded(const QString& text, qsizetype width, bool right) {
    return right ? text.rightJustified(width) : text.leftJustified(width);
}

} // namespace

QStringList projectLines(const std::vector<Project>& projects, Date now, const std::string& home) {
    struct Row {
        QString size, age, name, folder;
    };
    std::vector<Row> rows;
    qsizetype sizeWidth = 0, ageWidth = 0, nameWidth = 0;
    for (const Project& project : projects) {
        QString name = displayPath(project.name);
        if (const std::string folder = project.folderName(); folder != "node_modules")
            name += QStringLiteral(" (%1)").arg(displayPath(folder));
        QString size = project.size ? Format::byteCount(*project.size) : QStringLiteral("—");
        if (project.size && project.shared > 0)
            size += QStringLiteral(" + ") + Format::sharedPart(project.shared);
        Row row{size, Format::age(project.lastUsed, now), name,
                displayPath(project.displayPath(home))};
        sizeWidth = std::max(sizeWidth, row.size.size());
        ageWidth = std::max(ageWidth, row.age.size());
        nameWidth = std::max(nameWidth, row.name.size());
        rows.push_back(std::move(row));
    }
    QStringList lines;
    for (const Row& row : rows) {
        lines << padded(row.size, sizeWidth, true) + QStringLiteral("  ") +
                     padded(row.age, ageWidth, false) + QStringLiteral("  ") +
                     padded(row.name, nameWidth, false) + QStringLiteral("  ") + row.folder;
    }
    return lines;
}

QString totalLine(int64_t bytes, size_t count, bool modulesOnly) {
    return Format::inFolders(bytes, int64_t(count), modulesOnly);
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
    for (const QString& line : {Format::cleanupHeadline(result), Format::cleanupDetail(result)})
        if (!line.isEmpty()) lines << line;
    for (const CleanupFailure& failure : result.failures)
        lines << QStringLiteral("Couldn't delete %1: %2 (%3)")
                     .arg(displayPath(failure.name), displayPath(failure.message),
                          displayPath(Paths::abbreviate(failure.modulesPath, home)));
    return lines;
}

std::string isoDate(Date date) {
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
    json["modulesPath"] = project.modulesPath;
    json["projectPath"] = project.projectPath();
    json["name"] = project.name;
    json["lastUsed"] = isoDate(project.lastUsed);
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
        error["path"] = failure.modulesPath;
        error["message"] = failure.message;
        errors.push_back(std::move(error));
    }
    json["errors"] = std::move(errors);
    json["method"] = std::string(Cleaner::rawValue(result.method));
    return json;
}

std::string dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace tidbin::cli
