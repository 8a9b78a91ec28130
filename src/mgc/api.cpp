#include "src/mgc/api.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <boost/json/parse.hpp>

#include "signalling/src/dvbnip/nipschemas.hpp"
#include "src/http/body.hpp"
#include "src/http/openapi.hpp"

namespace skerrow::mgc::api {

namespace oa = skerrow::http::openapi;
using http::Request;
using http::Response;

// The kind of a node: a bare word, or an object whose one key names the kind and holds its payload.
boost::json::value nip_tree_node_type_schema() {
    auto one = [](const char* key, boost::json::value payload) {
        boost::json::object o = oa::Object().field(key, std::move(payload), true).build().as_object();
        o["additionalProperties"] = false;
        return o;
    };
    boost::json::array one_of;
    one_of.push_back(oa::string_enum({"UnattachedSession", "SDP", "Naci"}));
    one_of.push_back(one("AnnouncementChannel", oa::nullable(oa::ref("MulticastGatewayConfigurationTransportSession"))));
    one_of.push_back(one("TransportSession", oa::ref("MulticastGatewayConfigurationTransportSession")));
    one_of.push_back(one("MulticastSession", oa::ref("MulticastTransportSession")));
    return boost::json::object{{"oneOf", std::move(one_of)}};
}

boost::json::value nip_tree_node_schema() {
    boost::json::value endpoints = oa::array(oa::ref("EndpointAddress"));
    boost::json::object sdp{{"type", "object"}, {"additionalProperties", oa::array(oa::ref("EndpointAddress"))}};
    return oa::Object()
        .field("parent", oa::nullable(oa::ref("EndpointAddress")), true)
        .field("endpoint", oa::ref("EndpointAddress"), true)
        .field("waiting_for_mgc", oa::boolean(), true)
        .field("session", oa::ref("NipTreeNodeType"), true)
        .field("transport_sessions_children", endpoints, true)
        .field("multicast_sessions_children", endpoints, true)
        .field("other_children", endpoints, true)
        .field("sdp_children", sdp, true)
        .build();
}

namespace {

boost::asio::awaitable<Response> get_nip_tree(core::State state, Request req) {
    auto id = http::query_u32(req.query, "ctx");
    if (!id.value) co_return http::query_deserialize_error(id.error);
    std::optional<core::Context> ctx = state.ctx(*id.value);
    if (!ctx) co_return http::context_not_found();
    common::Result<NipTreeVec> tree = co_await ctx->mgc.get_nip_tree();
    if (!tree.ok()) co_return Response::text(500, tree.error().message);
    co_return Response::json(to_json(*tree));
}

}  // namespace

http::Scope service(const core::State& state) {
    http::Scope s("/mgc");
    auto r = http::get("/get_nip_tree", "get_nip_tree", [state](Request req) -> boost::asio::awaitable<Response> {
        return get_nip_tree(state, std::move(req));
    });
    http::Operation op;
    op.operation_id = "get_nip_tree";
    op.parameters.push_back(
        boost::json::object{{"name", "ctx"}, {"in", "query"}, {"required", true}, {"schema", oa::u32()}});
    op.responses.push_back({"200", "Get NIP Tree", "application/json", oa::ref("NipTreeVec")});
    op.responses.push_back(oa::context_not_found());
    op.responses.push_back(oa::text_answer("500", "The MGC manager cannot take or answer the query"));
    op.schemas.emplace_back("NipTreeVec", oa::array(oa::ref("NipTreeNode")));
    op.schemas.emplace_back("NipTreeNode", nip_tree_node_schema());
    op.schemas.emplace_back("NipTreeNodeType", nip_tree_node_type_schema());
    op.schemas.emplace_back("EndpointAddress", oa::endpoint_address());
    // The transport sessions a node carries, and the records they reach.
    for (const auto& [name, text] : signalling::dvbnip::mgc_schemas()) {
        boost::system::error_code ec;
        boost::json::value v = boost::json::parse(text, ec);
        if (!ec) op.schemas.emplace_back(name, std::move(v));
    }
    r.doc = std::move(op);
    s.route(std::move(r));
    return s;
}

}  // namespace skerrow::mgc::api
