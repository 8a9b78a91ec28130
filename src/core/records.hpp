// The request and answer records of the core routes, their JSON readers and schemas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "src/core/contextinfo.hpp"

namespace skerrow::core {

// Value or the reader's message (what follows "Json deserialize error: ").
template <class T>
struct Read {
    std::optional<T> value;
    std::string error;
};

// {"ctx": N}: unknown keys ignored; a missing, repeated or out-of-range ctx is an error.
Read<ContextID> read_context_id(std::string_view json);

struct InputCreateContext {
    std::string name;
    std::optional<std::string> pcap_file;
    std::optional<std::string> ts_file;
    std::optional<std::uint64_t> ts_bitrate;
    std::optional<std::string> qstream_uri;
    std::optional<std::string> device_name;
    bool enable_loop = false;
    std::uint32_t average_time_window_ms = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t max_storage_duration_s = 0;
};
Read<InputCreateContext> read_input_create_context(std::string_view json);

// The OpenAPI schemas of the records, by name.
boost::json::value context_id_schema();
boost::json::value input_create_context_schema();
boost::json::value version_schema();
boost::json::value context_info_schema();

}  // namespace skerrow::core
