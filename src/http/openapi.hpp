// The OpenAPI 3.1 document, built from the route table: every API route with a description
// contributes its operation under its full path, and the component schemas it refers to.
// Paths and schemas are written in ascending key order.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "src/http/router.hpp"

namespace skerrow::http::openapi {

// Schema objects, written as OpenAPI 3.1 (JSON Schema) forms.
boost::json::value ref(std::string_view schema_name);  // {"$ref":"#/components/schemas/NAME"}
boost::json::value string();
boost::json::value boolean();
boost::json::value u32();  // integer, format int32, minimum 0
boost::json::value u64();  // integer, format int64, minimum 0
boost::json::value i64();  // integer, format int64
boost::json::value array(boost::json::value items);
// The schema with null allowed: "type" becomes [type, "null"]; a reference becomes
// {"oneOf":[{"type":"null"},{"$ref":…}]}.
boost::json::value nullable(boost::json::value schema);
boost::json::value string_enum(const std::vector<std::string>& values);

// An object schema built field by field in declaration order.
class Object {
public:
    Object& field(std::string name, boost::json::value schema, bool required);
    boost::json::value build() const;

private:
    std::vector<std::pair<std::string, boost::json::value>> fields_;
    std::vector<std::string> required_;
};

// The schema of an EndpointAddress (group and port, optional source address and TSI), as the
// mgc, bitrate and carousels routes answer it.
boost::json::value endpoint_address();

// A plain-text answer (the server sends "text/plain; charset=utf-8").
ApiResponse text_answer(std::string status, std::string description);
// 404 "Context not found", for every route that names a context.
ApiResponse context_not_found();

// The 503 answer of a route whose component (an actor) cannot take or answer the query, as
// http::unavailable writes it: "The <component> cannot take or answer the query".
ApiResponse unavailable(std::string_view component);

struct Info {
    std::string title;
    std::string version;
    std::string description;
};
struct Tag {
    std::string name;
    std::string description;
};
struct DocumentSpec {
    Info info;
    std::vector<Tag> tags;
    // Schemas added by hand (those that no route refers to).
    std::vector<std::pair<std::string, boost::json::value>> schemas;
};

// Every route's operation under its full path. The answers the server gives before a handler
// runs are added to each operation that does not declare that status itself: 400 and 413 for a
// JSON body that cannot be read, 400 for a query that cannot be read.
boost::json::value build_document(const Router& router, const DocumentSpec& spec);

// Serialises a document; pretty: two-space indentation, "key": value, no final newline.
std::string to_text(const boost::json::value& doc, bool pretty);

}  // namespace skerrow::http::openapi
