#include "src/http/openapi.hpp"

#include <algorithm>
#include <map>

#include <boost/json/object.hpp>
#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

#include "common/src/json_writer.hpp"

namespace skerrow::http::openapi {

namespace json = boost::json;

json::value ref(std::string_view name) {
    return json::object{{"$ref", "#/components/schemas/" + std::string(name)}};
}
json::value string() { return json::object{{"type", "string"}}; }
json::value boolean() { return json::object{{"type", "boolean"}}; }
json::value u32() { return json::object{{"type", "integer"}, {"format", "int32"}, {"minimum", 0}}; }
json::value u64() { return json::object{{"type", "integer"}, {"format", "int64"}, {"minimum", 0}}; }
json::value i64() { return json::object{{"type", "integer"}, {"format", "int64"}}; }
json::value array(json::value items) {
    json::object o;
    o["type"] = "array";
    o["items"] = std::move(items);
    return o;
}

json::value nullable(json::value schema) {
    if (!schema.is_object()) return schema;
    json::object& o = schema.as_object();
    if (o.contains("$ref")) {
        json::object out;
        out["oneOf"] = json::array{json::object{{"type", "null"}}, std::move(schema)};
        return out;
    }
    if (auto* t = o.if_contains("type"); t && t->is_string()) {
        *t = json::array{t->as_string(), "null"};
    }
    return schema;
}

json::value string_enum(const std::vector<std::string>& values) {
    json::array a;
    for (const auto& v : values) a.emplace_back(v);
    json::object o;
    o["type"] = "string";
    o["enum"] = std::move(a);
    return o;
}

Object& Object::field(std::string name, json::value schema, bool required) {
    if (required) required_.push_back(name);
    fields_.emplace_back(std::move(name), std::move(schema));
    return *this;
}

json::value Object::build() const {
    json::object o;
    o["type"] = "object";
    if (!required_.empty()) {
        json::array r;
        for (const auto& n : required_) r.emplace_back(n);
        o["required"] = std::move(r);
    }
    json::object props;
    for (const auto& [n, s] : fields_) props[n] = s;
    o["properties"] = std::move(props);
    return o;
}

namespace {

bool declares(const Operation& op, std::string_view status) {
    return std::any_of(op.responses.begin(), op.responses.end(), [&](const ApiResponse& r) { return r.status == status; });
}

bool reads_query(const Operation& op) {
    return std::any_of(op.parameters.begin(), op.parameters.end(), [](const json::value& p) {
        const auto* in = p.is_object() ? p.as_object().if_contains("in") : nullptr;
        return in && in->is_string() && in->as_string() == "query";
    });
}

// The operation with the answers of the body and query rules (body.hpp), which the server gives
// before the handler runs or which the handler gives on reading its input.
Operation with_input_errors(const Route& r, Operation op) {
    if (r.body == BodyRule::Json) {
        if (!declares(op, "400")) {
            op.responses.push_back(text_answer(
                "400", "The body cannot be read: \"Content type error\" without a JSON content type, or \"Json "
                       "deserialize error: \" and the reader's reason"));
        }
        if (!declares(op, "413")) {
            op.responses.push_back(text_answer("413", "The JSON body is larger than 2097152 bytes"));
        }
    } else if (reads_query(op) && !declares(op, "400")) {
        op.responses.push_back(text_answer("400", "\"Query deserialize error: \" and the reader's reason"));
    }
    return op;
}

json::value operation_json(const Operation& op) {
    json::object o;
    o["operationId"] = op.operation_id;
    if (!op.parameters.empty()) o["parameters"] = op.parameters;
    if (op.request_body) {
        json::object body;
        body["content"] = json::object{{op.request_body->content_type, json::object{{"schema", op.request_body->schema}}}};
        if (op.request_body->required) body["required"] = true;
        o["requestBody"] = std::move(body);
    }
    json::object responses;
    std::vector<const ApiResponse*> by_status;
    for (const auto& r : op.responses) by_status.push_back(&r);
    std::stable_sort(by_status.begin(), by_status.end(), [](const auto* a, const auto* b) { return a->status < b->status; });
    for (const ApiResponse* rp : by_status) {
        const ApiResponse& r = *rp;
        json::object rj;
        rj["description"] = r.description;
        if (!r.content_type.empty()) {
            rj["content"] = json::object{{r.content_type, json::object{{"schema", r.schema}}}};
        }
        responses[r.status] = std::move(rj);
    }
    o["responses"] = std::move(responses);
    return o;
}

std::string_view method_key(Method m) {
    switch (m) {
        case Method::Get: return "get";
        case Method::Post: return "post";
        case Method::Options: return "options";
        case Method::Head: return "head";
        case Method::Put: return "put";
        case Method::Delete: return "delete";
        case Method::Patch: return "patch";
        case Method::Other: break;
    }
    return "trace";
}

// The order in which a path item lists its operations.
int method_rank(std::string_view k) {
    static constexpr std::string_view order[] = {"get", "put", "post", "delete", "options", "head", "patch", "trace"};
    for (int i = 0; i < 8; ++i) {
        if (order[i] == k) return i;
    }
    return 8;
}

void write(common::JsonWriter& w, const json::value& v) {
    switch (v.kind()) {
        case json::kind::object:
            w.begin_object();
            for (const auto& kv : v.as_object()) {
                w.key(std::string_view(kv.key()));
                write(w, kv.value());
            }
            w.end_object();
            break;
        case json::kind::array:
            w.begin_array();
            for (const auto& e : v.as_array()) write(w, e);
            w.end_array();
            break;
        case json::kind::string: w.value(std::string_view(v.as_string())); break;
        case json::kind::int64: w.value_i64(v.as_int64()); break;
        case json::kind::uint64: w.value_u64(v.as_uint64()); break;
        case json::kind::double_: w.value(v.as_double()); break;
        case json::kind::bool_: w.value(v.as_bool()); break;
        case json::kind::null: w.null(); break;
    }
}

}  // namespace

json::value build_document(const Router& router, const DocumentSpec& spec) {
    std::map<std::string, std::map<std::string, json::value>> paths;  // path -> method -> operation
    std::map<std::string, json::value> schemas;
    for (const auto& [name, s] : spec.schemas) schemas[name] = s;
    router.for_each_api_route([&](const std::string& full, const Route& r) {
        if (!r.doc) return;
        paths[full][std::string(method_key(r.method))] = operation_json(with_input_errors(r, *r.doc));
        for (const auto& [name, s] : r.doc->schemas) schemas.emplace(name, s);
    });

    json::object doc;
    doc["openapi"] = "3.1.0";
    json::object info;
    info["title"] = spec.info.title;
    info["description"] = spec.info.description;
    info["license"] = json::object{{"name", ""}};
    info["version"] = spec.info.version;
    doc["info"] = std::move(info);
    json::object pj;
    for (auto& [path, ops] : paths) {
        std::vector<std::pair<std::string, json::value>> sorted(ops.begin(), ops.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return method_rank(a.first) < method_rank(b.first); });
        json::object item;
        for (auto& [m, op] : sorted) item[m] = std::move(op);
        pj[path] = std::move(item);
    }
    doc["paths"] = std::move(pj);
    json::object sj;
    for (auto& [name, s] : schemas) sj[name] = std::move(s);
    doc["components"] = json::object{{"schemas", std::move(sj)}};
    json::array tags;
    for (const auto& t : spec.tags) tags.push_back(json::object{{"name", t.name}, {"description", t.description}});
    doc["tags"] = std::move(tags);
    return doc;
}

std::string to_text(const json::value& doc, bool pretty) {
    common::JsonWriter w(pretty);
    write(w, doc);
    return w.take();
}

json::value endpoint_address() {
    return Object()
        .field("NetworkSourceAddress", string(), false)
        .field("NetworkDestinationGroupAddress", string(), true)
        .field("TransportDestinationPort", json::object{{"type", "integer"}, {"minimum", 0}, {"maximum", 65535}}, true)
        .field("MediaTransportSessionIdentifier", u64(), false)
        .build();
}

ApiResponse text_answer(std::string status, std::string description) {
    return {std::move(status), std::move(description), "text/plain", string()};
}

ApiResponse context_not_found() { return text_answer("404", "Context not found"); }

ApiResponse unavailable(std::string_view component) {
    return {"503", "The " + std::string(component) + " cannot take or answer the query", "text/plain", string()};
}

}  // namespace skerrow::http::openapi
