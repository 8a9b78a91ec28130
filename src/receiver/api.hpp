// The REST scope "/receiver": the reader statistics of a context and the (always empty) list
// of capture devices.
#pragma once

#include <functional>
#include <optional>

#include "src/core/contextinfo.hpp"
#include "src/http/router.hpp"
#include "src/receiver/packetreaderinfo.hpp"

namespace skerrow::receiver::api {

// The statistics of a context's packet receiver, or nothing when no context has that id.
using StatsLookup = std::function<std::optional<PacketReaderInfo>(core::ContextID)>;

// Builds the scope with POST /get_stats and GET /list_devices, each with its OpenAPI operation.
http::Scope service(StatsLookup lookup);

// The same over the context registry: State::ctx, then the packet receiver's get_stats.
template <class StateT>
http::Scope service_for(const StateT& state) {
    return service([state](core::ContextID id) -> std::optional<PacketReaderInfo> {
        auto ctx = state.ctx(id);
        if (!ctx) return std::nullopt;
        return ctx->packet_receiver.get_stats();
    });
}

// The OpenAPI schema of PacketReaderInfo (and of its status enum).
boost::json::value packet_reader_info_schema();

}  // namespace skerrow::receiver::api
