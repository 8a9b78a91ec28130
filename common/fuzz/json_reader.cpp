// Fuzz target: the strict JSON reader and, on what it accepts, the typed readers' error paths
// and a write-back through the JSON writer that must parse again to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/src/json_reader.hpp"
#include "common/src/json_writer.hpp"

namespace {

namespace json = common::json;

void write_back(common::JsonWriter& w, const json::Value& v) {
    switch (v.kind) {
        case json::Kind::Null: w.null(); break;
        case json::Kind::Bool: w.value(v.boolean); break;
        case json::Kind::Number: w.raw(v.text); break;
        case json::Kind::String: w.value(v.text); break;
        case json::Kind::Array:
            w.begin_array();
            for (const auto& m : v.children) write_back(w, m.value);
            w.end_array();
            break;
        case json::Kind::Object:
            w.begin_object();
            for (const auto& m : v.children) {
                w.key(m.key);
                write_back(w, m.value);
            }
            w.end_object();
            break;
    }
}

bool same(const json::Value& a, const json::Value& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.children.size() != b.children.size()) return false;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (a.children[i].key != b.children[i].key || !same(a.children[i].value, b.children[i].value)) return false;
    }
    return true;
}

void poke(const json::Reader& r, const json::Value& v) {
    auto try_read = [&](auto&& f) {
        try {
            f();
        } catch (const json::ReadFailure&) {
        }
    };
    try_read([&] { (void)r.as_int<std::uint8_t>(v); });
    try_read([&] { (void)r.as_int<std::int64_t>(v); });
    try_read([&] { (void)r.as_int<unsigned __int128>(v); });
    try_read([&] { (void)r.as_int<__int128>(v); });
    try_read([&] { (void)r.as_f32(v); });
    try_read([&] { (void)r.as_f64(v); });
    try_read([&] { (void)r.as_variant(v, {"A", "B", "C"}); });
    try_read([&] { (void)r.unexpected(v); });
    static constexpr json::Field fields[] = {{"a"}, {"b", false}, {"c", true, "d"}};
    try_read([&] { r.read_record(v, "Fuzz", fields, [&](std::size_t, const json::Value& f) { (void)r.as_string(f); }); });
    for (const auto& m : v.children) poke(r, m.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = json::parse(text);
    if (!doc.ok()) return 0;
    json::Reader r(*doc);
    poke(r, doc->root());

    for (bool pretty : {false, true}) {
        common::JsonWriter w(pretty);
        write_back(w, doc->root());
        auto again = json::parse(w.str());
        if (!again.ok() || !same(doc->root(), again->root())) std::abort();
    }
    return 0;
}
