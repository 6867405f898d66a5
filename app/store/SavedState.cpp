#include "app/store/SavedState.h"

#include "app/store/QtValues.h"
#include "core/Json.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tidbin::SavedState {

namespace {

constexpr auto appId = "dev.tidbin.Tidbin";

// Builds a Json value from the parser's events in one pass. Members are appended to their
// object without looking their keys up (an ordered object finds a key by walking its
// members, so the parser's own insert-or-replace would make a large object quadratic); a
// key given twice is kept twice and lookups find the first. Nesting deeper than
// `maxDepth` ends the parse as a failure.
class Builder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Builder(Json& root, size_t maxDepth)
        : root_(root)
        , maxDepth_(maxDepth) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const string_t&) { return put(value); }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(binary_t&) { return false; }

    bool start_object(size_t) { return open(Json::object()); }
    bool start_array(size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& key) {
        auto& members =
            static_cast<Json::object_t::Container&>(open_.back()->get_ref<Json::object_t&>());
        members.emplace_back(std::move(key), nullptr);
        slot_ = &members.back().second;
        return true;
    }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    // Where the next value goes: the slot after a key, the end of an array, or the root.
    Json* place() {
        if (open_.empty()) return &root_;
        Json* container = open_.back();
        if (container->is_array()) {
            container->get_ref<Json::array_t&>().emplace_back();
            return &container->get_ref<Json::array_t&>().back();
        }
        return slot_;
    }
    bool put(Json value) {
        *place() = std::move(value);
        return true;
    }
    bool open(Json container) {
        if (open_.size() >= maxDepth_) return false;
        Json* at = place();
        *at = std::move(container);
        // Only the innermost open container grows, so the pointers to the outer ones, held
        // inside their parents' storage, stay valid.
        open_.push_back(at);
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    size_t maxDepth_;
    std::vector<Json*> open_;
    Json* slot_ = nullptr;
};

std::optional<Json> parse(std::string_view bytes) {
    Json json;
    Builder builder(json, maxDepth);
    if (!Json::sax_parse(bytes, &builder, nlohmann::detail::input_format_t::json, true))
        return std::nullopt;
    return json;
}

// The file's bytes when it is a regular file (also through a symbolic link) of at most
// `maxBytes`. Anything else (a FIFO, a device, a folder, a larger file) is never read, and
// opening cannot block: the descriptor is non-blocking and checked before any read.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
    struct stat st;
    // A first look keeps devices and FIFOs from being opened at all.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    // What was opened is checked again: the path may have been replaced in between.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= maxBytes) {
        std::string buffer;
        buffer.reserve(size_t(st.st_size));
        char chunk[65536];
        // Up to one byte past the limit, so that a file grown beyond it meanwhile shows.
        for (;;) {
            ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, maxBytes + 1 - buffer.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) bytes = std::move(buffer);
            if (n <= 0) break;
            buffer.append(chunk, size_t(n));
            if (buffer.size() > maxBytes) break;
        }
    }
    ::close(fd);
    return bytes;
}

bool trustedSize(int64_t size) {
    return size >= 0 && size <= SizeCache::largestSize;
}

} // namespace

std::string defaultPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return {};
    return Paths::join(Paths::join(QFile::encodeName(base).toStdString(), appId), "projects.json");
}

std::optional<std::string> encode(const Saved& saved) {
    try {
        Json projects = Json::array();
        for (const Project& project : saved.projects)
            projects.push_back(project.toJson());
        Json folders = Json::array();
        for (const std::string& folder : saved.folders)
            folders.push_back(folder);
        Json json = Json::object();
        json["projects"] = std::move(projects);
        json["sizes"] = saved.sizes.toJson();
        json["folders"] = std::move(folders);
        if (!saved.removing.empty()) {
            Json removing = Json::array();
            for (const std::string& path : saved.removing)
                removing.push_back(path);
            json["removing"] = std::move(removing);
        }
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const EncodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<Saved> decode(std::string_view bytes) {
    try {
        std::optional<Json> parsed = parse(bytes);
        if (!parsed) return std::nullopt;
        const Json& json = *parsed;
        Saved saved;
        const Json& projects = requireMember(json, "projects");
        const Json& sizes = requireMember(json, "sizes");
        const Json& folders = requireMember(json, "folders");
        if (!projects.is_array() || !folders.is_array()) return std::nullopt;
        for (const Json& project : projects) {
            saved.projects.push_back(Project::fromJson(project));
            // A size or shared part no folder can have is measured again.
            Project& last = saved.projects.back();
            if (last.size && (!trustedSize(*last.size) || !trustedSize(last.shared)))
                last.size.reset();
            if (!last.size) last.shared = 0;
        }
        saved.sizes = SizeCache::fromJson(sizes);
        for (const Json& folder : folders)
            saved.folders.push_back(stringFromJson(folder, "folders"));
        if (const auto removing = json.find("removing"); removing != json.end()) {
            if (!removing->is_array()) return std::nullopt;
            for (const Json& path : *removing)
                saved.removing.push_back(stringFromJson(path, "removing"));
        }
        return saved;
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<Saved> read(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::optional<std::string> bytes = readRegularFile(path, maxBytes);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

bool write(const std::string& path, const Saved& saved) {
    if (path.empty()) return false;
    std::optional<std::string> bytes = encode(saved);
    if (!bytes) return false;
    // A failure to make the folder shows up as a failed create below.
    QDir().mkpath(decodedPath(Paths::deletingLastComponent(path)));
    // A temporary file beside the target, renamed over it once complete: the path itself is
    // replaced, also when it is a symbolic link (whose target is never written) or a FIFO.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t written = 0; ok && written < bytes->size();) {
        ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

} // namespace tidbin::SavedState
