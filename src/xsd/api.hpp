// The /xsd scope of the REST API: eighteen POST routes, each validating the posted XML document
// against one fixed schema file under the schema directory ("./xsd" of the working directory)
// and answering 200 with the result, whether the document is valid or not.
#pragma once

#include <chrono>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "common/src/result.hpp"
#include "src/http/router.hpp"
#include "src/xsd/xmlvalidator.hpp"

namespace skerrow::xsd {

// The request body: {"xml": "<document…>"} (or a one-element array holding the text).
struct XMLDocumentInput {
    std::string xml;
};

// The reply: `errors` is absent when the document is valid.
struct ValidationOutput {
    bool success = false;
    std::optional<std::vector<XMLError>> errors;
};

// One validation route: its name (path segment and operation id), its schema file relative to
// the schema directory, and the description of its 200 reply.
struct SchemaRoute {
    std::string_view name;
    std::string_view schema;
    std::string_view description;
};
// The eighteen routes in registration order.
const std::vector<SchemaRoute>& schema_routes();

// The schema sets as the validation page offers them: per route its schema file and whether
// that file is in place under `xsd_dir` now, in registration order.
std::string schema_sets_json(const std::string& xsd_dir);
boost::json::value schema_set_schema();

// Reads the request body; the error text is the JSON reader's ("missing field `xml` at line 1
// column 2"), to follow "Json deserialize error: ".
common::Result<XMLDocumentInput> read_xml_document_input(std::string_view body);
// The compact JSON of a reply: {"success":…,"errors":null|[{"message","line","column","level"}…]}.
std::string to_json(const ValidationOutput& out);

// The body of every route: validates the input's text against the schema file.
ValidationOutput validate(const XMLDocumentInput& input, const std::string& schema_path);

// The OpenAPI component schemas of the records.
boost::json::value xml_document_input_schema();
boost::json::value validation_output_schema();
boost::json::value xml_error_schema();

struct ServiceOptions {
    // The schema directory; the routes' schema files are "<xsd_dir>/<set>/<file>".
    std::string xsd_dir = "./xsd";
};

// Builds the scope "/xsd" with the eighteen routes, the list of schema sets ("/schema_sets", GET)
// and their OpenAPI operations. Validations
// run on a small pool of threads of their own, never on the web server's threads.
http::Scope service(const ServiceOptions& options = {});

// Waits, at most `timeout`, until no validation is under way on the pool; true when none is.
// A runtime that ends must call it before its io_context goes: a finishing validation still
// holds the requester's executor for a moment after it has handed over its answer.
bool wait_validations_idle(std::chrono::milliseconds timeout);

}  // namespace skerrow::xsd
