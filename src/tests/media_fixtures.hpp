// Helpers of the media tests: times from RFC 3339 text, manifest file descriptions, and running
// an awaitable to its end on an io_context that also runs a carousels manager.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "src/carousels/carouselsmanager.hpp"
#include "src/media/cmafdescription.hpp"
#include "src/media/mediatime.hpp"

namespace skerrow::media::testing {

inline SystemTime utc(const std::string& text) {
    auto t = parse_rfc3339_time(text);
    if (!t) throw std::runtime_error("bad time " + text);
    return *t;
}

inline std::string text_of(SystemTime t) { return flute::format_time(t); }

inline std::string read_shared(const std::string& relative) {
    std::ifstream in(std::string(SKERROW_SHARED_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline constexpr const char* kMpdLocation = "http://dvb.gw/live/manifest.mpd";

// The carousel description of a manifest file received whole, its reception ending at `end`.
inline FileDescriptionPtr file_at(std::string location, std::string end, std::optional<std::string> nip = {},
                                  std::optional<std::string> xml = {}, std::optional<std::string> m3u8 = {}) {
    auto f = std::make_shared<FileDescription>();
    f->content_location = std::move(location);
    f->xml = std::move(xml);
    f->m3u8 = std::move(m3u8);
    f->status = flute::FileStatus::TransferSuccess;
    f->end_time = utc(end);
    f->start_time = f->end_time;
    if (nip) f->end_nip_time = utc(*nip);
    return f;
}
inline FileDescriptionPtr mpd_file(std::string xml, std::string end = "2026-01-01T10:00:00Z",
                                   std::string location = kMpdLocation) {
    return file_at(std::move(location), std::move(end), std::nullopt, std::move(xml));
}
inline FileDescriptionPtr m3u8_file(std::string text, std::string location, std::string end,
                                    std::optional<std::string> nip = {}) {
    return file_at(std::move(location), std::move(end), std::move(nip), std::nullopt, std::move(text));
}

// Runs `a` to its end, also running whatever else the io_context holds meanwhile.
template <class T>
boost::asio::awaitable<void> store(boost::asio::awaitable<T> a, std::optional<T>& out) {
    out.emplace(co_await std::move(a));
}

template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> a) {
    std::optional<T> out;
    bool done = false;
    boost::asio::co_spawn(io, store(std::move(a), out), [&](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
        done = true;
    });
    io.restart();
    while (!done) {
        if (io.run_one() == 0) throw std::runtime_error("io_context ran dry");
    }
    return std::move(*out);
}

inline void run(boost::asio::io_context& io, boost::asio::awaitable<void> a) {
    bool done = false;
    boost::asio::co_spawn(io, std::move(a), [&](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
        done = true;
    });
    io.restart();
    while (!done) {
        if (io.run_one() == 0) throw std::runtime_error("io_context ran dry");
    }
}

// A file event of a whole object received from `start` to `end`.
inline flute::FileEvent received(const flute::EndpointAddress& ep, std::string location, SystemTime start,
                                 SystemTime end) {
    flute::FileEvent e;
    e.endpoint = ep;
    e.metadata.content_location = std::move(location);
    e.metadata.content_length = 100;
    e.status = flute::FileStatus::TransferSuccess;
    e.start_time = start;
    e.end_time = end;
    return e;
}

}  // namespace skerrow::media::testing
