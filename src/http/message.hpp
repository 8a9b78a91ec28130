// Requests and responses as route handlers see them: plain values, no Beast types. The server
// fills a Request (body already read, decompressed and checked by the route's body rule) and
// writes the Response after the layers (CORS, Cache-Control, header checks) have run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace skerrow::http {

enum class Method { Get, Post, Options, Head, Put, Delete, Patch, Other };

std::string_view method_name(Method m);  // "GET", "POST", ... ("OTHER" for Other)

// Header fields in order; names compare case-insensitively.
class Headers {
public:
    // First value of the field, if present.
    std::optional<std::string_view> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    // Replaces every field of that name by one.
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    void remove(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

bool iequals(std::string_view a, std::string_view b);

struct Request {
    Method method = Method::Get;
    std::string target;  // as received: path and query
    std::string path;    // the path as matched (unreserved percent-escapes decoded)
    std::string query;   // after '?', undecoded; empty when absent
    std::string tail;    // prefix routes: the part of the path after the prefix
    Headers headers;
    std::string body;  // per the route's body rule: decoded JSON or raw bytes; empty otherwise
    // The server's executor (not a connection strand): where long-lived tasks that a handler
    // starts, such as the actors of a new context, are spawned.
    boost::asio::any_io_executor executor;
};

// One chunk of a streamed body; nullopt ends the body.
using BodyStream = std::function<boost::asio::awaitable<std::optional<std::string>>()>;

struct Response {
    unsigned status = 200;
    Headers headers;
    std::string body;
    // When set, the body is sent with chunked transfer coding from successive calls (progressive
    // download) and `body` is ignored.
    BodyStream stream;

    // Plain-text answer: Content-Type "text/plain; charset=utf-8".
    static Response text(unsigned status, std::string body);
    // JSON answer: Content-Type "application/json".
    static Response json(std::string body, unsigned status = 200);
    // No body and no content type.
    static Response empty(unsigned status);
};

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kApplicationJson = "application/json";

}  // namespace skerrow::http
