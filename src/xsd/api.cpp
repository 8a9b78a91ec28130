/*
 * Serves XML schema validation over HTTP, with one fixed table driving the POST routes, their API
 * description and the list of installed schemas. A request's body is read into a record, validated
 * on a private thread pool, and the result is written as JSON once the coroutine is back on its
 * own executor. Jobs are counted from before they are queued until the pool has dropped the
 * requester's handler and executor, which is what wait_validations_idle waits for at shutdown.
 */
#include "src/xsd/api.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/object.hpp>

#include "common/src/json_reader.hpp"
#include "common/src/json_writer.hpp"
#include "src/http/body.hpp"
#include "src/http/openapi.hpp"

namespace skerrow::xsd {

namespace asio = boost::asio;
namespace cj = common::json;
namespace oa = skerrow::http::openapi;
using http::Request;
using http::Response;

// The name serves as path segment and operation id, so it must be unique. The schema needs a '/'
// after its set directory, since schema_sets_json cuts the set name there. The views point at
// string literals and stay valid for the whole run.
const std::vector<SchemaRoute>& schema_routes() {
    static const std::vector<SchemaRoute> routes = {
        {"validate_nip0175r4", "TM-NIP0175r4/dvbnip.xsd", "DVB-NIP Validation nip0175r4"},
        {"validate_nip0175r6", "TM-NIP0175r6/DVB-NIP_v4.0.xsd", "DVB-NIP Validation nip0175r6"},
        {"validate_nip0175r7", "TM-NIP0175r7/DVB-NIP_v4.1.xsd", "DVB-NIP Validation nip0175r7"},
        {"validate_mabr_a176r7", "mabr_A176r7/multicast-session-configuration_phase-3_2025-02-05.xsd",
         "Validation of mABR xml with schema A176r7"},
        {"validate_mabr_2024_05_28", "mabr_2024_05_28/multicast-session-configuration_phase-2_2024-05-28.xsd",
         "Validation of mABR xml with schema 2024/05/28"},
        {"validate_mabr_2023_12_15", "mabr_2023_12_15/multicast-session-configuration_phase-2b_2023-12-15.xsd",
         "Validation of mABR xml with schema 2023/12/15"},
        {"validate_mabr_2021", "mabr_2021/multicast-session-configuration_phase-2b.xsd",
         "Validation of mABR xml with scema 2021"},
        {"validate_slep_dvbi_a177r6", "DVBI-A177r6/dvbi_service_list_discovery_v1.6.xsd",
         "DVB-I Service List Entry Point A177r6"},
        {"validate_sl_dvbi_a177r6", "DVBI-A177r6/dvbi_v6.0.xsd", "DVB-I Service List A177r6"},
        {"validate_tvamain_dvbi_a177r6", "DVBI-A177r6/tva_metadata_3-1.xsd",
         "DVB-I TV-Anytime Metadata (tva_metadata_3-1) A177r6"},
        {"validate_slep_dvbi_a177r5", "DVBI-A177r5/dvbi_service_list_discovery_v1.5.xsd",
         "DVB-I Service List Entry Point A177r5"},
        {"validate_sl_dvbi_a177r5", "DVBI-A177r5/dvbi_v5.0.xsd", "DVB-I Service List A177r5"},
        {"validate_xmlait_dvbi_a177r6", "DVBI-A177r6/dvbi_xmlait_extension_v1.0.xsd", "DVB-I XML AIT A177r6"},
        {"validate_tvamain_dvbi_a177r5", "DVBI-A177r5/tva_metadata_3-1.xsd",
         "DVB-I TV-Anytime Metadata (tva_metadata_3-1) A177r5"},
        {"validate_slep_dvbi_a177r7", "DVBI-A177r7/dvbi_service_list_discovery_v1.7.xsd",
         "DVB-I Service List Entry Point A177r7"},
        {"validate_sl_dvbi_a177r7", "DVBI-A177r7/dvbi_v7.0.xsd", "DVB-I Service List A177r7"},
        {"validate_flute_fdt_3gpp_r17", "FDT-r17/FLUTE-FDT-3GPP-Main.xsd", "FLUTE/FDT schema validation 3gpp release 17"},
        {"validate_dashmpd2011", "DASH-MPD/DASH-MPD.xsd", "MPEG-DASH/MPD Validation"},
    };
    return routes;
}

std::string schema_sets_json(const std::string& xsd_dir) {
    common::JsonWriter w;
    w.begin_array();
    for (const SchemaRoute& r : schema_routes()) {
        const std::string_view schema = r.schema;
        std::error_code ec;
        // The error_code overload makes a missing or unreadable directory count as not installed
        // instead of throwing.
        const bool installed = std::filesystem::is_regular_file(std::filesystem::path(xsd_dir) / schema, ec);
        w.begin_object();
        w.field("name", r.name);
        w.field("description", r.description);
        // "DVBI-A177r6/dvbi_v6.0.xsd" gives the set "DVBI-A177r6", so several routes can share one
        // set.
        w.field("set", schema.substr(0, schema.find('/')));
        w.field("schema", schema);
        w.field("installed", installed);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

common::Result<XMLDocumentInput> read_xml_document_input(std::string_view body) {
    static constexpr cj::Field fields[] = {{"xml"}};
    return cj::read<XMLDocumentInput>(body, [](const cj::Reader& r, const cj::Value& v) {
        XMLDocumentInput in;
        // The field index is ignored because there is just one field; a second entry in the list
        // above would have to be told apart by it.
        r.read_record(v, "XMLDocumentInput", fields, [&](std::size_t, const cj::Value& f) { in.xml = r.as_string(f); });
        return in;
    });
}

std::string to_json(const ValidationOutput& out) {
    common::JsonWriter w;
    w.begin_object();
    w.field("success", out.success);
    w.key("errors");
    // The key is written either way. An absent list becomes null, while a list that is present but
    // empty would become [].
    if (!out.errors) {
        w.null();
    } else {
        w.begin_array();
        for (const XMLError& e : *out.errors) {
            w.begin_object();
            w.field("message", e.message);
            w.field("line", e.line);
            w.field("column", e.column);
            w.field("level", e.level);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
    return w.take();
}

// Blocks the calling thread while the schema is compiled, which happens anew on each call, and the
// document is checked. A schema that cannot be loaded also comes back as success false with its
// errors, so the caller cannot tell it from an invalid document by the flag alone.
ValidationOutput validate(const XMLDocumentInput& input, const std::string& schema_path) {
    XsdOutcome outcome = validate_xml_xsd(input.xml, schema_path);
    ValidationOutput out;
    // Asked before the errors are moved out, so that it judges the untouched outcome.
    out.success = outcome.valid();
    out.errors = std::move(outcome.errors);
    return out;
}

namespace {

boost::json::value i32() { return boost::json::object{{"type", "integer"}, {"format", "int32"}}; }

}  // namespace

boost::json::value xml_document_input_schema() { return oa::Object().field("xml", oa::string(), true).build(); }

// Must be kept in step with to_json by hand. The reference to XMLError resolves because
// operation() registers that schema alongside this one.
boost::json::value validation_output_schema() {
    return oa::Object()
        .field("success", oa::boolean(), true)
        .field("errors", oa::nullable(oa::array(oa::ref("XMLError"))), false)
        .build();
}

// Mirrors the fields that schema_sets_json writes; a change there needs one here.
boost::json::value schema_set_schema() {
    return oa::Object()
        .field("name", oa::string(), true)
        .field("description", oa::string(), true)
        .field("set", oa::string(), true)
        .field("schema", oa::string(), true)
        .field("installed", oa::boolean(), true)
        .build();
}

// Line, column and level can be null: the validator leaves them unset when libxml2 gives no line,
// no column is found or the level is not a known one.
boost::json::value xml_error_schema() {
    return oa::Object()
        .field("message", oa::string(), true)
        .field("line", oa::nullable(i32()), false)
        .field("column", oa::nullable(i32()), false)
        .field("level", oa::nullable(oa::string()), false)
        .build();
}

namespace {

// Schema compilation takes tens to hundreds of milliseconds: it runs here, so the server's
// threads keep serving other requests meanwhile. A few threads bound the memory that
// concurrent compilations take; further requests wait their turn.
asio::thread_pool& validation_pool() {
    // hardware_concurrency may answer 0 when the number is unknown, which the clamp turns into 1
    // thread; 2 cores give 2 threads, 16 give 4.
    static asio::thread_pool pool(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    return pool;
}

// Validations under way on the pool, counted until the pool has let go of everything of the
// requester's.
struct InFlight {
    // Guards count; idle is notified after each decrement.
    std::mutex mu;
    std::condition_variable idle;
    std::size_t count = 0;
};
InFlight& in_flight() {
    // First used before the pool is first created, as async_validate makes its guard before it
    // asks for the pool. It is therefore destroyed after the pool, whose last jobs can still count
    // themselves out.
    static InFlight f;
    return f;
}
// Ties one count to one object's lifetime, so a job that is destroyed without having run is
// counted out too. Copying is barred because a copy would be counted out without having been
// counted in.
class InFlightGuard {
public:
    InFlightGuard() {
        std::lock_guard lk(in_flight().mu);
        ++in_flight().count;
    }
    InFlightGuard(const InFlightGuard&) = delete;
    InFlightGuard& operator=(const InFlightGuard&) = delete;
    ~InFlightGuard() {
        {
            std::lock_guard lk(in_flight().mu);
            --in_flight().count;
        }
        in_flight().idle.notify_all();
    }
};

// Validates on the pool and resumes the requester on its own executor.
template <class Token>
auto async_validate(XMLDocumentInput input, std::string schema_path, Token&& token) {
    return asio::async_initiate<Token, void(ValidationOutput)>(
        [](auto handler, XMLDocumentInput in, std::string path) {
            // Counted before the job is queued, so a waiter cannot see zero while it sits in the
            // queue. The guard can be neither copied nor moved, hence the shared_ptr to carry it
            // into the lambda.
            auto guard = std::make_shared<InFlightGuard>();
            asio::post(validation_pool(), [guard = std::move(guard), handler = std::move(handler), in = std::move(in),
                                           path = std::move(path)]() mutable {
                ValidationOutput out = validate(in, path);
                {
                    // The inner block ends the life of this executor copy before the guard is
                    // released. Without it the count could reach zero while the pool still held
                    // the executor, and the io_context might go too early.
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, [h = std::move(handler), out = std::move(out)]() mutable { std::move(h)(std::move(out)); });
                }
                // Counted out only now: the requester's executor copy above is gone.
                guard.reset();
            });
        },
        token, std::move(input), std::move(schema_path));
}

}  // namespace

// The predicate is checked before waiting and after each wakeup, so an idle pool answers true at
// once and a zero timeout is a plain query. The answer holds for that moment only: a new request
// can start another validation right after.
bool wait_validations_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lk(in_flight().mu);
    return in_flight().idle.wait_for(lk, timeout, [] { return in_flight().count == 0; });
}

namespace {

// The parameters are taken by value so that the coroutine frame owns them across the suspension
// below.
asio::awaitable<Response> handle(Request req, std::string schema_path) {
    auto in = read_xml_document_input(req.body);
    // A body that cannot be read is answered here and takes up no pool thread.
    if (!in) co_return http::json_deserialize_error(in.error().message);
    // The server's thread is free for other requests from here until the result arrives.
    const ValidationOutput out = co_await async_validate(std::move(*in), std::move(schema_path), asio::use_awaitable);
    co_return Response::json(to_json(out));
}

http::Operation operation(const SchemaRoute& r) {
    http::Operation op;
    op.operation_id = std::string(r.name);
    http::ApiRequestBody body;
    body.schema = oa::ref("XMLDocumentInput");
    op.request_body = std::move(body);
    http::ApiResponse ok;
    ok.description = std::string(r.description);
    ok.content_type = "application/json";
    ok.schema = oa::ref("ValidationOutput");
    op.responses.push_back(std::move(ok));
    op.schemas.emplace_back("XMLDocumentInput", xml_document_input_schema());
    op.schemas.emplace_back("ValidationOutput", validation_output_schema());
    // Not referred to by the operation itself, but by ValidationOutput, whose reference would
    // otherwise lead nowhere.
    op.schemas.emplace_back("XMLError", xml_error_schema());
    return op;
}

}  // namespace

http::Scope service(const ServiceOptions& options) {
    http::Scope s("/xsd");
    for (const SchemaRoute& r : schema_routes()) {
        // The defaults give "./xsd/DASH-MPD/DASH-MPD.xsd" for the last route. The file is not
        // looked for here, so a missing one shows only when its route is called.
        std::string schema_path = options.xsd_dir + "/" + std::string(r.schema);
        // Each request gets its own copy of the captured path, because handle() moves its
        // parameter away.
        auto route = http::post_json("/" + std::string(r.name), std::string(r.name),
                                     [schema_path](Request req) { return handle(std::move(req), schema_path); });
        route.doc = operation(r);
        s.route(std::move(route));
    }
    {
        // Looked at on every request: a set put in place shows at once.
        auto route = http::get("/schema_sets", "schema_sets", [dir = options.xsd_dir](Request) -> asio::awaitable<Response> {
            co_return Response::json(schema_sets_json(dir));
        });
        http::Operation op;
        op.operation_id = "schema_sets";
        op.responses.push_back({"200", "Schema sets of the validation routes, and whether each is installed here",
                                "application/json", oa::array(oa::ref("SchemaSet"))});
        op.schemas.emplace_back("SchemaSet", schema_set_schema());
        route.doc = std::move(op);
        s.route(std::move(route));
    }
    return s;
}

}  // namespace skerrow::xsd
