#include "src/core/webapp.hpp"

#include <utility>

#include "src/bitrate/api.hpp"
#include "src/carousels/api.hpp"
#include "src/core/api.hpp"
#include "src/core/websocket.hpp"
#include "src/frontend.hpp"
#include "src/media/api.hpp"
#include "src/mgc/api.hpp"
#include "src/receiver/api.hpp"
#include "src/http/openapi.hpp"
#include "src/xsd/api.hpp"

namespace skerrow::core {

namespace oa = skerrow::http::openapi;

WebApp create_web_app(const State& state, const AppServices& services) {
    WebApp app;
    app.router = std::make_shared<http::Router>();
    http::Scope& api = app.router->api();
    // The scopes, in this order: /bitrate, /mgc, /carousels, /core, /receiver, /xsd, /media.
    // Each subsystem mounts its own here when it lands.
    api.mount(bitrate::api::service(state));
    api.mount(mgc::api::service(state));
    api.mount(carousels::api::service(state));
    api.mount(api::service(state, services.picker));
    api.mount(receiver::api::service_for(state));
    api.mount(xsd::service());
    api.mount(media::api::service(state));

    oa::DocumentSpec spec;
    spec.info = {"Skerrow", api::kVersion, "API for Skerrow"};
    spec.tags = {{"Skerrow", "Skerrow API"}};
    // The websocket is not an API path; its event type is documented all the same.
    spec.schemas.emplace_back("DvbNipChangedEvent", oa::string_enum({"nodeAdded", "nodeRemoved"}));
    app.openapi = oa::build_document(*app.router, spec);
    return app;
}

std::shared_ptr<const http::Router> make_application(const State& state, const AppServices& services) {
    WebApp app = create_web_app(state, services);
    auto doc = std::make_shared<const std::string>(openapi_text(app.openapi, false));
    app.router->add(http::get("/api-docs/openapi.json", "openapi_json",
                              [doc](http::Request) -> boost::asio::awaitable<http::Response> {
                                  co_return http::Response::json(*doc);
                              }));
    // Then, in this order: the API documentation page, the websocket, the index and last the
    // catch-all, which takes every path nothing before it claimed.
    app.router->add(frontend::swagger_route());
    app.router->add(frontend::swagger_redirect_route());
    app.router->add(websocket::route(state));
    app.router->add(frontend::index_route());
    app.router->add(frontend::embedded_file_route());
    return app.router;
}

std::string openapi_text(const boost::json::value& doc, bool pretty) { return oa::to_text(doc, pretty); }

}  // namespace skerrow::core
