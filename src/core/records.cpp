/*
 * Reads the JSON bodies of requests into plain records and builds the schemas that describe
 * requests and answers. Each reader pairs a table of field names with a callback that stores the
 * value found, then to_read turns the outcome into a Read. The schemas are built separately from
 * the readers, so a field added, renamed or made optional has to be changed in both. Readers check
 * form and integer width, while the ranges shown in the schemas are enforced elsewhere, by
 * make_params and check_ts_bitrate.
 */
#include "src/core/records.hpp"

#include <fmt/format.h>

#include <boost/json/object.hpp>

#include "common/src/json_reader.hpp"
#include "src/core/contextinfo.hpp"
#include "src/http/openapi.hpp"

namespace skerrow::core {

namespace json = boost::json;
namespace oa = skerrow::http::openapi;

namespace {

namespace cj = common::json;

// Leaves exactly one side filled: value on success, or error with value empty. Callers should test
// value.
template <class T>
Read<T> to_read(common::Result<T> r) {
    Read<T> out;
    if (r.ok()) {
        out.value = std::move(r).value();
    } else {
        out.error = r.error().message;
    }
    return out;
}

}  // namespace

Read<ContextID> read_context_id(std::string_view text) {
    // Static, so the lambda that captures nothing can still use the table.
    static constexpr cj::Field fields[] = {{"ctx"}};
    return to_read(cj::read<ContextID>(text, [](const cj::Reader& r, const cj::Value& v) {
        ContextID id = 0;
        r.read_record(v, "ContextID", fields, [&](std::size_t, const cj::Value& f) { id = r.as_int<std::uint32_t>(f); });
        return id;
    }));
}

Read<InputCreateContext> read_input_create_context(std::string_view text) {
    // The position in this table is the index the switch below receives, so entries and cases must
    // be moved together. The false marks a key that may be absent.
    static constexpr cj::Field fields[] = {
        {"name"},
        {"pcap_file", false},
        {"ts_file", false},
        {"ts_bitrate", false},
        {"qstream_uri", false},
        {"device_name", false},
        {"enable_loop"},
        {"average_time_window_ms"},
        {"sample_rate"},
        {"max_storage_duration_s"},
    };
    // Does not check how many inputs are named: a body with both pcap_file and ts_file, or with
    // none of them, is read without error, and the choice is left to the caller.
    return to_read(cj::read<InputCreateContext>(text, [](const cj::Reader& r, const cj::Value& v) {
        InputCreateContext in;
        const auto str = [&](const cj::Value& f) { return r.as_string(f); };
        r.read_record(v, "InputCreateContext", fields, [&](std::size_t i, const cj::Value& f) {
            switch (i) {
                case 0: in.name = r.as_string(f); break;
                case 1: in.pcap_file = r.optional(f, str); break;
                case 2: in.ts_file = r.optional(f, str); break;
                // Read at 64 bits, unlike the other numbers, to match the record's field. A 0
                // passes here, though it lies below kTsBitrateBound.
                case 3: in.ts_bitrate = r.optional(f, [&](const cj::Value& x) { return r.as_int<std::uint64_t>(x); }); break;
                case 4: in.qstream_uri = r.optional(f, str); break;
                case 5: in.device_name = r.optional(f, str); break;
                case 6: in.enable_loop = r.as_bool(f); break;
                case 7: in.average_time_window_ms = r.as_int<std::uint32_t>(f); break;
                case 8: in.sample_rate = r.as_int<std::uint32_t>(f); break;
                case 9: in.max_storage_duration_s = r.as_int<std::uint32_t>(f); break;
                default: break;
            }
        });
        return in;
    }));
}

json::value context_id_schema() { return oa::Object().field("ctx", oa::u32(), true).build(); }

namespace {
// An integer schema with the range of its bound.
json::value bounded(json::value schema, const ParamBound& b) {
    // The schema is a copy owned by this function, and it must be a JSON object, since as_object
    // throws for any other kind.
    schema.as_object()["minimum"] = b.min;
    schema.as_object()["maximum"] = b.max;
    return schema;
}
}  // namespace

// The ranges come from the same ParamBound constants that the checks use, so changing a bound
// changes both. For ts_bitrate the range goes inside nullable, on the integer itself.
json::value input_create_context_schema() {
    return oa::Object()
        .field("name", oa::string(), true)
        .field("pcap_file", oa::nullable(oa::string()), false)
        .field("ts_file", oa::nullable(oa::string()), false)
        .field("ts_bitrate", oa::nullable(bounded(oa::u64(), kTsBitrateBound)), false)
        .field("qstream_uri", oa::nullable(oa::string()), false)
        .field("device_name", oa::nullable(oa::string()), false)
        .field("enable_loop", oa::boolean(), true)
        .field("average_time_window_ms", bounded(oa::u32(), kAverageWindowBound), true)
        .field("sample_rate", bounded(oa::u32(), kSampleRateBound), true)
        .field("max_storage_duration_s", bounded(oa::u32(), kStorageBound), true)
        .build();
}

json::value version_schema() { return oa::Object().field("version", oa::string(), true).build(); }

// Has to match the keys and types of write_json. The interval is sample_rate_ms here but
// sample_rate in the creation request, and the times are 64-bit here but 32-bit there.
json::value context_info_schema() {
    return oa::Object()
        .field("id", oa::u32(), true)
        .field("name", oa::string(), true)
        .field("device_name", oa::nullable(oa::string()), false)
        .field("file", oa::nullable(oa::string()), false)
        .field("ts_bitrate", oa::nullable(oa::u64()), false)
        .field("enable_loop", oa::boolean(), true)
        .field("average_time_window_ms", oa::u64(), true)
        .field("sample_rate_ms", oa::u64(), true)
        .field("max_storage_duration_s", oa::u64(), true)
        .build();
}

}  // namespace skerrow::core
