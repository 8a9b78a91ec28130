// The route table. One table holds every route with its method, path, handler, body rule and,
// for API routes, its OpenAPI operation; the OpenAPI document is built from the same table
// (openapi.hpp), so documentation and routes cannot drift apart.
//
// Matching, in order: the /api scope (a path equal to "/api" or under "/api/"; a path there
// that no API route has, or a method that route does not take, is answered 404 with an empty
// body), then the routes outside /api in the order they were added (exact paths, or prefixes
// such as "/swagger-ui/" and "/" for a catch-all), then 404 with an empty body.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "src/http/message.hpp"

namespace skerrow::http {

// How the server reads a request's body before the handler runs.
enum class BodyRule {
    None,  // read and dropped (up to kJsonLimit; a larger body closes the connection)
    Json,  // JSON content type required; at most kJsonLimit bytes after decompression
    Raw,   // any content type; at most the route's body_limit (kRawLimit by default)
};
inline constexpr std::size_t kJsonLimit = 2097152;
inline constexpr std::size_t kRawLimit = 262144;

// OpenAPI description of one operation. Schemas are OpenAPI schema objects; a record schema is
// referred to by name with schema::ref (openapi.hpp) and listed in `schemas`.
struct ApiResponse {
    std::string status = "200";
    std::string description;
    std::string content_type;  // empty: no content
    boost::json::value schema;
};
struct ApiRequestBody {
    std::string content_type = "application/json";
    boost::json::value schema;
    bool required = true;
};
struct Operation {
    std::string operation_id;
    boost::json::array parameters;  // OpenAPI parameter objects
    std::optional<ApiRequestBody> request_body;
    std::vector<ApiResponse> responses;
    // The component schemas the operation refers to: name and schema.
    std::vector<std::pair<std::string, boost::json::value>> schemas;
};

// The live connection of a request, for routes that take it over (websocket upgrade). Its
// Beast side is reached through src/http/upgrade.hpp, from .cpp files only.
class Connection;

using Handler = std::function<boost::asio::awaitable<Response>(Request)>;
// Answers a response, or nullopt once it has taken the connection over (the server then leaves
// the connection alone).
using UpgradeHandler = std::function<boost::asio::awaitable<std::optional<Response>>(Request, Connection&)>;

struct Route {
    Method method = Method::Get;
    std::string path;     // exact path, or the prefix of a prefix route
    bool prefix = false;  // matches every path that starts with `path`
    std::string name;     // the handler's name
    BodyRule body = BodyRule::None;
    std::size_t body_limit = 0;  // Raw only; 0 means kRawLimit
    Handler handler;
    UpgradeHandler upgrade;          // set instead of `handler` by routes that may take the connection
    std::optional<Operation> doc;    // API routes: their operation in the OpenAPI document
};

// A GET route without body.
Route get(std::string path, std::string name, Handler h);
// A POST route whose body follows the JSON rules.
Route post_json(std::string path, std::string name, Handler h);

// A group of routes under a path prefix ("/core"); scopes nest.
struct Scope {
    std::string prefix;
    std::vector<Route> routes;
    std::vector<Scope> scopes;

    explicit Scope(std::string p = {}) : prefix(std::move(p)) {}
    Scope& route(Route r) {
        routes.push_back(std::move(r));
        return *this;
    }
    Scope& mount(Scope s) {
        scopes.push_back(std::move(s));
        return *this;
    }
};

class Router {
public:
    Router();

    // The API scope, mounted at "/api"; add its sub-scopes in order.
    Scope& api() { return api_; }
    const Scope& api() const { return api_; }
    // A route outside /api; matched after the API and after the routes added before it.
    void add(Route r) { app_.push_back(std::move(r)); }

    struct Match {
        const Route* route = nullptr;
        std::string tail;  // prefix routes: the rest of the path
    };
    // The route for a request, or nullptr (answer 404 with an empty body).
    Match match(Method method, std::string_view path) const;

    // Every API route with its full path ("/api/core/version"), in registration order.
    void for_each_api_route(const std::function<void(const std::string&, const Route&)>& f) const;

private:
    Scope api_;
    std::vector<Route> app_;
};

// The path as routes see it: percent-escapes of unreserved characters decoded, the others kept.
std::string normalize_path(std::string_view raw_path);

}  // namespace skerrow::http
