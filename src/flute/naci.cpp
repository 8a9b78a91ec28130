#include "src/flute/naci.hpp"

#include <string_view>

#include "common/src/log.hpp"
#include "common/src/utf8.hpp"

namespace skerrow::flute {

namespace {
constexpr std::string_view kTarget = "skerrow::flute::naci";
constexpr std::uint8_t kExtNaci = 68;

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
}  // namespace

std::optional<Naci> Naci::create(const ::flute::AlcPkt& pkt, NaciLog log) {
    auto ext = ::flute::get_ext(pkt.data, pkt.lct, kExtNaci);
    if (!ext || !ext->has_value()) return std::nullopt;
    return from_extension(**ext, log);
}

std::optional<Naci> Naci::from_extension(std::span<const std::uint8_t> ext, NaciLog log) {
    const auto error = [&]<class... A>(fmt::format_string<A...> f, A&&... a) {
        if (log.limiter) {
            log.limiter->log_at(log.now, common::log::Level::Error, kTarget, f, std::forward<A>(a)...);
        } else {
            common::log::error(kTarget, f, std::forward<A>(a)...);
        }
    };
    if (ext.size() <= 11) {
        error("Wrong EXT_NACI size len={}", ext.size());
        return std::nullopt;
    }
    const std::size_t n = ext[11];
    if (12 + n > ext.size()) {
        error("Wrong EXT_NACI size");
        return std::nullopt;
    }
    Naci r;
    r.nip_network_id = be16(ext, 2);
    r.nip_carrier_id = be16(ext, 4);
    r.nip_link_id = be16(ext, 6);
    r.nip_service_id = be16(ext, 8);
    if (n > 0) {
        std::string_view name(reinterpret_cast<const char*>(ext.data() + 12), n);
        if (common::utf8::is_valid(name)) r.nip_stream_provider_name = std::string(name);
    }
    return r;
}

void Naci::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.field("nip_network_id", nip_network_id);
    j.field("nip_carrier_id", nip_carrier_id);
    j.field("nip_link_id", nip_link_id);
    j.field("nip_service_id", nip_service_id);
    j.field("nip_stream_provider_name", nip_stream_provider_name);
    j.end_object();
}

std::string Naci::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

}  // namespace skerrow::flute
