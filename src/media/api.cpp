/*
 * Serves the "/media" scope: each route parses a JSON body into a record, looks up the context it
 * names, awaits that context's CMAF manager and turns the result into a JSON response. The
 * handlers share one order of checks: body first, then context, then manager, each failure ending
 * the coroutine with its own error response. The same file describes the routes for the OpenAPI
 * document, so the readers' field tables, the schemas and the write_json methods of the described
 * types have to be changed together. service() ties a path, a handler and its documentation into a
 * route.
 */
#include "src/media/api.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "common/src/json_reader.hpp"
#include "common/src/log.hpp"
#include "src/carousels/api.hpp"
#include "src/core/records.hpp"
#include "src/http/body.hpp"
#include "src/http/openapi.hpp"
#include "src/media/cmafmanager.hpp"

namespace skerrow::media::api {

namespace oa = skerrow::http::openapi;
namespace cj = common::json;
using http::Request;
using http::Response;

namespace {

// Text of the error for a start_time or end_time that does not parse; the reader adds the position
// to it.
constexpr std::string_view kBadDate = "input contains invalid characters";

// Reads a JSON string as an RFC 3339 time. Used for both ends of the range, so a malformed end is
// reported in the same way as a malformed start.
SystemTime read_time(const cj::Reader& r, const cj::Value& v) {
    const std::string& text = r.as_string(v);
    auto t = parse_rfc3339_time(text);
    // Must not return: the next line dereferences t, which is empty here. The failure leaves
    // through the reader and becomes the error Result of cj::read.
    if (!t) r.fail_at_value_end(v, kBadDate);
    return *t;
}

}  // namespace

// The table gives the keys and their order, and read_record hands the callback the index of the
// matching entry. Index 0 is therefore ctx and 1 is content_location; reordering the table without
// the branches would read values into the wrong members.
common::Result<CMAFDescriptionContentLocation> read_content_location(std::string_view json) {
    // Static, so that the lambda below can use the table without capturing it.
    static constexpr cj::Field fields[] = {{"ctx"}, {"content_location"}};
    return cj::read<CMAFDescriptionContentLocation>(json, [](const cj::Reader& r, const cj::Value& v) {
        CMAFDescriptionContentLocation in;
        r.read_record(v, "CMAFDescriptionContentLocation", fields, [&](std::size_t i, const cj::Value& f) {
            if (i == 0) {
                // Read as an unsigned 32-bit number, matching the u32 schema of this key.
                in.ctx = r.as_int<std::uint32_t>(f);
            } else {
                in.content_location = r.as_string(f);
            }
        });
        return in;
    });
}

common::Result<CMAFDescriptionContentLocationRange> read_content_location_range(std::string_view json) {
    // The false on end_time marks the one key that may be left out; the other three are required.
    // The positions 0 to 3 are the indexes tested in the callback.
    static constexpr cj::Field fields[] = {{"ctx"}, {"content_location"}, {"start_time"}, {"end_time", false}};
    return cj::read<CMAFDescriptionContentLocationRange>(json, [](const cj::Reader& r, const cj::Value& v) {
        CMAFDescriptionContentLocationRange in;
        r.read_record(v, "CMAFDescriptionContentLocationRange", fields, [&](std::size_t i, const cj::Value& f) {
            if (i == 0) {
                in.ctx = r.as_int<std::uint32_t>(f);
            } else if (i == 1) {
                in.content_location = r.as_string(f);
            } else if (i == 2) {
                in.start_time = read_time(r, f);
            } else {
                // The inner lambda runs read_time only for a value that is present, so end_time
                // can stay nullopt, an open end that is passed on to the manager as it is.
                in.end_time = r.optional(f, [&](const cj::Value& x) { return read_time(r, x); });
            }
        });
        return in;
    });
}

namespace {

// Used both in the 503 answers and in their documentation below, so that the two name the same
// component.
constexpr std::string_view kManager = "CMAF manager";
Response unavailable(const common::IoError& e) { return http::unavailable(kManager, e.message); }

// State and Request are taken by value because a coroutine keeps its parameters in its own frame:
// they stay valid across the co_await even if the caller's objects are gone. References would not
// give that guarantee.
boost::asio::awaitable<Response> get_cmaf_description(core::State state, Request req) {
    auto in = read_content_location(req.body);
    // A body that cannot be read is answered before any context lookup, so a request with both a
    // bad body and an unknown context reports the body.
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    // The context is held in a local of the coroutine, so it lives until the awaited query has
    // completed.
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    common::Result<std::optional<CMAFDescription>> r =
        co_await ctx->cmaf.get_latest_cmaf_description(std::move(in->content_location));
    // Two levels have to be told apart: a failed Result means the manager gave no answer, while a
    // successful Result holding an empty optional means there is no description, which is answered
    // with a JSON null below.
    if (!r.ok()) co_return unavailable(r.error());
    co_return Response::json(*r ? (*r)->to_json() : std::string("null"));
}

// Takes the same steps as get_cmaf_description, but an empty result is an empty list and needs no
// null case.
boost::asio::awaitable<Response> get_cmaf_description_range(core::State state, Request req) {
    auto in = read_content_location_range(req.body);
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    // Moving content_location out while reading the two times in the same call is fine in any
    // evaluation order, as they are separate members; in->content_location must not be used
    // afterwards.
    common::Result<std::vector<CMAFDescription>> r =
        co_await ctx->cmaf.get_cmaf_description(std::move(in->content_location), in->start_time, in->end_time);
    if (!r.ok()) co_return unavailable(r.error());
    co_return Response::json(common::json_array_of(*r));
}

boost::asio::awaitable<Response> get_manifests(core::State state, Request req) {
    // Unlike the two readers above, this returns a plain value and error pair, hence the test of
    // id.value and the direct use of id.error.
    auto id = core::read_context_id(req.body);
    if (!id.value) co_return http::json_deserialize_error(id.error);
    std::optional<core::Context> ctx = state.ctx(*id.value);
    if (!ctx) co_return http::context_not_found();
    common::Result<std::vector<FollowedManifest>> r = co_await ctx->cmaf.get_manifests();
    if (!r.ok()) co_return unavailable(r.error());
    co_return Response::json(common::json_array_of(*r));
}

// Times travel as RFC 3339 strings, in the requests as well as in the answers.
boost::json::value time_schema() { return boost::json::object{{"type", "string"}, {"format", "date-time"}}; }

// Builds the documentation shared by the three routes: answer is the schema of the 200 body, input
// the name of the request schema. That name has to be one that component_schemas() defines,
// otherwise the reference points at nothing.
http::Operation operation(std::string id, boost::json::value answer, std::string input,
                          std::string description = "Get CMAF Segments description") {
    http::Operation op;
    op.operation_id = std::move(id);
    op.responses.push_back({"200", std::move(description), "application/json", std::move(answer)});
    op.responses.push_back(oa::unavailable(kManager));
    op.responses.push_back(oa::context_not_found());
    http::ApiRequestBody b;
    b.schema = oa::ref(input);
    op.request_body = std::move(b);
    // Every operation carries the complete set of schemas, not just those it uses, so references
    // nested inside other schemas can be resolved too.
    op.schemas = component_schemas();
    return op;
}

}  // namespace

// Lists the named schemas that oa::ref points to. The third argument of field() says whether the
// key is required. An answer key that is always written but may hold null is therefore both
// nullable and true, whereas end_time of the range request is nullable and false, because it may
// be missing altogether.
std::vector<std::pair<std::string, boost::json::value>> component_schemas() {
    std::vector<std::pair<std::string, boost::json::value>> s;
    s.emplace_back("CMAFDescriptionContentLocation",
                   oa::Object().field("ctx", oa::u32(), true).field("content_location", oa::string(), true).build());
    s.emplace_back("CMAFDescriptionContentLocationRange", oa::Object()
                                                              .field("ctx", oa::u32(), true)
                                                              .field("content_location", oa::string(), true)
                                                              .field("start_time", time_schema(), true)
                                                              .field("end_time", oa::nullable(time_schema()), false)
                                                              .build());
    s.emplace_back("ContextID", core::context_id_schema());
    s.emplace_back("FollowedManifest", oa::Object()
                                           .field("content_location", oa::string(), true)
                                           .field("endpoint", oa::ref("EndpointAddress"), true)
                                           .field("descriptions", oa::u64(), true)
                                           .field("pending", oa::boolean(), true)
                                           .field("failure", oa::nullable(oa::string()), true)
                                           .field("left_out", oa::array(oa::string()), true)
                                           .field("zapping_failure", oa::nullable(oa::string()), true)
                                           .field("media_playlists", oa::array(oa::string()), true)
                                           .build());
    s.emplace_back("CMAFDescription",
                   oa::Object()
                       .field("manifest", oa::ref("FileDescription"), true)
                       .field("manifest_clock", time_schema(), true)
                       .field("nip_time", time_schema(), true)
                       .field("representations", oa::array(oa::ref("RepresentationDescription")), true)
                       .field("zapping_time", oa::nullable(oa::array(oa::ref("ZappingTime"))), true)
                       .field("timestamp", time_schema(), true)
                       .field("max_segment_duration_ms", oa::u64(), true)
                       .field("timeshift_buffer_ms", oa::u64(), true)
                       .field("content_playback_availability_offset", oa::nullable(oa::u64()), true)
                       .build());
    s.emplace_back("RepresentationDescription",
                   oa::Object()
                       .field("manifest", oa::ref("FileDescription"), true)
                       .field("id", oa::ref("RepresentationID"), true)
                       .field("segments", oa::array(oa::ref("SegmentDescription")), true)
                       .field("init_segment_url", oa::nullable(oa::string()), true)
                       .field("max_segment_duration_ms", oa::u64(), true)
                       .field("timeshift_buffer_ms", oa::u64(), true)
                       .build());
    {
        // One alternative per kind of identifier, each an object whose single key names the kind,
        // as RepresentationID::write_json writes it: {"M3U8": {"uri": "a.m3u8"}}, for example.
        boost::json::array one_of;
        one_of.push_back(oa::Object()
                             .field("MPD",
                                    oa::Object()
                                        .field("period_id", oa::string(), true)
                                        .field("adaptation_set_id", oa::nullable(oa::i64()), true)
                                        .field("representation_id", oa::string(), true)
                                        .build(),
                                    true)
                             .build());
        one_of.push_back(
            oa::Object().field("M3U8", oa::Object().field("uri", oa::string(), true).build(), true).build());
        s.emplace_back("RepresentationID", boost::json::object{{"oneOf", std::move(one_of)}});
    }
    s.emplace_back("SegmentDescription", oa::Object()
                                             .field("url", oa::string(), true)
                                             .field("segment_number", oa::nullable(oa::u64()), true)
                                             .field("availability_time_manifest_clock", time_schema(), true)
                                             .field("availability_time", time_schema(), true)
                                             .field("end_time", oa::nullable(time_schema()), true)
                                             .field("start_time", oa::nullable(time_schema()), true)
                                             .field("cache_control", oa::nullable(oa::ref("CacheControl")), true)
                                             .build());
    s.emplace_back("ZappingTime", oa::Object()
                                      .field("files", oa::array(oa::ref("ZappingTimeFile")), true)
                                      .field("min_start_time", time_schema(), true)
                                      .field("start_time", time_schema(), true)
                                      .field("end_time", time_schema(), true)
                                      .build());
    s.emplace_back("ZappingTimeFile", oa::Object()
                                          .field("content_location", oa::string(), true)
                                          .field("sample", oa::ref("ZappingTimeSample"), true)
                                          .build());
    s.emplace_back("ZappingTimeSample", oa::Object()
                                            .field("start_time", time_schema(), true)
                                            .field("end_time", time_schema(), true)
                                            .field("previous_start_time", time_schema(), true)
                                            .build());
    // FileDescription and what it refers to, as the carousels scope defines them.
    for (auto& [name, schema] : carousels::api::component_schemas()) {
        // Names starting with "Input" are left out. The test comes before the moves, which empty
        // the pair; that is harmless since the list is a temporary kept alive only for this loop.
        // EndpointAddress and CacheControl, referenced above, are not defined there and have to
        // come from here as well.
        if (!name.starts_with("Input")) s.emplace_back(std::move(name), std::move(schema));
    }
    return s;
}

// Each handler lambda captures its own copy of state, since the routes outlive this call and the
// reference parameter may not.
http::Scope service(const core::State& state) {
    http::Scope s("/media");
    {
        auto r = http::post_json("/get_cmaf_description", "get_cmaf_description",
                                 [state](Request req) { return get_cmaf_description(state, std::move(req)); });
        // The documentation is attached before the route is moved into the scope; r is not usable
        // after that.
        r.doc = operation("get_cmaf_description", oa::nullable(oa::ref("CMAFDescription")),
                          "CMAFDescriptionContentLocation");
        s.route(std::move(r));
    }
    {
        auto r = http::post_json("/get_cmaf_description_range", "get_cmaf_description_range",
                                 [state](Request req) { return get_cmaf_description_range(state, std::move(req)); });
        // The answer is an array of the same schema that the previous route returns singly or as
        // null.
        r.doc = operation("get_cmaf_description_range", oa::array(oa::ref("CMAFDescription")),
                          "CMAFDescriptionContentLocationRange");
        s.route(std::move(r));
    }
    {
        // The manifests the context follows, what describing each gave, and why not.
        auto r = http::post_json("/get_manifests", "get_manifests",
                                 [state](Request req) { return get_manifests(state, std::move(req)); });
        // Passes its own description, because the default one speaks of segments.
        r.doc = operation("get_manifests", oa::array(oa::ref("FollowedManifest")), "ContextID",
                          "The presentation manifests followed, with the state of their descriptions");
        s.route(std::move(r));
    }
    return s;
}

}  // namespace skerrow::media::api
