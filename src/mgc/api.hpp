// The REST scope "/mgc": GET /get_nip_tree?ctx=N answers the context's whole NIP tree.
#pragma once

#include "src/core/state.hpp"
#include "src/http/router.hpp"

namespace skerrow::mgc::api {

http::Scope service(const core::State& state);

// The OpenAPI schema of one node ("NipTreeNode").
boost::json::value nip_tree_node_schema();

}  // namespace skerrow::mgc::api
