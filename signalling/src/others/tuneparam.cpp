/*
 * Turns tuning requests, tuner lists and tuner states into JSON text and back. A `from_json` hands
 * its text to `read_json_doc`, which parses it, lets a callback fill the result from the value
 * tree, and brings a returned error and a thrown `ReadError` to the same error value. The callback
 * uses the record's field table, or `tune_param_choice` for a tuning request; the time and state
 * codecs are reached through those tables. A `to_json` builds the text first and releases it
 * through `checked`. Nothing is kept between calls.
 */
#include "signalling/src/others/tuneparam.hpp"

#include "common/src/error.hpp"
#include "common/src/json_reader.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/utf8.hpp"

// The same seven records stand under `RECORD_EXTERN` in the header; keep the two lists in step.
// `TuneParam` is in neither, having no field table of its own.
RECORD_INSTANTIATE(signalling::others::TunerID);
RECORD_INSTANTIATE(signalling::others::TuneParamNIPStream);
RECORD_INSTANTIATE(signalling::others::DirectTuneParam);
RECORD_INSTANTIATE(signalling::others::TunerConfig);
RECORD_INSTANTIATE(signalling::others::TunerStateParam);
RECORD_INSTANTIATE(signalling::others::TunersConfig);
RECORD_INSTANTIATE(signalling::others::TunerStatus);

namespace signalling::others {

namespace {

using common::record::fail;

// Names go to variant alternatives by position: "NIPStream" to `TuneParamNIPStream`, "DirectTune"
// to `DirectTuneParam`. Reordering one side alone would pair a name with the wrong type.
constexpr auto tune_param_choice = common::record::choice<std::variant<TuneParamNIPStream, DirectTuneParam>>(
    common::record::alt("NIPStream"), common::record::alt("DirectTune"));

// The first failure, logged once at error level and returned as kind Other.
common::IoError failed(const common::IoError& e) { return common::Error::make(e.message).io; }

// `fn` gets the reader and the parsed value and returns a finished `T`; it reports a bad value by
// throwing.
template <class T, class F>
common::Result<T> read_json_doc(std::string_view text, F&& fn) {
    try {
        auto r = common::json::read<T>(text, fn);
        if (!r.ok()) return failed(r.error());
        return r;
    } catch (const common::record::ReadError& e) {  // a value reader's own failure
        // Other exception types, such as `std::bad_alloc`, pass through to the caller.
        return failed(common::IoError::other(e.message));
    }
}

template <class R>
common::Result<R> read_record_json(std::string_view text) {
    return read_json_doc<R>(text, [](const common::json::Reader& rd, const common::json::Value& v) {
        R out{};
        common::record::NestedCodec<R>{}.read_json(rd, v, out);
        return out;
    });
}

// The JSON writer would put U+FFFD in place of bytes that are not UTF-8: such a record cannot be
// written as it is.
common::Result<std::string> checked(bool valid, std::string json) {
    if (!valid) return common::IoError::other("server_id is not valid UTF-8 and cannot be written as JSON");
    return json;
}

}  // namespace

// `fail` has to leave by throwing, since `out` is set from `*t` right after the test.
void UtcTimeCodec::read(common::record::ReadCtx& c, const common::record::Value& v, common::UtcTime& out) const {
    auto t = common::parse_rfc3339(c.text_of(v, "an RFC 3339 date-time"));
    if (!t) fail("invalid RFC 3339 date-time");
    out = *t;
}

// Two different errors: 12 is refused for its type, "yesterday" for its content.
void UtcTimeCodec::read_json(const common::json::Reader& r, const common::json::Value& v, common::UtcTime& out) const {
    if (!v.is_string()) r.fail_invalid_type(v, "an RFC 3339 date-time");
    auto t = common::parse_rfc3339(v.text);
    if (!t) r.fail_at_value_end(v, "input is not an RFC 3339 date-time (YYYY-MM-DDThh:mm:ss[.f] with Z or ±hh:mm)");
    out = *t;
}

void UtcTimeCodec::schema(common::JsonWriter& j) const {
    j.begin_object();
    j.field("type", "string");
    j.field("format", "date-time");
    j.end_object();
}

// The position in `tuner_state_names` is the enum value: "Unlocked" is found at 2 and becomes
// `TunerState::Unlocked`. Names and enumerators must keep the same order. The match is exact, so
// "locked" is refused.
void TunerStateCodec::read(common::record::ReadCtx& c, const common::record::Value& v, TunerState& out) const {
    auto t = c.text_of(v, "a tuner state");
    for (std::size_t i = 0; i < tuner_state_names.size(); ++i)
        if (tuner_state_names[i] == t) {
            out = static_cast<TunerState>(i);
            return;
        }
    fail(common::errtext::unknown_variant(t, tuner_state_names));
}

void TunerStateCodec::read_json(const common::json::Reader& r, const common::json::Value& v, TunerState& out) const {
    // A unit variant may also come as an object with its name as the only key and null.
    if (v.is_object() && v.children.size() == 1 && v.children.front().value.is_null()) {
        // For {"Locked": null} the key matches at i = 1, giving `TunerState::Locked`.
        const auto& key = v.children.front().key;
        for (std::size_t i = 0; i < tuner_state_names.size(); ++i)
            if (tuner_state_names[i] == key) {
                out = static_cast<TunerState>(i);
                return;
            }
        r.fail_at_value_end(v, common::errtext::unknown_variant(key, tuner_state_names));
    }
    // Objects of another shape also end here, for instance {"Locked": 1} or one with two keys.
    if (!v.is_string()) r.fail_invalid_type(v, "enum TunerState");
    out = static_cast<TunerState>(r.as_variant(v, tuner_state_names));
}

// Lists the string form alone; the object form that `read_json` accepts is not described.
void TunerStateCodec::schema(common::JsonWriter& j) const {
    j.begin_object();
    j.field("type", "string");
    j.key("enum");
    j.begin_array();
    for (auto n : tuner_state_names) j.value(n);
    j.end_array();
    j.end_object();
}

common::Result<TuneParam> TuneParam::from_json(std::string_view text) {
    return read_json_doc<TuneParam>(text, [](const common::json::Reader& rd, const common::json::Value& v) {
        // Holds an all-zero `TuneParamNIPStream` until the choice stores what it read.
        TuneParam out;
        tune_param_choice.read_json(rd, v, out.value);
        return out;
    });
}

common::Result<std::string> TuneParam::to_json() const {
    common::JsonWriter j;
    tune_param_choice.write_json(j, value);
    const auto* direct = std::get_if<DirectTuneParam>(&value);
    // Passes for a NIP stream, for a direct request without a tuner, and for a tuner whose
    // `server_id` is valid. The arguments may be evaluated in either order, as one reads the
    // record and the other empties the writer.
    return checked(!direct || !direct->tuner_id || common::utf8::is_valid(direct->tuner_id->server_id), j.take());
}

common::Result<TunersConfig> TunersConfig::from_json(std::string_view text) { return read_record_json<TunersConfig>(text); }

common::Result<std::string> TunersConfig::to_json() const {
    return checked(common::utf8::is_valid(server_id), common::record::to_json(*this));
}

common::Result<TunerStatus> TunerStatus::from_json(std::string_view text) { return read_record_json<TunerStatus>(text); }

common::Result<std::string> TunerStatus::to_json() const {
    return checked(common::utf8::is_valid(server_id), common::record::to_json(*this));
}

std::optional<TunerStateParam> TunerStatus::get_state(const NIPDeliveryParameters& param) const {
    // List order decides between equal parameters: if tuners 2 and 3 both match, the entry of
    // tuner 2 is returned.
    for (const auto& s : states)
        if (s.param && *s.param == param) return s;
    return std::nullopt;
}

}  // namespace signalling::others
