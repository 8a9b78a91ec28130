#include "src/receiver/api.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "src/core/records.hpp"
#include "src/http/body.hpp"
#include "src/http/openapi.hpp"

namespace skerrow::receiver::api {

namespace oa = skerrow::http::openapi;
using http::Request;
using http::Response;

boost::json::value packet_reader_info_schema() {
    const auto described = [](boost::json::value schema, std::string_view text) {
        schema.as_object()["description"] = text;
        return schema;
    };
    const auto date_time = [] { return oa::nullable(boost::json::object{{"type", "string"}, {"format", "date-time"}}); };
    return oa::Object()
        .field("filesize", oa::nullable(oa::u64()), false)
        .field("position", oa::nullable(oa::u64()), false)
        .field("loop_count", oa::nullable(oa::u64()), false)
        .field("last_packet_time", date_time(), false)
        .field("status", oa::ref("PackerReaderStatus"), true)
        .field("error", oa::nullable(oa::string()), false)
        .field("alc_parse_errors", oa::u64(), true)
        .field("first_packet_time", date_time(), false)
        .field("skipped_bytes",
               described(oa::u64(), "Bytes of the input skipped over every pass: stray bytes before the first TS packet "
                                    "or IPv4 datagram and after a slip, and the bytes of the dropped MPE sections "
                                    "that the input held (those counted in bad_sections, with the rest of their "
                                    "datagrams)"),
               true)
        .field("bad_sections",
               described(oa::u64(), "MPE sections dropped broken over every pass: failing their CRC_32, or cut by "
                                    "lost TS packets (a continuity break on the MPE PID, the next section starting "
                                    "before the end, the end of the file). The checksum of a section without "
                                    "section_syntax_indicator is not checked"),
               true)
        .field("problem", oa::nullable(oa::string()), false)
        .field("connected_time", date_time(), false)
        .build();
}

namespace {

// The query's `ctx`, when the query has one.
std::optional<http::QueryU32> query_ctx(std::string_view query) {
    for (const auto& [k, v] : http::parse_query(query)) {
        if (k == "ctx") return http::query_u32(query, "ctx");
    }
    return std::nullopt;
}

}  // namespace

http::Scope service(StatsLookup lookup) {
    http::Scope s("/receiver");
    {
        auto r = http::post_json("/get_stats", "get_stats", [lookup](Request req) -> boost::asio::awaitable<Response> {
            auto id = core::read_context_id(req.body);
            if (!id.value) co_return http::json_deserialize_error(id.error);
            // The body names the context. A query `ctx` sent beside it must name the same one:
            // answering either of two different contexts would mislead the client silently.
            if (auto in_query = query_ctx(req.query)) {
                if (!in_query->value) co_return http::query_deserialize_error(in_query->error);
                if (*in_query->value != *id.value) {
                    co_return Response::text(400, fmt::format("The query's ctx {} differs from the body's ctx {}",
                                                              *in_query->value, *id.value));
                }
            }
            auto stats = lookup(*id.value);
            if (!stats) co_return http::context_not_found();
            co_return Response::json(to_json(*stats));
        });
        http::Operation op;
        op.operation_id = "get_stats";
        op.parameters.push_back(boost::json::object{
            {"name", "ctx"},
            {"in", "query"},
            {"required", false},
            {"description", "Not needed: the body names the context. When sent, it must equal the body's ctx."},
            {"schema", oa::u32()}});
        http::ApiRequestBody body;
        body.schema = oa::ref("ContextID");
        op.request_body = std::move(body);
        op.responses.push_back({"200", "Get PCAP Receiver stats", "application/json", oa::ref("PacketReaderInfo")});
        op.responses.push_back(oa::text_answer(
            "400", "The body cannot be read (\"Content type error\" without a JSON content type, or \"Json deserialize "
                   "error: \" and the reader's reason), the query's ctx does not read (\"Query deserialize error: \" "
                   "and the reason), or it differs from the body's"));
        op.responses.push_back(oa::context_not_found());
        op.schemas.emplace_back("ContextID", core::context_id_schema());
        op.schemas.emplace_back("PacketReaderInfo", packet_reader_info_schema());
        op.schemas.emplace_back("PackerReaderStatus", oa::string_enum({"Running", "Stopped", "Error", "Connecting"}));
        r.doc = std::move(op);
        s.route(std::move(r));
    }
    {
        auto r = http::get("/list_devices", "list_devices", [](Request) -> boost::asio::awaitable<Response> {
            co_return Response::json("[]");
        });
        http::Operation op;
        op.operation_id = "list_devices";
        op.responses.push_back(
            {"200", "List of Network Devices available on the server", "application/json", oa::array(oa::string())});
        r.doc = std::move(op);
        s.route(std::move(r));
    }
    return s;
}

}  // namespace skerrow::receiver::api
