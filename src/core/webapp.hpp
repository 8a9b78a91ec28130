// The web application: the REST API under /api with its OpenAPI document, and the routes
// outside the API.
//
// Adding an API scope: write `http::Scope service(const State&)` in the subsystem's api module
// (each route with its `doc` operation and the schemas it refers to) and mount it in
// create_web_app in its place of the scope order. Adding a route outside /api (websocket, API
// documentation page, web interface): register it in make_application in its place; the
// catch-all comes last.
#pragma once

#include <memory>
#include <string>

#include <boost/json/value.hpp>

#include "src/core/filepicker.hpp"
#include "src/core/state.hpp"
#include "src/http/router.hpp"

namespace skerrow::core {

// Services of the desktop that some routes use.
struct AppServices {
    std::shared_ptr<FilePicker> picker;  // null: no dialog (picks answer null)
};

struct WebApp {
    std::shared_ptr<http::Router> router;  // the /api scope only
    boost::json::value openapi;
};

// The /api scope and the OpenAPI document built from it.
WebApp create_web_app(const State& state, const AppServices& services = {});

// The complete application: create_web_app, then "/api-docs/openapi.json" and the routes
// outside the API.
std::shared_ptr<const http::Router> make_application(const State& state, const AppServices& services = {});

// The OpenAPI document as served (compact) or as written by --save-openapi-json (pretty).
std::string openapi_text(const boost::json::value& doc, bool pretty);

}  // namespace skerrow::core
