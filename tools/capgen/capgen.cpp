#include "tools/capgen/capgen.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "common/src/checksum.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/sender/observer.hpp"
#include "flute/src/sender/sender.hpp"
#include "flute/src/tools/error.hpp"

namespace skerrow::capgen {

namespace {

constexpr std::string_view kTarget = "skerrow::capgen";

// splitmix64: small, seedable and the same everywhere.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32le(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16le(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::uint32_t ipv4_of(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
    return ntohl(a.s_addr);
}

using common::checksum_add;
// The checksum to send: the complement of the folded sum.
std::uint16_t checksum_of(std::uint32_t sum) { return static_cast<std::uint16_t>(~common::checksum_fold(sum)); }

struct Held {
    Datagram d;
    std::uint32_t countdown;
};

// The sender's transfers of each object as they start and end: the pass of the object's packets,
// and whether one is under way.
struct TransferCounter final : ::flute::sender::Subscriber {
    std::map<common::u128, std::uint64_t> started, ended;
    void on_sender_event(const ::flute::sender::SenderEvent& e, SystemTime) override {
        ++(e.kind == ::flute::sender::SenderEvent::Kind::TransferStarted ? started : ended)[e.toi];
    }
    bool in_progress(common::u128 toi) const {
        const auto s = started.find(toi);
        const auto e = ended.find(toi);
        return s != started.end() && s->second > (e == ended.end() ? 0 : e->second);
    }
};

// One packet slot of a sender: when, and what it sent (nothing: it had nothing to send).
struct Slot {
    SystemTime time{};
    std::optional<std::vector<std::uint8_t>> pkt;
    common::u128 toi = 0;
    std::uint64_t pass = 0;
    bool is_fdt = false;
    SendOrder order = SendOrder::Rising;  // the order its transfer took
};

// The orders a `Changing` sender picks from, one after another.
constexpr SendOrder kChangingOrders[] = {SendOrder::Rising,     SendOrder::Falling,          SendOrder::BlocksReversed,
                                         SendOrder::InterleavedFalling, SendOrder::RepairFirst, SendOrder::Stride,
                                         SendOrder::InterleavedRepair,  SendOrder::Random};

// The packets of each transfer of an object moved between that transfer's slots into the
// session's send order; the slots themselves, and so the pace, stay. Each slot learns the order
// its transfer took.
void reorder_transfers(std::vector<Slot>& slots, const SessionSpec& s, std::uint64_t seed, std::size_t index, SystemTime end) {
    for (auto& slot : slots) slot.order = slot.is_fdt ? SendOrder::Rising : s.order;
    if (s.order == SendOrder::Rising) return;
    std::map<std::pair<common::u128, std::uint64_t>, std::vector<std::size_t>> transfers;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (slots[k].pkt && !slots[k].is_fdt) transfers[{slots[k].toi, slots[k].pass}].push_back(k);
    }
    Rng each{(seed ^ 0x2545f4914f6cdd1dull) * 0x100000001b3ull + index};
    for (const auto& [key, at] : transfers) {
        struct Key {
            std::uint32_t sbn = 0, esi = 0;
            bool repair = false;
        };
        std::vector<Key> keys;
        for (const std::size_t k : at) {
            Key key_of{};
            if (auto p = ::flute::parse_alc_pkt(*slots[k].pkt); p.ok()) {
                if (auto id = ::flute::get_fec_inline_payload_id(*p); id.ok()) {
                    key_of.sbn = id->sbn;
                    key_of.esi = id->esi;
                    if (p->oti && p->transfer_length) {
                        if (auto part = ::flute::source_blocks(*p->oti, *p->transfer_length); part.ok()) {
                            key_of.repair = id->esi >= part->nb_source_symbols(id->sbn);
                        }
                    }
                }
            }
            keys.push_back(key_of);
        }
        std::vector<std::size_t> order(at.size());
        for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
        const auto by = [&](auto less) { std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(keys[a], keys[b]); }); };
        const auto shuffle_of = [](auto& v, Rng& rng) {
            for (std::size_t j = v.size(); j > 1; --j) std::swap(v[j - 1], v[rng.next() % j]);
        };
        const auto shuffle = [&](Rng& rng) { shuffle_of(order, rng); };
        // The packets block after block, each block's by ESI.
        const auto by_esi = [&] {
            std::vector<std::size_t> sorted(keys.size());
            for (std::size_t j = 0; j < sorted.size(); ++j) sorted[j] = j;
            std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
                return std::tie(keys[a].sbn, keys[a].esi) < std::tie(keys[b].sbn, keys[b].esi);
            });
            return sorted;
        };
        // Each packet's place among its block's packets (by ESI), and among its block's source
        // or repair packets.
        const auto places = [&](bool apart) {
            std::vector<std::size_t> place(keys.size());
            std::map<std::pair<std::uint32_t, bool>, std::size_t> count;
            for (const std::size_t j : by_esi()) place[j] = count[{keys[j].sbn, apart && keys[j].repair}]++;
            return std::pair{place, count};
        };
        SendOrder o = s.order;
        if (o == SendOrder::Changing) {
            // Another of the orders at every transfer, drawn for the object and the transfer.
            Rng pick{seed * 0xd1b54a32d192ed03ull + index * 0x100000001b3ull + static_cast<std::uint64_t>(key.first) * 0x9e3779b97f4a7c15ull};
            std::size_t last = pick.next() % std::size(kChangingOrders);
            for (std::uint64_t p = 1; p <= key.second; ++p) last = (last + 1 + pick.next() % (std::size(kChangingOrders) - 1)) % std::size(kChangingOrders);
            o = kChangingOrders[last];
        }
        for (const std::size_t k : at) slots[k].order = o;
        switch (o) {
            case SendOrder::Rising:
            case SendOrder::Changing: break;
            case SendOrder::Falling: std::reverse(order.begin(), order.end()); break;
            case SendOrder::BlocksReversed: by([](const Key& a, const Key& b) { return a.sbn > b.sbn; }); break;
            case SendOrder::BlocksShuffled: {
                // The same draw of the blocks' order for every transfer of the object.
                std::uint32_t blocks = 0;
                for (const Key& k : keys) blocks = std::max(blocks, k.sbn + 1);
                std::vector<std::uint32_t> rank(blocks);
                for (std::uint32_t b = 0; b < blocks; ++b) rank[b] = b;
                Rng kept{seed * 0x2545f4914f6cdd1dull + index * 0x100000001b3ull + static_cast<std::uint64_t>(key.first)};
                shuffle_of(rank, kept);
                by([&](const Key& a, const Key& b) { return rank[a.sbn] < rank[b.sbn]; });
                break;
            }
            case SendOrder::InterleavedFalling:
                by([](const Key& a, const Key& b) { return a.esi != b.esi ? a.esi > b.esi : a.sbn < b.sbn; });
                break;
            case SendOrder::RepairFirst:
                by([](const Key& a, const Key& b) { return a.sbn != b.sbn ? a.sbn < b.sbn : a.repair > b.repair; });
                break;
            case SendOrder::Random: {
                // A transfer the capture ends within draws apart, so that the others' draws stay
                // as they were.
                if (slots[at.back()].time < end) {
                    shuffle(each);
                } else {
                    Rng own{seed * 0x94d049bb133111ebull + index * 0x100000001b3ull + static_cast<std::uint64_t>(key.first) + key.second};
                    shuffle(own);
                }
                break;
            }
            case SendOrder::RandomKept: {
                // The same draw for every transfer of the object.
                Rng kept{seed * 0x9e3779b97f4a7c15ull + index * 0x100000001b3ull +
                         static_cast<std::uint64_t>(key.first) + order.size()};
                shuffle(kept);
                break;
            }
            case SendOrder::Stride: {
                const std::size_t step = std::max<std::uint32_t>(2, s.stride);
                auto place = places(false).first;
                if (s.stride_over_object) {
                    // Each packet's place in the whole object, block after block.
                    const std::vector<std::size_t> sorted = by_esi();
                    for (std::size_t j = 0; j < sorted.size(); ++j) place[sorted[j]] = j;
                }
                const auto block = [&](std::size_t j) { return s.stride_over_object ? 0u : keys[j].sbn; };
                const auto round = [&](std::size_t j) { return (place[j] % step + step - s.stride_from % step) % step; };
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                    return std::tuple(block(a), round(a), place[a] / step) < std::tuple(block(b), round(b), place[b] / step);
                });
                break;
            }
            case SendOrder::InterleavedRepair: {
                // One repair packet after every `gap` source packets of its block, the repair
                // packets left over at the block's end.
                const auto [place, count] = places(true);
                const auto slot_of = [&](std::size_t j) {
                    const std::size_t sources = count.contains({keys[j].sbn, false}) ? count.at({keys[j].sbn, false}) : 0;
                    const std::size_t repairs = count.contains({keys[j].sbn, true}) ? count.at({keys[j].sbn, true}) : 0;
                    const std::size_t gap = repairs == 0 ? 1 : std::max<std::size_t>(1, (sources + repairs - 1) / repairs);
                    return keys[j].repair ? 2 * ((place[j] + 1) * gap) - 1 : 2 * place[j];
                };
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                    return std::pair(keys[a].sbn, slot_of(a)) < std::pair(keys[b].sbn, slot_of(b));
                });
                break;
            }
        }
        std::vector<std::vector<std::uint8_t>> pkts;
        pkts.reserve(at.size());
        for (const std::size_t k : at) pkts.push_back(std::move(*slots[k].pkt));
        for (std::size_t j = 0; j < at.size(); ++j) slots[at[j]].pkt = std::move(pkts[order[j]]);
    }
}

// A sender that gives `chunk` packets of one object in a row: the slots its objects' packets took
// in turn go to them chunk after chunk, each chunk (a pass's `chunk` packets in a row, from its
// first) where its first packet was, the FDT's slots and the empty ones kept.
void chunk_transfers(std::vector<Slot>& slots, std::uint32_t chunk) {
    if (chunk <= 1) return;
    std::vector<std::size_t> at;  // the objects' slots, in time order
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (slots[k].pkt && !slots[k].is_fdt) at.push_back(k);
    }
    std::map<std::pair<common::u128, std::uint64_t>, std::uint64_t> given;  // packets so far of each pass
    std::map<std::tuple<common::u128, std::uint64_t, std::uint64_t>, std::size_t> begun;  // each chunk's first
    std::vector<std::pair<std::size_t, std::size_t>> keys(at.size());  // (its chunk's first, its own place)
    for (std::size_t j = 0; j < at.size(); ++j) {
        const Slot& sl = slots[at[j]];
        const std::uint64_t n = given[{sl.toi, sl.pass}]++;
        keys[j] = {begun.try_emplace({sl.toi, sl.pass, n / chunk}, j).first->second, j};
    }
    std::vector<std::size_t> order(at.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<Slot> moved;
    moved.reserve(at.size());
    for (const std::size_t k : at) moved.push_back(std::move(slots[k]));
    for (std::size_t j = 0; j < at.size(); ++j) {
        const SystemTime t = slots[at[j]].time;
        slots[at[j]] = std::move(moved[order[j]]);
        slots[at[j]].time = t;
    }
}

struct Delayed {
    SystemTime at;
    std::size_t file = 0;  // index in the session's files
};

struct Runner {
    const SessionSpec* spec = nullptr;
    std::vector<Delayed> adds;                                  // files sent later, by time
    std::vector<std::pair<SystemTime, common::u128>> removals;  // TOIs withdrawn later
    std::unique_ptr<::flute::sender::Sender> sender;
    Duration period{};
    SystemTime next{};
    Rng rng{0};
    Rng faults{0};  // copies and jitter, drawn apart so that loss and reordering stay as they were
    std::set<std::uint64_t> drops;
    std::vector<Held> held;
    std::vector<Held> copies;  // waiting for their count of further datagrams
    std::shared_ptr<TransferCounter> transfers = std::make_shared<TransferCounter>();
    std::map<std::uint32_t, std::uint64_t> fdt_transfers;  // by FDT instance id
    // Pass faults: packets given so far in each pass of an object, where each burst was placed
    // (by its index in the session's faults), and the passes whose first packet was received.
    std::map<std::pair<common::u128, std::uint64_t>, std::uint64_t> pass_packets;
    std::map<std::size_t, std::optional<std::size_t>> bursts;
    std::set<std::pair<common::u128, std::uint64_t>> burst_seen;
};

}  // namespace

namespace {
constexpr std::pair<SendOrder, std::string_view> kSendOrders[] = {
    {SendOrder::Rising, "rising"},
    {SendOrder::Falling, "falling"},
    {SendOrder::BlocksReversed, "blocks_reversed"},
    {SendOrder::InterleavedFalling, "interleaved_falling"},
    {SendOrder::RepairFirst, "repair_first"},
    {SendOrder::Random, "random"},
    {SendOrder::RandomKept, "random_kept"},
    {SendOrder::Stride, "stride"},
    {SendOrder::InterleavedRepair, "interleaved_repair"},
    {SendOrder::Changing, "changing"},
    {SendOrder::BlocksShuffled, "blocks_shuffled"},
};
constexpr std::pair<PassFault::Kind, std::string_view> kPassFaults[] = {
    {PassFault::Kind::Late, "late"},
    {PassFault::Kind::Burst, "burst"},
    {PassFault::Kind::CopyAfterBoundary, "copy_after_boundary"},
    {PassFault::Kind::CopyAfterPause, "copy_after_pause"},
};
}  // namespace

std::string_view send_order_name(SendOrder o) {
    for (const auto& [order, name] : kSendOrders) {
        if (order == o) return name;
    }
    return "rising";
}

std::string_view pass_fault_name(PassFault::Kind k) {
    for (const auto& [kind, name] : kPassFaults) {
        if (kind == k) return name;
    }
    return "late";
}

std::optional<PassFault::Kind> pass_fault_from_name(std::string_view name) {
    for (const auto& [kind, n] : kPassFaults) {
        if (n == name) return kind;
    }
    return std::nullopt;
}

std::optional<SendOrder> send_order_from_name(std::string_view name) {
    for (const auto& [order, n] : kSendOrders) {
        if (n == name) return order;
    }
    return std::nullopt;
}

std::string xml_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

common::Result<::flute::Oti> FecSpec::to_oti() const {
    using ::flute::FECEncodingID;
    switch (scheme) {
        case FECEncodingID::NoCode: return ::flute::Oti::new_no_code(symbol_length, max_source_block_length);
        case FECEncodingID::ReedSolomonGF28:
            if (max_source_block_length > 255 || max_parity > 255) {
                return ::flute::FluteError::make("Encoding Block Length (Source Block Length + Number of parity symbols) must be <= 255");
            }
            return ::flute::Oti::new_reed_solomon_rs28(symbol_length, static_cast<std::uint8_t>(max_source_block_length),
                                                     static_cast<std::uint8_t>(max_parity));
        case FECEncodingID::ReedSolomonGF28UnderSpecified:
            if (max_source_block_length > 65535 || max_parity > 65535) {
                return ::flute::FluteError::make("Encoding Block Length (Source Block Length + Number of parity symbols) must be <= u16::MAX");
            }
            return ::flute::Oti::new_reed_solomon_rs28_under_specified(
                symbol_length, static_cast<std::uint16_t>(max_source_block_length), static_cast<std::uint16_t>(max_parity));
        case FECEncodingID::Raptor:
            if (max_source_block_length > 65535 || max_parity > 65535 || sub_blocks > 255) {
                return ::flute::FluteError::make("Raptor parameters out of range");
            }
            return ::flute::Oti::new_raptor(symbol_length, static_cast<std::uint16_t>(max_source_block_length),
                                          static_cast<std::uint16_t>(max_parity), static_cast<std::uint8_t>(sub_blocks),
                                          alignment);
        case FECEncodingID::RaptorQ:
            if (max_source_block_length > 65535 || max_parity > 65535 || alignment == 0) {
                return ::flute::FluteError::make("RaptorQ parameters out of range");
            }
            return ::flute::Oti::new_raptorq(symbol_length, static_cast<std::uint16_t>(max_source_block_length),
                                           static_cast<std::uint16_t>(max_parity), sub_blocks, alignment);
        case FECEncodingID::ReedSolomonGF2M: break;
    }
    return ::flute::FluteError::make("Not implemented");
}

std::string gateway_configuration_xml(const CaptureSpec& spec) {
    std::string x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<MulticastGatewayConfiguration xmlns=\"urn:dvb:metadata:MulticastSessionConfiguration:2024\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ext=\"urn:dvb:metadata:Extensibility:2024\" "
         "ext:schemaVersion=\"2\">\n";
    for (const auto& s : spec.sessions) {
        x += "  <MulticastGatewayConfigurationTransportSession";
        if (!s.service_class.empty()) x += " serviceClass=\"" + xml_escape(s.service_class) + "\"";
        x += " transportSecurity=\"integrity\">\n";
        x += "    <TransportProtocol protocolIdentifier=\"urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE\" "
             "protocolVersion=\"1\"/>\n";
        x += "    <EndpointAddress>\n";
        x += "      <NetworkSourceAddress>" + xml_escape(s.source.value_or(spec.source_address)) + "</NetworkSourceAddress>\n";
        x += "      <NetworkDestinationGroupAddress>" + xml_escape(s.group) + "</NetworkDestinationGroupAddress>\n";
        x += fmt::format("      <TransportDestinationPort>{}</TransportDestinationPort>\n", s.port);
        x += fmt::format("      <MediaTransportSessionIdentifier>{}</MediaTransportSessionIdentifier>\n", s.tsi);
        x += "    </EndpointAddress>\n";
        x += fmt::format("    <BitRate average=\"{0}\" maximum=\"{0}\"/>\n",
                         s.announced_bitrate != 0 ? s.announced_bitrate : s.bitrate);
        std::vector<const FileSpec*> carousel;
        for (const auto& f : s.files) {
            if (!f.gateway_configuration) carousel.push_back(&f);
        }
        if (!carousel.empty()) {
            std::uint64_t size = 0;
            for (const auto* f : carousel) size += f->content.size();
            x += fmt::format("    <ObjectCarousel aggregateTransportSize=\"{0}\" aggregateContentSize=\"{0}\">\n", size);
            for (const auto* f : carousel) {
                const auto period = f->repeat ? std::chrono::duration_cast<std::chrono::milliseconds>(*f->repeat).count() : 0;
                x += fmt::format("      <ResourceLocator targetAcquisitionLatency=\"PT{}.{:03}S\">{}</ResourceLocator>\n",
                                 period / 1000, period % 1000, xml_escape(f->location));
            }
            x += "    </ObjectCarousel>\n";
        }
        x += "  </MulticastGatewayConfigurationTransportSession>\n";
    }
    x += multicast_sessions_xml(spec);
    x += "</MulticastGatewayConfiguration>\n";
    return x;
}

std::vector<std::uint8_t> add_naci_extension(std::span<const std::uint8_t> alc, const NaciSpec& naci) {
    std::vector<std::uint8_t> out(alc.begin(), alc.end());
    if (alc.size() < 4) return out;
    const std::size_t name_len = std::min<std::size_t>(naci.provider.size(), 255);
    std::vector<std::uint8_t> ext;
    ext.push_back(::flute::kExtNaci);
    ext.push_back(0);  // HEL, below
    put16(ext, naci.network_id);
    put16(ext, naci.carrier_id);
    put16(ext, naci.link_id);
    put16(ext, naci.service_id);
    ext.push_back(0);
    ext.push_back(static_cast<std::uint8_t>(name_len));
    ext.insert(ext.end(), naci.provider.begin(), naci.provider.begin() + static_cast<std::ptrdiff_t>(name_len));
    while (ext.size() % 4) ext.push_back(0);
    const std::size_t words = ext.size() / 4;
    const std::size_t hdr_len = alc[2];
    if (hdr_len * 4 > alc.size() || hdr_len + words > 255) return out;
    ext[1] = static_cast<std::uint8_t>(words);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(hdr_len * 4), ext.begin(), ext.end());
    ::flute::inc_hdr_len(out, static_cast<std::uint8_t>(words));
    return out;
}

namespace {

// The TOI the sender gave a session's file, once added.
std::optional<common::u128> file_toi(const Capture& cap, std::size_t session, std::size_t file) {
    if (session >= cap.sessions.size() || file >= cap.sessions[session].files.size()) return std::nullopt;
    const std::string& location = cap.sessions[session].files[file].location;
    for (const auto& o : cap.objects) {
        if (o.session == session && o.location == location) return o.toi;
    }
    return std::nullopt;
}

// The late datagrams and the copies of the sessions' pass faults, into the capture (in time
// order), one fault after another; a fault with no datagram to move or copy is not placed.
void place_pass_faults(Capture& cap) {
    using Kind = PassFault::Kind;
    auto& ds = cap.datagrams;
    for (std::size_t i = 0; i < cap.sessions.size(); ++i) {
        for (const PassFault& f : cap.sessions[i].pass_faults) {
            if (f.kind == Kind::Burst) continue;  // placed as the packets were lost
            const auto toi = file_toi(cap, i, f.file);
            if (!toi) continue;
            // A pass's datagrams (no copies): in the sender's order, or as they came.
            const auto of_pass = [&](std::uint64_t pass, bool sent_order) {
                std::vector<std::size_t> out;
                for (std::size_t k = 0; k < ds.size(); ++k) {
                    if (ds[k].session == i && !ds[k].copy && ds[k].toi == *toi && ds[k].pass == pass) out.push_back(k);
                }
                if (sent_order) std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return ds[a].number < ds[b].number; });
                return out;
            };
            const std::uint64_t source_pass = f.kind == Kind::CopyAfterPause ? f.pass : f.pass - 1;
            if (f.kind != Kind::CopyAfterPause && f.pass == 0) continue;
            const auto source = of_pass(source_pass, true);
            if (source.empty()) continue;
            const std::size_t x = source[source.size() - std::clamp<std::size_t>(f.back, 1, source.size())];
            // Where it goes: right after datagram `after` (in the capture), at `time`.
            std::size_t after = ds.size();
            SystemTime time{};
            if (f.kind == Kind::CopyAfterPause) {
                // The session's first datagram after a silence of `silence` past the copied one,
                // then `depth` more of the session.
                std::optional<std::size_t> first;
                std::size_t prev = x;
                for (std::size_t k = x + 1; k < ds.size() && !first; ++k) {
                    if (ds[k].session != i) continue;
                    if (ds[k].time - ds[prev].time >= f.silence) first = k;
                    prev = k;
                }
                if (!first) continue;
                after = *first - 1;  // just before it
                time = ds[*first].time;
                for (std::size_t k = *first, left = f.depth; k < ds.size() && left > 0; ++k) {
                    if (ds[k].session != i) continue;
                    after = k;
                    time = ds[k].time;
                    --left;
                }
            } else {
                const auto next = of_pass(f.pass, false);
                if (next.empty()) continue;
                after = next[std::clamp<std::size_t>(f.depth, 1, next.size()) - 1];
                if (after < x) continue;  // already after them
                time = ds[after].time;
            }
            Datagram moved = ds[x];
            moved.fault = f.kind;
            cap.faults.push_back({i, *toi, f.kind == Kind::CopyAfterPause ? f.pass + 1 : f.pass, f.kind, moved.number, 0});
            if (f.kind == Kind::Late) {
                // 0.1 ms after the datagram it follows, before the one after that.
                const SystemTime later = time + std::chrono::microseconds(100);
                moved.time = after + 1 < ds.size() ? std::min(later, ds[after + 1].time) : later;
                ds.insert(ds.begin() + static_cast<std::ptrdiff_t>(after) + 1, std::move(moved));
                ds.erase(ds.begin() + static_cast<std::ptrdiff_t>(x));
            } else {
                moved.copy = true;
                moved.time = time;
                ds.insert(ds.begin() + static_cast<std::ptrdiff_t>(after) + 1, std::move(moved));
            }
        }
    }
}

}  // namespace

common::Result<Capture> generate(const CaptureSpec& spec) {
    Capture cap;
    cap.start = spec.start;
    cap.duration = spec.duration;
    cap.sessions = spec.sessions;
    for (const auto& s : spec.sessions) {
        if (!s.announcement) continue;
        // The NACI session: no objects, so its packets are its (empty) FDT instances, each with
        // EXT_NACI.
        SessionSpec n;
        n.name = "NACI";
        n.source = s.source;
        n.group = s.group;
        n.port = s.port;
        n.source_port = s.source_port;
        n.tsi = s.naci_tsi;
        n.naci = true;
        n.bitrate = 100'000;
        n.fec = s.fec;
        n.fdt_repeat = std::chrono::seconds(1);
        n.pauses = s.pauses;
        cap.sessions.push_back(std::move(n));
    }
    const std::vector<SessionSpec>& sessions = cap.sessions;
    std::vector<Runner> runners(sessions.size());
    cap.stats.resize(sessions.size());
    const std::string mgc = gateway_configuration_xml(spec);
    // Puts file k of session i in its sender's carousel (published by the caller).
    const auto add_file = [&](std::size_t i, std::size_t k) -> common::Result<void> {
        const FileSpec& f = sessions[i].files[k];
        Runner& r = runners[i];
        ::flute::sender::ObjectOptions o;
        o.content_type = f.content_type;
        o.content_location = f.location;
        o.max_transfer_count = std::max<std::uint32_t>(1, f.transfers);
        if (f.repeat) {
            o.repeat = f.repeat_from_start ? ::flute::sender::CarouselRepeat::interval_between_starts(*f.repeat)
                                           : ::flute::sender::CarouselRepeat::delay_after_end(*f.repeat);
        }
        if (f.fec) {
            SK_TRY(auto foti, f.fec->to_oti());
            o.oti = foti;
        }
        o.cenc = f.cenc;
        if (f.no_cache) o.cache_control = ::flute::sender::SendCacheControl{};
        std::vector<std::uint8_t> content = f.content;
        if (f.gateway_configuration) content.assign(mgc.begin(), mgc.end());
        SK_TRY(auto obj, ::flute::sender::ObjectDesc::create_with_content(std::move(content), std::move(o), nullptr));
        SK_TRY(const common::u128 toi, r.sender->add_object(f.priority, std::move(obj)));
        cap.objects.push_back({i, f.location, toi});
        if (f.stop) r.removals.emplace_back(spec.start + *f.stop, toi);
        return common::ok();
    };
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const SessionSpec& s = sessions[i];
        Runner& r = runners[i];
        r.spec = &s;
        SK_TRY(auto oti, s.fec.to_oti());
        ::flute::sender::Config cfg;
        cfg.fdt_repeat = ::flute::sender::CarouselRepeat::delay_after_end(s.fdt_repeat);
        cfg.symbols_per_packet = s.symbols_per_packet;
        cfg.block_window = s.block_window;
        cfg.queues.clear();
        for (const auto& f : s.files) cfg.queues[f.priority] = ::flute::sender::PriorityQueue{s.parallel_files};
        if (cfg.queues.empty()) cfg.queues[0] = ::flute::sender::PriorityQueue{s.parallel_files};
        ::flute::UDPEndpoint ep(s.source, s.group, s.port);
        SK_TRY(r.sender, ::flute::sender::Sender::make(ep, s.tsi, oti, cfg));
        r.sender->subscribe(r.transfers);
        for (std::size_t k = 0; k < s.files.size(); ++k) {
            const FileSpec& f = s.files[k];
            if (f.start && f.start->count() > 0) {
                r.adds.push_back({spec.start + *f.start, k});
                continue;
            }
            SK_TRY_VOID(add_file(i, k));
        }
        std::stable_sort(r.adds.begin(), r.adds.end(), [](const Delayed& a, const Delayed& b) { return a.at < b.at; });
        SK_TRY_VOID(r.sender->publish(spec.start));
        const std::uint64_t bits = (std::uint64_t(s.fec.symbol_length) + 100) * 8;
        r.period = Duration(std::max<std::uint64_t>(1, bits * 1'000'000 / std::max<std::uint64_t>(1, s.bitrate)));
        r.next = spec.start + std::chrono::microseconds(i);  // sessions start a microsecond apart
        r.rng.s = spec.seed * 0x100000001b3ull + i;
        r.faults.s = (spec.seed ^ 0x5bd1e995ull) * 0x100000001b3ull + i;
        r.drops.insert(s.loss.drop.begin(), s.loss.drop.end());
    }

    // Identifications in the order the datagrams are sent, over the whole capture.
    std::uint16_t next_ip_id = spec.first_ip_id;
    Rng random_ids{spec.seed * 0xd1342543de82ef95ull + 7};
    const auto make_datagram = [&](std::size_t i, SystemTime t, std::vector<std::uint8_t> alc) {
        const SessionSpec& s = sessions[i];
        Datagram d;
        d.time = t;
        d.ip_id = !s.ip_identification ? 0
                  : s.random_ip_identification ? static_cast<std::uint16_t>(random_ids.next() >> 48)
                                               : next_ip_id++;
        d.session = i;
        d.source = s.source.value_or(spec.source_address);
        d.group = s.group;
        d.source_port = s.source_port ? s.source_port : static_cast<std::uint16_t>(40000 + i);
        d.port = s.port;
        d.payload = s.naci ? add_naci_extension(alc, spec.naci) : std::move(alc);
        return d;
    };
    // The copies waiting past their latest time go out at that time.
    const auto due_copies = [&](std::size_t i, SystemTime t) {
        Runner& r = runners[i];
        const auto& within = sessions[i].copies.within;
        if (!within) return;
        for (auto it = r.copies.begin(); it != r.copies.end();) {
            if (it->d.time + *within <= t) {
                it->d.time += *within;
                cap.datagrams.push_back(std::move(it->d));
                it = r.copies.erase(it);
            } else {
                ++it;
            }
        }
    };
    // A datagram into the capture, with the network's copies (those waiting for it, and its
    // own); then the held packets sent before it whose count of later packets it completes
    // follow it, oldest first.
    const std::function<void(std::size_t, Datagram)> put = [&](std::size_t i, Datagram d) {
        Runner& r = runners[i];
        const CopySpec& c = sessions[i].copies;
        const SystemTime t = d.time;
        const std::uint64_t number = d.number;
        std::optional<Held> own;
        if (c.rate > 0 && r.faults.uniform() < c.rate) {
            Datagram copy = d;
            copy.copy = true;
            own = Held{std::move(copy), static_cast<std::uint32_t>(r.faults.next() % (std::uint64_t(c.after) + 1))};
        }
        due_copies(i, t);
        cap.datagrams.push_back(std::move(d));
        for (auto it = r.copies.begin(); it != r.copies.end();) {
            if (--it->countdown == 0) {
                it->d.time = t;
                cap.datagrams.push_back(std::move(it->d));
                it = r.copies.erase(it);
            } else {
                ++it;
            }
        }
        if (own && own->countdown == 0) {
            cap.datagrams.push_back(std::move(own->d));
        } else if (own) {
            r.copies.push_back(std::move(*own));
        }
        if (r.held.empty()) return;
        std::vector<Held> due;
        for (auto it = r.held.begin(); it != r.held.end();) {
            if (it->d.number < number && --it->countdown == 0) {
                due.push_back(std::move(*it));
                it = r.held.erase(it);
            } else {
                ++it;
            }
        }
        std::sort(due.begin(), due.end(), [](const Held& a, const Held& b) { return a.d.number < b.d.number; });
        for (Held& h : due) {
            h.d.time = t;
            put(i, std::move(h.d));
        }
    };
    const auto release = [&](std::size_t i, Held& h, SystemTime t) {
        h.d.time = t;
        put(i, std::move(h.d));
    };
    // Held packets go out after `depth` later packets of their session, so that no more than
    // `depth` packets sent after one come before it.
    const auto emit = [&](std::size_t i, Datagram d, bool apply_reorder, bool closes_object) {
        Runner& r = runners[i];
        const SessionSpec& s = sessions[i];
        // Reordering stays within a pass: what was held of the object goes out before its next
        // pass begins, and everything before an object's last packet.
        std::vector<Held> due;
        for (auto it = r.held.begin(); it != r.held.end();) {
            if (closes_object || (it->d.toi == d.toi && it->d.pass != d.pass)) {
                due.push_back(std::move(*it));
                it = r.held.erase(it);
            } else {
                ++it;
            }
        }
        for (Held& h : due) release(i, h, d.time);
        if (!closes_object && apply_reorder && s.reorder.rate > 0 && s.reorder.depth > 0 &&
            r.rng.uniform() < s.reorder.rate) {
            ++cap.stats[i].reordered;
            r.held.push_back(Held{std::move(d), s.reorder.depth});
            return;
        }
        put(i, std::move(d));
    };

    const SystemTime end = spec.start + spec.duration;
    // First what each sender sends when: its packet slots, in virtual time, one session at a time.
    std::vector<std::vector<Slot>> slots(runners.size());
    for (std::size_t i = 0; i < runners.size(); ++i) {
        Runner& r = runners[i];
        // The transfers the capture ends within go on to their end, so that each is sent in its
        // order (what is sent at the end or after is dropped below); the draws made meanwhile
        // are undone.
        std::optional<Rng> faults_at_end;
        std::set<common::u128> open;
        for (;;) {
            if (r.next >= end && !faults_at_end) {
                faults_at_end = r.faults;
                for (const auto& [toi, n] : r.transfers->started) {
                    if (r.transfers->in_progress(toi)) open.insert(toi);
                }
            }
            if (faults_at_end) {
                std::erase_if(open, [&](common::u128 toi) { return !r.transfers->in_progress(toi); });
                if (open.empty() || r.next >= end + spec.duration) break;
            }
            const SystemTime t = r.next;
            const auto pause = std::find_if(r.spec->pauses.begin(), r.spec->pauses.end(), [&](const auto& p) {
                return t >= spec.start + p.first && t < spec.start + p.second;
            });
            if (pause != r.spec->pauses.end()) {
                // Silent until the pause ends; what the network held back arrives before it (an
                // empty slot).
                slots[i].push_back(Slot{t, std::nullopt, 0, 0, false, SendOrder::Rising});
                r.next = spec.start + pause->second;
                continue;
            }
            Duration step = r.period;
            if (const double j = r.spec->jitter; j > 0) {
                const double scale = 1 + std::clamp(j, 0.0, 1.0) * (2 * r.faults.uniform() - 1);
                step = Duration(std::max<Duration::rep>(1, std::llround(static_cast<double>(r.period.count()) * scale)));
            }
            r.next += step;
            // Files whose time has come join the carousel, withdrawn ones leave it: a new FDT instance.
            bool changed = false;
            while (!faults_at_end && !r.adds.empty() && r.adds.front().at <= t) {
                SK_TRY_VOID(add_file(i, r.adds.front().file));
                r.adds.erase(r.adds.begin());
                changed = true;
            }
            for (auto it = r.removals.begin(); it != r.removals.end();) {
                if (!faults_at_end && it->first <= t) {
                    r.sender->remove_object(it->second);
                    it = r.removals.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
            if (changed) SK_TRY_VOID(r.sender->publish(t));
            Slot slot;
            slot.time = t;
            if (auto pkt = r.sender->read(t)) {
                slot.pkt = std::move(*pkt);
                if (auto parsed = ::flute::parse_alc_pkt(*slot.pkt); parsed.ok()) {
                    slot.toi = parsed->lct.toi;
                    slot.is_fdt = slot.toi == 0;
                    if (!slot.is_fdt) {
                        const auto n = r.transfers->started.find(slot.toi);
                        slot.pass = n == r.transfers->started.end() || n->second == 0 ? 0 : n->second - 1;
                    } else if (parsed->fdt_info) {
                        // FDT instances raise no transfer events: each transfer begins with the
                        // first symbol of its first block.
                        auto& n = r.fdt_transfers[parsed->fdt_info->fdt_instance_id];
                        const auto id = ::flute::get_fec_inline_payload_id(*parsed);
                        if (id.ok() && id->sbn == 0 && id->esi == 0) ++n;
                        slot.pass = n == 0 ? 0 : n - 1;
                    }
                }
                // A burst: the FDT instance's packets go out at once, the session's pace resumes after.
                if (slot.is_fdt && r.spec->fdt_burst) r.next = t + std::chrono::microseconds(1);
            }
            slots[i].push_back(std::move(slot));
        }
        if (faults_at_end) r.faults = *faults_at_end;
        // What the capture ends before: the rest of the transfers begun before its end.
        std::set<std::pair<common::u128, std::uint64_t>> begun;
        for (const Slot& sl : slots[i]) {
            if (sl.time < end && sl.pkt && !sl.is_fdt) begun.insert({sl.toi, sl.pass});
        }
        std::erase_if(slots[i], [&](const Slot& sl) { return sl.time >= end && (!sl.pkt || sl.is_fdt || !begun.contains({sl.toi, sl.pass})); });
        chunk_transfers(slots[i], sessions[i].chunk);
        reorder_transfers(slots[i], sessions[i], spec.seed, i, end);
        std::erase_if(slots[i], [&](const Slot& sl) { return sl.time >= end; });
    }
    // Then what the network makes of them, all sessions together in time order.
    std::vector<std::size_t> at(runners.size(), 0);
    for (;;) {
        std::size_t best = runners.size();
        for (std::size_t i = 0; i < runners.size(); ++i) {
            if (at[i] == slots[i].size()) continue;
            if (best == runners.size() || slots[i][at[i]].time < slots[best][at[best]].time) best = i;
        }
        if (best == runners.size()) break;
        Runner& r = runners[best];
        Slot& slot = slots[best][at[best]++];
        const SystemTime t = slot.time;
        due_copies(best, t);
        if (!slot.pkt) {
            // Nothing to send: what the network held back arrives now, not after the pause.
            std::vector<Held> left = std::move(r.held);
            r.held.clear();
            for (auto& h : left) release(best, h, t);
            continue;
        }
        const std::uint64_t seq = cap.stats[best].produced++;
        const double draw = r.rng.uniform();
        // A burst placed at a pass's start takes that pass's first packets, whatever else the
        // session sends meanwhile.
        bool pass_burst = false;
        if (!slot.is_fdt && !r.spec->pass_faults.empty()) {
            const std::uint64_t place = r.pass_packets[{slot.toi, slot.pass}]++;
            for (std::size_t f = 0; f < r.spec->pass_faults.size(); ++f) {
                const PassFault& pf = r.spec->pass_faults[f];
                if (pf.kind != PassFault::Kind::Burst || pf.pass != slot.pass || place >= pf.length) continue;
                if (file_toi(cap, best, pf.file) != slot.toi) continue;
                pass_burst = true;
                auto& placed = r.bursts[f];
                if (!placed) {
                    placed = cap.faults.size();
                    cap.faults.push_back({best, slot.toi, slot.pass, PassFault::Kind::Burst, seq, 0});
                }
                ++cap.faults[*placed].lost;
            }
        }
        bool closes_object = false;
        if (auto parsed = ::flute::parse_alc_pkt(*slot.pkt); parsed.ok()) closes_object = parsed->lct.close_object;
        const auto& loss = r.spec->loss;
        const bool may_lose = !slot.is_fdt || loss.fdt;
        const bool in_burst = std::any_of(loss.bursts.begin(), loss.bursts.end(), [&](const auto& b) {
            return seq >= b.first && seq - b.first < b.second;
        });
        const bool lost = pass_burst || (may_lose && (r.drops.contains(seq) || in_burst ||
                                       (loss.every > 0 && seq % loss.every == loss.every - 1) || draw < loss.rate));
        if (lost) {
            ++cap.stats[best].dropped;
            continue;
        }
        Datagram d = make_datagram(best, t, std::move(*slot.pkt));
        d.number = seq;
        d.pass = slot.pass;
        d.toi = slot.toi;
        d.order = slot.order;
        // The first packet received of a pass whose start a placed burst took.
        if (!slot.is_fdt && !r.spec->pass_faults.empty() && r.burst_seen.insert({slot.toi, slot.pass}).second) {
            for (const auto& [f, placed] : r.bursts) {
                if (placed && cap.faults[*placed].toi == slot.toi && cap.faults[*placed].pass == slot.pass) d.fault = PassFault::Kind::Burst;
            }
        }
        emit(best, std::move(d), !slot.is_fdt, closes_object);
    }
    for (std::size_t i = 0; i < runners.size(); ++i) {
        std::vector<Held> left = std::move(runners[i].held);
        runners[i].held.clear();
        for (auto& h : left) release(i, h, end);
        for (auto& c : runners[i].copies) {
            const auto& within = sessions[i].copies.within;
            c.d.time = within ? std::min(end, c.d.time + *within) : end;
            cap.datagrams.push_back(std::move(c.d));
        }
        runners[i].copies.clear();
        if (spec.close_sessions) cap.datagrams.push_back(make_datagram(i, end, runners[i].sender->read_close_session()));
    }
    std::stable_sort(cap.datagrams.begin(), cap.datagrams.end(),
                     [](const Datagram& a, const Datagram& b) { return a.time < b.time; });
    place_pass_faults(cap);
    common::log::info(kTarget, "{} datagrams in {} sessions", cap.datagrams.size(), sessions.size());
    return cap;
}

std::vector<std::uint8_t> ipv4_udp(const Datagram& d, std::uint16_t ip_id) {
    const std::uint32_t src = ipv4_of(d.source);
    const std::uint32_t dst = ipv4_of(d.group);
    const std::size_t udp_len = 8 + d.payload.size();
    std::vector<std::uint8_t> b;
    b.reserve(20 + udp_len);
    b.push_back(0x45);
    b.push_back(0);
    put16(b, static_cast<std::uint16_t>(20 + udp_len));
    put16(b, ip_id);
    put16(b, 0x4000);  // don't fragment
    b.push_back(1);    // TTL, as a multicast sender on a broadcast link sets it
    b.push_back(17);
    put16(b, 0);
    put16(b, static_cast<std::uint16_t>(src >> 16));
    put16(b, static_cast<std::uint16_t>(src));
    put16(b, static_cast<std::uint16_t>(dst >> 16));
    put16(b, static_cast<std::uint16_t>(dst));
    const std::uint16_t ip_sum = checksum_of(checksum_add(0, std::span(b.data(), 20)));
    b[10] = static_cast<std::uint8_t>(ip_sum >> 8);
    b[11] = static_cast<std::uint8_t>(ip_sum);
    const std::size_t udp_off = b.size();
    put16(b, d.source_port);
    put16(b, d.port);
    put16(b, static_cast<std::uint16_t>(udp_len));
    put16(b, 0);
    b.insert(b.end(), d.payload.begin(), d.payload.end());
    // Pseudo header: addresses, protocol, UDP length.
    std::uint32_t sum = checksum_add(0, std::span(b.data() + 12, 8));
    sum += 17 + static_cast<std::uint32_t>(udp_len);
    sum = checksum_add(sum, std::span(b.data() + udp_off, udp_len));
    std::uint16_t udp_sum = checksum_of(sum);
    if (udp_sum == 0) udp_sum = 0xFFFF;
    b[udp_off + 6] = static_cast<std::uint8_t>(udp_sum >> 8);
    b[udp_off + 7] = static_cast<std::uint8_t>(udp_sum);
    return b;
}

std::vector<std::uint8_t> pcap_bytes(const Capture& capture) {
    std::vector<std::uint8_t> b;
    put32le(b, 0xa1b2c3d4);
    put16le(b, 2);
    put16le(b, 4);
    put32le(b, 0);
    put32le(b, 0);
    put32le(b, 262144);
    put32le(b, 1);
    for (const auto& d : capture.datagrams) {
        const auto ip = ipv4_udp(d, d.ip_id);
        const std::uint32_t dst = ipv4_of(d.group);
        std::vector<std::uint8_t> frame = {0x01, 0x00, 0x5e, static_cast<std::uint8_t>((dst >> 16) & 0x7f),
                                           static_cast<std::uint8_t>(dst >> 8), static_cast<std::uint8_t>(dst),
                                           0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00};
        frame.insert(frame.end(), ip.begin(), ip.end());
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d.time.time_since_epoch()).count();
        put32le(b, static_cast<std::uint32_t>(us / 1'000'000));
        put32le(b, static_cast<std::uint32_t>(us % 1'000'000));
        put32le(b, static_cast<std::uint32_t>(frame.size()));
        put32le(b, static_cast<std::uint32_t>(frame.size()));
        b.insert(b.end(), frame.begin(), frame.end());
    }
    return b;
}

std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : data) {
        crc ^= std::uint32_t(byte) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

namespace {

constexpr std::size_t kTsPacketSize = 188;
constexpr std::uint64_t kTsPacketBits = kTsPacketSize * 8;
constexpr std::uint16_t kNullPid = 0x1FFF;

// The size of the MPE datagram section that carries a datagram (IPv4 and UDP headers, 12 bytes
// of section header, CRC_32), or 0 when the datagram is too long for one (a datagram section
// holds at most 4080 bytes of datagram).
std::uint64_t mpe_section_size(const Datagram& d) {
    const std::size_t section_length = 9 + 4 + 28 + d.payload.size();
    return section_length > 4093 ? 0 : 3 + section_length;
}

// The MPE datagram section that carries one datagram; empty when it does not fit in one.
std::vector<std::uint8_t> mpe_section(const Datagram& d, std::uint16_t ip_id) {
    if (mpe_section_size(d) == 0) return {};
    const auto ip = ipv4_udp(d, ip_id);
    const std::uint32_t dst = ipv4_of(d.group);
    const std::uint8_t mac[6] = {0x01, 0x00, 0x5e, static_cast<std::uint8_t>((dst >> 16) & 0x7f),
                                 static_cast<std::uint8_t>(dst >> 8), static_cast<std::uint8_t>(dst)};
    const std::size_t section_length = 9 + 4 + ip.size();
    std::vector<std::uint8_t> sec;
    sec.reserve(3 + section_length);
    sec.push_back(0x3E);
    sec.push_back(static_cast<std::uint8_t>(0xB0 | ((section_length >> 8) & 0x0F)));  // syntax 1, private 0
    sec.push_back(static_cast<std::uint8_t>(section_length));
    sec.push_back(mac[5]);
    sec.push_back(mac[4]);
    sec.push_back(0xC1);  // reserved, no scrambling, LLC/SNAP off, current
    sec.push_back(0);     // section_number
    sec.push_back(0);     // last_section_number
    sec.push_back(mac[3]);
    sec.push_back(mac[2]);
    sec.push_back(mac[1]);
    sec.push_back(mac[0]);
    sec.insert(sec.end(), ip.begin(), ip.end());
    const std::uint32_t crc = crc32_mpeg2(sec);
    for (int i = 3; i >= 0; --i) sec.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return sec;
}

// TS packets a section fills: the first gives a byte to the pointer_field.
std::uint64_t ts_packets_of(std::size_t section_size) {
    constexpr std::size_t first = kTsPacketSize - 5, next = kTsPacketSize - 4;
    return section_size <= first ? 1 : 1 + (section_size - first + next - 1) / next;
}

// The packet slot of a moment of the capture in a stream of `bps` bit/s that starts with it.
std::uint64_t ts_slot(const Capture& capture, SystemTime t, std::uint64_t bps) {
    if (t <= capture.start) return 0;
    const auto us = static_cast<common::u128>(std::chrono::duration_cast<Duration>(t - capture.start).count());
    return static_cast<std::uint64_t>(us * bps / (common::u128{1'000'000} * kTsPacketBits));
}

// The slots of the stream: for each datagram the first one of its section (a datagram goes out
// at its capture time, or as soon as those before it are out), then the total.
struct TsLayout {
    std::vector<std::uint64_t> first;  // per datagram
    std::uint64_t total = 0;
};

std::vector<std::uint64_t> ts_section_sizes(const Capture& capture) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(capture.datagrams.size());
    for (const auto& d : capture.datagrams) sizes.push_back(mpe_section_size(d));
    return sizes;
}

// `sizes`: per datagram, its section's (0: not carried).
TsLayout ts_layout(const Capture& capture, const std::vector<std::uint64_t>& sizes, std::uint64_t bps) {
    TsLayout l;
    l.first.reserve(capture.datagrams.size());
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < capture.datagrams.size(); ++i) {
        const std::uint64_t slot = std::max(next, ts_slot(capture, capture.datagrams[i].time, bps));
        l.first.push_back(slot);
        if (sizes[i] != 0) next = slot + ts_packets_of(sizes[i]);
    }
    l.total = std::max(next, ts_slot(capture, capture.start + capture.duration, bps));
    return l;
}

}  // namespace

std::uint64_t ts_rate(const Capture& capture) {
    constexpr std::uint64_t step = 100'000;
    const std::vector<std::uint64_t> sizes = ts_section_sizes(capture);
    // A datagram is out when the last packet of its section is: the slot after it begins.
    const auto fits = [&](std::uint64_t bps) {
        const TsLayout l = ts_layout(capture, sizes, bps);
        for (std::size_t i = 0; i < l.first.size(); ++i) {
            if (sizes[i] == 0) continue;
            const common::u128 out_us =
                static_cast<common::u128>(l.first[i] + ts_packets_of(sizes[i])) * kTsPacketBits * 1'000'000 / bps;
            const auto at = std::chrono::duration_cast<Duration>(capture.datagrams[i].time - capture.start).count();
            if (static_cast<std::int64_t>(out_us) - std::max<std::int64_t>(at, 0) > kTsMaxDelay.count()) return false;
        }
        return true;
    };
    // Delays shrink as the rate grows: a rate that fits, then the lowest step by bisection.
    std::uint64_t hi = step;
    while (!fits(hi)) hi *= 2;
    std::uint64_t lo = hi / 2;  // below one step, or a rate that does not fit
    while (hi - lo > step) {
        const std::uint64_t mid = lo + (hi - lo) / 2 / step * step;
        (fits(mid) ? hi : lo) = mid;
    }
    return hi;
}

std::vector<std::uint8_t> ts_bytes(const Capture& capture, std::uint64_t bps, std::uint16_t pid) {
    const TsLayout l = ts_layout(capture, ts_section_sizes(capture), bps);
    std::vector<std::uint8_t> out;
    out.reserve(l.total * kTsPacketSize);
    std::uint8_t null_packet[kTsPacketSize];
    std::fill(std::begin(null_packet), std::end(null_packet), 0xFF);
    null_packet[0] = 0x47;
    null_packet[1] = static_cast<std::uint8_t>(kNullPid >> 8);
    null_packet[2] = static_cast<std::uint8_t>(kNullPid);
    null_packet[3] = 0x10;  // payload only, continuity counter 0
    const auto pad_to = [&](std::uint64_t slot) {
        while (out.size() / kTsPacketSize < slot) out.insert(out.end(), std::begin(null_packet), std::end(null_packet));
    };
    std::uint8_t cc = 0;
    for (std::size_t i = 0; i < capture.datagrams.size(); ++i) {
        const auto sec = mpe_section(capture.datagrams[i], capture.datagrams[i].ip_id);
        if (sec.empty()) continue;
        pad_to(l.first[i]);
        std::size_t pos = 0;
        bool first = true;
        while (pos < sec.size()) {
            std::uint8_t pkt[kTsPacketSize];
            std::fill(std::begin(pkt), std::end(pkt), 0xFF);
            pkt[0] = 0x47;
            pkt[1] = static_cast<std::uint8_t>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F));
            pkt[2] = static_cast<std::uint8_t>(pid);
            pkt[3] = static_cast<std::uint8_t>(0x10 | (cc & 0x0F));
            cc = static_cast<std::uint8_t>((cc + 1) & 0x0F);
            std::size_t p = 4;
            if (first) pkt[p++] = 0;  // pointer_field
            const std::size_t n = std::min(sec.size() - pos, sizeof(pkt) - p);
            std::copy_n(sec.begin() + static_cast<std::ptrdiff_t>(pos), n, pkt + p);
            pos += n;
            first = false;
            out.insert(out.end(), std::begin(pkt), std::end(pkt));
        }
    }
    pad_to(l.total);
    return out;
}

std::string manifest_jsonl(const Capture& capture) {
    std::string out;
    std::size_t frame = 0;
    for (const auto& d : capture.datagrams) {
        ++frame;
        common::JsonWriter j;
        j.begin_object();
        j.key("frame");
        j.value(frame);
        j.key("session");
        j.value(d.session);
        j.key("number");
        j.value(d.number);
        j.key("pass");
        j.value(d.pass);
        j.key("ip_id");
        j.value(d.ip_id);
        if (d.copy) {
            j.key("copy");
            j.value(true);
        }
        if (d.session < capture.sessions.size()) {
            const SessionSpec& s = capture.sessions[d.session];
            j.key("order");
            j.value(send_order_name(s.order));
            if (s.order == SendOrder::Changing && d.toi != 0) {
                j.key("pass_order");
                j.value(send_order_name(d.order));
            }
            if (d.order == SendOrder::Stride && d.toi != 0) {
                j.key("stride");
                j.value(std::max<std::uint32_t>(2, s.stride));
                if (s.stride_over_object) {
                    j.key("stride_over_object");
                    j.value(true);
                }
                if (const std::uint32_t from = s.stride_from % std::max<std::uint32_t>(2, s.stride); from != 0) {
                    j.key("stride_from");
                    j.value(from);
                }
            }
        }
        if (d.fault) {
            j.key("fault");
            j.value(pass_fault_name(*d.fault));
        }
        j.key("group");
        j.value(d.group);
        j.key("port");
        j.value(d.port);
        j.key("length");
        j.value(d.payload.size());
        if (auto p = ::flute::parse_alc_pkt(d.payload); p.ok()) {
            j.key("tsi");
            j.value(p->lct.tsi);
            j.key("toi");
            j.value(::flute::u128_to_string(p->lct.toi));
            j.key("cp");
            j.value(p->lct.cp);
            j.key("close_object");
            j.value(p->lct.close_object);
            j.key("close_session");
            j.value(p->lct.close_session);
            if (auto id = ::flute::get_fec_inline_payload_id(*p); id.ok()) {
                j.key("sbn");
                j.value(id->sbn);
                j.key("esi");
                j.value(id->esi);
            }
            if (p->fdt_info) {
                j.key("fdt_instance_id");
                j.value(p->fdt_info->fdt_instance_id);
            }
        }
        j.end_object();
        out += j.take();
        out += '\n';
    }
    return out;
}

common::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return common::IoError::from_errno(errno);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return common::IoError::other(fmt::format("Fail to write {}", path.string()));
    return {};
}

SessionSpec announcement_session() {
    SessionSpec s;
    s.announcement = true;
    s.group = std::string(kAnnouncementGroup);
    s.port = kAnnouncementPort;
    s.tsi = 0;
    return s;
}

FileSpec gateway_configuration_file(std::optional<Duration> repeat) {
    FileSpec f;
    f.gateway_configuration = true;
    f.location = std::string(kBootstrapLocation);
    f.content_type = std::string(kMgcContentType);
    f.repeat = repeat;
    return f;
}

}  // namespace skerrow::capgen
