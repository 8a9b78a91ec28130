/*
 * Stores each object as a file below a destination directory. The content location announced for
 * the object is reduced to a relative path, and `open` creates the file there. `write` appends to
 * it, then either `complete` closes and keeps it or `error` closes and deletes it. The open handle
 * and the remembered destination path carry the state between these calls, and both are cleared at
 * the end.
 */
#include "flute/src/receiver/writer/objectwriterfs.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {

constexpr std::string_view kTarget = "flute::receiver::writer::objectwriterfs";

std::string path_debug(const std::filesystem::path& p) { return common::debug_quote(p.string()); }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// For these schemes `url_path` turns an empty path into "/" and, except for file, refuses an empty
// host.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss" ||
           scheme == "file";
}

struct UrlPath {
    bool relative = false;  // no scheme: the text is a relative reference
    std::string path;
};

// The path of an absolute URL as it stands in the text, or "relative" for a text without scheme.
common::Result<UrlPath> url_path(std::string_view text) {
    std::size_t colon = std::string_view::npos;
    if (!text.empty() && is_alpha(text[0])) {
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ':') {
                colon = i;
                break;
            }
            // A character that cannot belong to a scheme ends the search, so "a/b:c" has no scheme
            // and is taken as relative.
            if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) break;
        }
    }
    // A relative text is kept whole, including any '?' or '#'.
    if (colon == std::string_view::npos) return UrlPath{true, std::string(text)};
    const std::string scheme = lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // npos is the largest size_t, so the minimum picks whichever mark comes first, and the whole
    // text when neither occurs.
    const auto end_of_path = [](std::string_view s) { return s.substr(0, std::min(s.find('?'), s.find('#'))); };
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t auth_end = std::min({rest.find('/'), rest.find('?'), rest.find('#'), rest.size()});
        std::string_view authority = rest.substr(0, auth_end);
        rest.remove_prefix(auth_end);
        // User information may itself contain '@', so the last one marks where the host begins.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        const auto close = authority.rfind(']');
        const auto port_colon = authority.rfind(':');
        // Colons inside IPv6 brackets are not port separators: "[::1]" has its last colon before
        // the bracket, while "[::1]:80" has it after.
        if (port_colon != std::string_view::npos && (close == std::string_view::npos || port_colon > close)) {
            const std::string_view port = authority.substr(port_colon + 1);
            host = authority.substr(0, port_colon);
            std::uint32_t value = 0;
            for (char c : port) {
                if (!is_digit(c)) return common::IoError::other("invalid port number");
                value = value * 10 + std::uint32_t(c - '0');
                // Checking after each digit keeps the value small enough that a long digit string
                // cannot overflow it. An empty port passes.
                if (value > 65535) return common::IoError::other("invalid port number");
            }
        }
        if (!host.empty() && host.front() == '[' && host.back() != ']') {
            return common::IoError::other("invalid IPv6 address");
        }
        if (host.empty() && is_special_scheme(scheme) && scheme != "file") {
            return common::IoError::other("empty host");
        }
        std::string path(end_of_path(rest));
        if (path.empty() && is_special_scheme(scheme)) path = "/";
        return UrlPath{false, std::move(path)};
    }
    std::string path(end_of_path(rest));
    if (path.empty() && is_special_scheme(scheme)) path = "/";
    return UrlPath{false, std::move(path)};
}

}  // namespace

common::Result<std::filesystem::path> content_location_relative_path(std::string_view content_location) {
    auto parsed = url_path(content_location);
    if (!parsed.ok()) {
        const std::string msg = "Fail to parse content location " + common::debug_quote(content_location) + " " +
                                common::debug_quote(parsed.error().message);
        common::log::error(kTarget, "{}", msg);
        return FluteError::make(msg);
    }
    std::string rel = std::move(parsed->path);
    // Only one slash is dropped: "/a/b" becomes "a/b", while "//etc/x" becomes "/etc/x" and is
    // refused below as absolute.
    if (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    // The file is opened through a C string, which would end at the NUL and name a different file
    // from the one checked.
    if (rel.find('\0') != std::string::npos) {
        return FluteError::make("Content location " + common::debug_quote(content_location) + " holds a NUL byte");
    }
    const std::filesystem::path p(rel);
    // Joining an absolute path to the destination with operator/ would discard the destination, so
    // rooted paths are refused.
    bool escapes = p.is_absolute() || p.has_root_name() || p.has_root_directory();
    for (const auto& part : p) {
        // Whole components are compared: "a..b" is accepted, but "a/../b" is refused even though
        // it would stay inside.
        if (part == "..") escapes = true;
    }
    if (escapes) {
        return FluteError::make("Content location " + common::debug_quote(content_location) +
                                " is outside the destination directory");
    }
    return p;
}

common::Result<std::shared_ptr<ObjectWriterFSBuilder>> ObjectWriterFSBuilder::make(const std::filesystem::path& dest,
                                                                                  bool enable_md5_check) {
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; it answers false and gives the
    // same error as a path that is no directory.
    if (!std::filesystem::is_directory(dest, ec)) return FluteError::make(path_debug(dest) + " is not a directory");
    return std::shared_ptr<ObjectWriterFSBuilder>(new ObjectWriterFSBuilder(dest, enable_md5_check));
}

ObjectWriterBuilderResult ObjectWriterFSBuilder::new_object_writer(const UDPEndpoint&, std::uint64_t, u128,
                                                                   const ObjectMetadata& meta, SystemTime) {
    return ObjectWriterBuilderResult::store(std::make_unique<ObjectWriterFS>(meta, dest_, enable_md5_check_));
}

// Only closes the handle: a file that was neither completed nor failed stays on disk.
ObjectWriterFS::~ObjectWriterFS() { close_file(); }

void ObjectWriterFS::close_file() {
    if (writer_) {
        std::fclose(writer_);
        // Clearing the pointer makes repeated calls harmless and tells `write` and `complete` that
        // no file is open.
        writer_ = nullptr;
    }
}

common::Result<void> ObjectWriterFS::open(SystemTime) {
    // The location is checked before any directory or file is created.
    SK_TRY(const auto rel, content_location_relative_path(meta_.content_location));
    const std::filesystem::path full = dest_ / rel;
    common::log::info(kTarget, "Create destination {} {} {}", path_debug(dest_), path_debug(rel), path_debug(full));
    const auto parent = full.parent_path();
    std::error_code ec;
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return FluteError::from_io(common::IoError::from_errno(ec.value()));
    }
    // Mode "wb" empties an existing file of the same name.
    std::FILE* f = std::fopen(full.c_str(), "wb");
    if (!f) return FluteError::from_io(common::IoError::from_errno(errno));
    // The buffer must be set before the first transfer on the stream.
    std::setvbuf(f, nullptr, _IOFBF, 8192);
    // An earlier file is closed only once the new one is open, so a failed fopen leaves the
    // writer's state as it was.
    close_file();
    writer_ = f;
    destination_ = full;
    return common::ok();
}

common::Result<void> ObjectWriterFS::write(std::uint32_t, std::span<const std::uint8_t> data, SystemTime) {
    // Without an open file, as before `open` or after `complete`, the data is dropped and success
    // reported.
    if (!writer_) return common::ok();
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), writer_) != data.size()) {
        // errno is read first, because building the message could change it.
        const auto io = common::IoError::from_errno(errno);
        const std::string msg = "Fail to write data to file " +
                                (destination_ ? path_debug(*destination_) : std::string("None")) + " " + io.debug();
        common::log::error(kTarget, "{}", msg);
        return FluteError::make(msg);
    }
    return common::ok();
}

void ObjectWriterFS::complete(SystemTime) {
    if (!writer_) return;
    std::printf("File %s is completed !\n", path_debug(destination_.value_or(std::filesystem::path())).c_str());
    std::fflush(stdout);
    std::fflush(writer_);
    close_file();
    // Forgetting the path keeps a later `error` call from deleting the finished file.
    destination_.reset();
}

void ObjectWriterFS::error(SystemTime) {
    // The handle is closed before the removal, so no buffered bytes are written afterwards.
    close_file();
    if (destination_) {
        common::log::error(kTarget, "Remove file {}", path_debug(*destination_));
        std::error_code ec;
        // A failed removal does not throw and is not reported; the path is forgotten either way,
        // so a second call does nothing.
        std::filesystem::remove(*destination_, ec);
        destination_.reset();
    }
}

}  // namespace flute
