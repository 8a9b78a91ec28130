#include "src/mgc/api.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "src/http/body.hpp"
#include "src/http/openapi.hpp"

namespace skerrow::mgc::api {

namespace oa = skerrow::http::openapi;
using http::Request;
using http::Response;

boost::json::value nip_tree_node_schema() {
    boost::json::value endpoints = oa::array(oa::ref("EndpointAddress"));
    boost::json::object sdp{{"type", "object"}, {"additionalProperties", oa::array(oa::ref("EndpointAddress"))}};
    boost::json::object session{
        {"description",
         "\"UnattachedSession\", \"SDP\" or \"Naci\"; or an object {\"AnnouncementChannel\": transport session or "
         "null}, {\"TransportSession\": transport session} or {\"MulticastSession\": multicast transport session}"}};
    return oa::Object()
        .field("parent", oa::nullable(oa::ref("EndpointAddress")), true)
        .field("endpoint", oa::ref("EndpointAddress"), true)
        .field("waiting_for_mgc", oa::boolean(), true)
        .field("session", session, true)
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
    op.schemas.emplace_back("NipTreeVec", oa::array(oa::ref("NipTreeNode")));
    op.schemas.emplace_back("NipTreeNode", nip_tree_node_schema());
    op.schemas.emplace_back("EndpointAddress", oa::endpoint_address());
    r.doc = std::move(op);
    s.route(std::move(r));
    return s;
}

}  // namespace skerrow::mgc::api
