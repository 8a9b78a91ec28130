// One reception per pass, against the generator's own account of its passes: seeded descriptions
// across paces, files side by side, FEC schemes, objects of up to 40 blocks sent through windows
// of 1 to 8 blocks, every send order a sender may keep (rising, falling, blocks reversed,
// interleaved falling, repair symbols first, a new random order each pass, one random order
// kept), repair symbols, back-to-back transfers, loss and bursts, reordering, copies delayed by
// up to 200 datagrams, jitter and identifications that rise, wrap or stay 0, fed datagram by
// datagram to the multi-session receiver in packet time.
//
// Every pass that had a packet received is one reception. It starts at its first packet, or,
// where its predecessor lacked its first packets, at most as late as its first packet that its
// predecessor held (the receiver can tell such a start only by the sender's order, once seen,
// and a new random order each pass shows none: the pass before then gets those packets), never
// earlier. It completes exactly at the packet that makes its symbols decode, or ends interrupted
// when the next pass begins. Sessions without identifications that carry copies or reordering,
// or whose passes of an object may come within 50 ms of each other, are held to the count of
// passes within 2 %, and a reception completes within every pass that received all its packets:
// there a copy looks the same as the sender's own repetition. A kept order of one block that goes
// round rising from another symbol than ESI 0, its passes close together, is the pass rules' limit:
// held apart, and how many are not held is counted.
#include <fmt/format.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/receiver/multireceiver.hpp"
#include "flute/tests/receiver_testkit.hpp"
#include "tools/capgen/capgen.hpp"

namespace {

using namespace skerrow::capgen;
using flute::FECEncodingID;
using Clock = std::chrono::microseconds;

const bool kQuiet = [] {
    if (!std::getenv("SKERROW_LOG")) common::log::set_filter("off");
    return true;
}();

// ---------------------------------------------------------------- descriptions

struct Draw {
    std::mt19937_64 rng;
    explicit Draw(std::uint64_t seed, std::uint64_t salt = 63) : rng(seed * 0x9e3779b97f4a7c15ull + salt) {}
    std::uint64_t in(std::uint64_t lo, std::uint64_t hi) { return lo + rng() % (hi - lo + 1); }
    double real(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(rng() >> 11) * 0x1p-53; }
    bool chance(double p) { return real(0, 1) < p; }
};

constexpr std::uint16_t kFdtSymbol = 1400;
double pace_ms(const SessionSpec& s) { return (kFdtSymbol + 100) * 8 * 1000.0 / static_cast<double>(s.bitrate); }

// Passes of an object that may come within 50 ms of each other.
bool close_passes(const SessionSpec& s) {
    return std::any_of(s.files.begin(), s.files.end(), [](const FileSpec& f) {
        return f.transfers > 1 || !f.repeat || *f.repeat < std::chrono::milliseconds(100) || f.repeat_from_start;
    });
}
// Sessions without identifications where only time and what follows tell a copy from the
// sender's repetition: with copies or reordering, held to the count of passes; with passes
// close together, only counted (what cannot be told apart).
bool counted_only(const SessionSpec& s) { return !s.ip_identification && (s.copies.rate > 0 || s.reorder.rate > 0); }
bool untold(const SessionSpec& s) { return !s.ip_identification && !counted_only(s) && close_passes(s); }

constexpr SendOrder kOrders[] = {SendOrder::Falling, SendOrder::BlocksReversed, SendOrder::InterleavedFalling,
                                 SendOrder::RepairFirst, SendOrder::Random, SendOrder::RandomKept};

// One session: 1-5 files side by side, of 1-50 symbols in 1-3 blocks or of up to 40 small
// blocks, sent once or a few times in a row and repeated, a packet every 0.5-500 ms (0.5-5 ms
// where copies come late or packets are reordered without identifications).
SessionSpec draw_session(Draw& d, std::size_t index, std::uint64_t description, double around_ms) {
    SessionSpec s;
    s.name = fmt::format("s{}", index);
    s.group = fmt::format("239.63.{}.{}", description % 250, index + 1);
    s.port = 5000;
    s.tsi = 10 + index;
    static constexpr FECEncodingID kSchemes[] = {FECEncodingID::NoCode, FECEncodingID::Raptor, FECEncodingID::RaptorQ,
                                                 FECEncodingID::ReedSolomonGF28};
    const FECEncodingID scheme = kSchemes[d.in(0, 3)];
    s.ip_identification = d.chance(0.85);
    // Some senders draw their identifications instead of counting them up.
    s.random_ip_identification = s.ip_identification && d.chance(0.1);
    s.order = d.chance(0.4) ? SendOrder::Rising : kOrders[d.in(0, std::size(kOrders) - 1)];
    s.block_window = static_cast<std::uint8_t>(d.in(1, 8));
    // The network's faults: copies (with identifications, up to 200 datagrams late; without,
    // within 50 ms) and reordering (4 places deep at most).
    const bool late_copies = d.chance(0.4);
    if (late_copies) s.copies.rate = d.real(0.01, 0.08);
    if (d.chance(0.35)) s.reorder = {d.real(0.02, 0.2), static_cast<std::uint32_t>(d.in(1, s.ip_identification ? 3 : 4))};
    const bool fast = (late_copies && s.ip_identification) || (!s.ip_identification && s.reorder.rate > 0);
    // The sessions of a description go at paces within a factor of two of each other, so that
    // each sends a few hundred packets.
    const double lo = std::max(0.5, around_ms > 0 ? around_ms / 2 : 0.0);
    const double hi = std::max(lo, fast ? 5.0 : around_ms > 0 ? std::min(500.0, around_ms * 2) : 500.0);
    const double pace_ms = std::exp(d.real(std::log(lo), std::log(std::max(lo, hi))));
    if (late_copies) {
        const double most = s.ip_identification ? 200 : std::max(0.0, std::floor(50.0 / pace_ms));
        s.copies.after = static_cast<std::uint32_t>(d.in(0, static_cast<std::uint64_t>(most)));
        // Without identifications that count up, what tells a copy is its short delay.
        if (!s.ip_identification || s.random_ip_identification) s.copies.within = std::chrono::milliseconds(50);
    }
    // The session's own FEC (its FDT instances): long symbols, a few packets an instance.
    s.fec = {scheme, kFdtSymbol, 64, scheme == FECEncodingID::NoCode ? 0u : 2u, 1, 4};
    s.bitrate = std::max<std::uint64_t>(1, static_cast<std::uint64_t>((kFdtSymbol + 100) * 8 * 1000 / pace_ms));
    s.fdt_repeat = std::chrono::milliseconds(d.in(500, 4000));
    s.fdt_burst = s.ip_identification && d.chance(0.3);
    s.symbols_per_packet = d.chance(0.7) ? 1 : static_cast<std::uint16_t>(d.in(2, 3));
    const bool many_blocks = d.chance(0.3);
    const auto max_symbols = static_cast<std::uint32_t>(many_blocks ? d.in(2, 200) : d.chance(0.3) ? d.in(1, 5) : d.in(1, 50));
    const auto block = static_cast<std::uint32_t>(many_blocks ? d.in(std::max<std::uint32_t>(1, (max_symbols + 39) / 40), 8)
                                                              : d.in((max_symbols + 2) / 3, max_symbols));
    const auto e = static_cast<std::uint16_t>(4 * d.in(4, 32));
    std::uint32_t parity = 0;
    if (scheme == FECEncodingID::ReedSolomonGF28) parity = static_cast<std::uint32_t>(d.in(1, std::min<std::uint32_t>(20, 255 - block)));
    if (scheme == FECEncodingID::Raptor || scheme == FECEncodingID::RaptorQ) parity = static_cast<std::uint32_t>(d.in(0, block));
    // Without identifications, where copies or reordering come: objects of two symbols or more,
    // passes at least 100 ms apart; without them, half the sessions so too.
    const bool spaced = !s.ip_identification && (s.copies.rate > 0 || s.reorder.rate > 0 || d.chance(0.5));
    const std::size_t files = d.in(1, many_blocks ? 2 : 5);
    s.parallel_files = static_cast<std::uint32_t>(files);
    for (std::size_t k = 0; k < files; ++k) {
        FileSpec f;
        f.location = fmt::format("http://passes/{}/{}/{}.bin", description, index, k);
        f.content_type = "application/octet-stream";
        const std::uint64_t symbols = d.in(spaced ? 2 : 1, std::max<std::uint32_t>(spaced ? 2 : 1, max_symbols));
        f.content = filler(symbols * e - d.in(0, e - 1), f.location);
        f.fec = FecSpec{scheme, e, block, parity, 1, 4};
        f.transfers = static_cast<std::uint32_t>(spaced || d.chance(0.5) ? 1 : d.in(2, 3));
        f.repeat = std::chrono::milliseconds(spaced ? d.in(100, 2000) : d.chance(0.3) ? 0 : d.in(50, 2000));
        f.repeat_from_start = !spaced && d.chance(0.3);
        s.files.push_back(std::move(f));
    }
    s.loss.fdt = false;
    if (d.chance(0.75)) s.loss.rate = d.real(0, 0.2);
    if (d.chance(0.3)) s.loss.bursts.emplace_back(d.in(0, 400), d.in(2, 8));
    if (d.chance(0.5)) s.jitter = d.real(0.05, 0.4);
    return s;
}

// A round of a session's files: the packets it sends, and its longest pause between passes (ms).
std::pair<double, double> round_of(const SessionSpec& s) {
    double packets = 0, pauses = 0;
    for (const FileSpec& f : s.files) {
        const double symbols = std::ceil(static_cast<double>(f.content.size()) / f.fec->symbol_length);
        const double blocks = std::ceil(symbols / f.fec->max_source_block_length);
        packets += (symbols + blocks * f.fec->max_parity) / s.symbols_per_packet * f.transfers;
        pauses = std::max(pauses, static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(*f.repeat).count()));
    }
    return {packets, pauses};
}

CaptureSpec draw_description(std::uint64_t seed) {
    Draw d(seed);
    CaptureSpec spec;
    spec.seed = seed;
    spec.close_sessions = false;
    // Identifications that wrap within the capture, now and then.
    spec.first_ip_id = static_cast<std::uint16_t>(d.chance(0.5) ? d.in(65000, 65535) : d.in(0, 65535));
    const std::size_t n = d.in(1, 2);
    // Long enough for two rounds of every session's files and more, at most 400 packets of a
    // session.
    double ms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SessionSpec& s = spec.sessions.emplace_back(draw_session(d, i, seed, i == 0 ? 0 : pace_ms(spec.sessions[0])));
        const auto [packets, pauses] = round_of(s);
        ms = std::max(ms, std::min(2.5 * (packets * pace_ms(s) + pauses), 400 * pace_ms(s) + pauses));
    }
    spec.duration = std::chrono::milliseconds(std::min<std::int64_t>(std::llround(ms), 300'000));
    return spec;
}

std::string describe(const CaptureSpec& spec) {
    std::string out = fmt::format("seed {} ({} s):", spec.seed, std::chrono::duration_cast<std::chrono::seconds>(spec.duration).count());
    for (const auto& s : spec.sessions) {
        const auto& f = *s.files[0].fec;
        out += fmt::format(" [{} fec {} E {} B {} P {}, {} files, order {}, window {}, pace {:.2f} ms, spp {}, loss {:.2f}{}, "
                           "reorder {:.2f}/{}, copies {:.2f}/{}, jitter {:.2f}, fdt burst {}, ids {}{}]",
                           s.name, int(f.scheme), f.symbol_length, f.max_source_block_length, f.max_parity,
                           s.chunk > 1 ? fmt::format("{} (in chunks of {}, {} at a time)", s.files.size(), s.chunk, s.parallel_files)
                                       : fmt::format("{}", s.files.size()),
                           s.order == SendOrder::Stride ? fmt::format("stride {}{}{}", s.stride, s.stride_over_object ? " over the object" : "",
                                                                      s.stride_from != 0 ? fmt::format(" from {}", s.stride_from) : "")
                                                          : std::string(send_order_name(s.order)),
                           int(s.block_window), pace_ms(s), s.symbols_per_packet, s.loss.rate,
                           s.loss.bursts.empty() ? "" : fmt::format(" burst {}+{}", s.loss.bursts[0].first, s.loss.bursts[0].second),
                           s.reorder.rate, s.reorder.depth, s.copies.rate, s.copies.after, s.jitter, s.fdt_burst,
                           s.ip_identification, s.random_ip_identification ? " (random)" : "");
        for (const auto& [from, to] : s.pauses) {
            out += fmt::format(" {{silent {}-{} ms}}", std::chrono::duration_cast<std::chrono::milliseconds>(from).count(),
                               std::chrono::duration_cast<std::chrono::milliseconds>(to).count());
        }
        for (const PassFault& f : s.pass_faults) {
            out += fmt::format(" {{{} file {} pass {} back {} depth {}{}}}", pass_fault_name(f.kind), f.file, f.pass, f.back, f.depth,
                               f.kind == PassFault::Kind::Burst ? fmt::format(" length {}", f.length) : std::string());
        }
    }
    return out;
}

// Orders that send each block's symbols rising, or falling: what a direction, once seen, tells.
bool sends_blocks_rising(SendOrder o) { return o == SendOrder::Rising || o == SendOrder::BlocksReversed || o == SendOrder::BlocksShuffled; }
bool sends_blocks_falling(SendOrder o) { return o == SendOrder::Falling || o == SendOrder::InterleavedFalling; }

// ---------------------------------------------------------------- what the receiver reports

using ObjectKey = std::pair<std::uint64_t, common::u128>;  // TSI, TOI

// The program's receiver settings, with an object time-out above the longest gaps inside a pass
// (5 files and an FDT instance at 500 ms a packet, jittered, the object's packets lost two in a
// row: about 15 s).
flute::ReceiverConfig config() {
    flute::ReceiverConfig c;
    c.max_object_cache_size = 26'214'400;
    c.object_timeout = std::chrono::seconds(30);
    c.max_objects_error = 100;
    c.object_receive_once = false;
    c.enable_fdt_expiration_check = false;
    return c;
}

std::shared_ptr<rxtest::Recorder> receive(const Capture& cap) {
    auto out = std::make_shared<rxtest::Recorder>();
    {
        flute::MultiReceiver rx(std::make_shared<rxtest::RecordingBuilder>(out), config(), false);
        SystemTime last_cleanup = cap.start;
        for (const auto& d : cap.datagrams) {
            (void)rx.push(flute::UDPEndpoint(std::nullopt, d.group, d.port), d.payload, d.time, nullptr, d.ip_id);
            // As the FLUTE actor does: a clean-up every 2 s of packet time.
            if (d.time - last_cleanup > std::chrono::seconds(1)) {
                rx.cleanup(d.time);
                last_cleanup = d.time;
            }
        }
        // The input ends, as a capture played once does.
        rx.end_input();
    }
    return out;
}

// ---------------------------------------------------------------- the generator's account

// When a pass's symbols decode its object: no code, all source symbols; Reed-Solomon (MDS), any
// K distinct symbols of each block; Raptor and RaptorQ, the library's decoder run over the
// symbols in the order they came (their decoding from K or a few more symbols is a matter of
// chance).
class Decodability {
public:
    Decodability(const flute::Oti& oti, std::uint64_t transfer_length) : oti_(oti) {
        auto p = flute::source_blocks(oti, transfer_length);
        if (!p.ok()) return;
        part_ = *p;
        blocks_.resize(part_.nb_blocks);
        for (std::uint64_t b = 0; b < part_.nb_blocks; ++b) {
            blocks_[b].k = part_.nb_source_symbols(b);
            if (fountain()) {
                auto dec = flute::make_fec_decoder(oti, static_cast<std::uint32_t>(b),
                                                   static_cast<std::uint32_t>(blocks_[b].k), part_.block_length(b));
                if (dec.ok()) blocks_[b].decoder = std::move(*dec);
            }
        }
        left_ = part_.nb_blocks;
    }
    // Takes one packet's symbols; true once the object decodes.
    bool take(const flute::PayloadID& pid, std::span<const std::uint8_t> payload) {
        if (left_ == 0 || pid.sbn >= blocks_.size()) return left_ == 0 && !blocks_.empty();
        Block& b = blocks_[pid.sbn];
        const std::uint64_t e = oti_.encoding_symbol_length;
        for (std::uint64_t at = 0, esi = pid.esi; at < payload.size() && !b.done; at += e, ++esi) {
            if (!b.seen.insert(esi).second) continue;
            const auto symbol = payload.subspan(at, std::min<std::uint64_t>(e, payload.size() - at));
            if (fountain()) {
                if (b.decoder) b.decoder->push_symbol(symbol, static_cast<std::uint32_t>(esi));
            } else if (oti_.fec_encoding_id == FECEncodingID::NoCode) {
                b.useful += esi < b.k;
            } else {
                ++b.useful;
            }
        }
        if (!b.done) {
            b.done = fountain() ? b.decoder && b.decoder->can_decode() && b.decoder->decode() : b.useful >= b.k;
            if (b.done) --left_;
        }
        return left_ == 0;
    }

private:
    bool fountain() const {
        return oti_.fec_encoding_id == FECEncodingID::Raptor || oti_.fec_encoding_id == FECEncodingID::RaptorQ;
    }
    struct Block {
        std::uint64_t k = 0;
        std::set<std::uint64_t> seen;
        std::uint64_t useful = 0;
        std::unique_ptr<flute::FecDecoder> decoder;
        bool done = false;
    };
    flute::Oti oti_;
    flute::SourceBlocks part_{};
    std::vector<Block> blocks_;
    std::uint64_t left_ = 0;
};

// A packet of a pass as it arrived (copies left out).
struct Arrived {
    SystemTime time{};
    flute::PayloadID pid;
    std::uint32_t n = 1;  // symbols
    const Datagram* datagram = nullptr;
};

struct Pass {
    std::uint64_t number = 0;  // the sender's
    std::vector<Arrived> packets;
    std::optional<flute::Oti> oti;
    std::uint64_t transfer_length = 0;
    std::uint64_t sent = 0;  // packets the sender gave in the pass, lost ones too
};

struct Account {
    std::map<std::pair<std::size_t, common::u128>, std::vector<Pass>> objects;   // by session, TOI
    std::map<std::pair<std::size_t, std::uint32_t>, std::vector<Pass>> fdts;     // by session, instance
};

Account account(const Capture& cap) {
    Account out;
    // A datagram is its pass's packet where it first came: a late one's copy may come before it.
    std::set<std::pair<std::size_t, std::uint64_t>> came;  // session, number
    for (const auto& d : cap.datagrams) {
        if (!came.insert({d.session, d.number}).second) continue;
        const auto pkt = flute::parse_alc_pkt(d.payload);
        if (!pkt.ok()) continue;
        const auto pid = flute::get_fec_inline_payload_id(*pkt);
        if (!pid.ok()) continue;
        std::vector<Pass>& passes = pkt->lct.toi == 0
                                        ? out.fdts[{d.session, pkt->fdt_info ? pkt->fdt_info->fdt_instance_id : 0}]
                                        : out.objects[{d.session, pkt->lct.toi}];
        // By the sender's pass, in the order they came within it: a pass's datagram may come
        // after the next pass's first.
        auto it = std::find_if(passes.rbegin(), passes.rend(), [&](const Pass& x) { return x.number <= d.pass; });
        if (it == passes.rend() || it->number != d.pass) it = std::make_reverse_iterator(passes.insert(it.base(), Pass{d.pass, {}, std::nullopt, 0, 0}) + 1);
        Pass& p = *it;
        if (!p.oti && pkt->oti && pkt->transfer_length) {
            p.oti = *pkt->oti;
            p.transfer_length = *pkt->transfer_length;
        }
        const std::uint64_t e = pkt->oti ? pkt->oti->encoding_symbol_length : 0;
        const auto n = static_cast<std::uint32_t>(e ? std::max<std::uint64_t>(1, (pkt->payload().size() + e - 1) / e) : 1);
        p.packets.push_back({d.time, *pid, n, &d});
    }
    return out;
}

// When the packets decode the object, in the order given.
std::optional<SystemTime> decoded(const Pass& p, const std::vector<Arrived>& packets) {
    if (!p.oti) return std::nullopt;
    Decodability dec(*p.oti, p.transfer_length);
    for (const Arrived& a : packets) {
        const auto pkt = flute::parse_alc_pkt(a.datagram->payload);
        if (dec.take(a.pid, pkt->payload())) return a.time;
    }
    return std::nullopt;
}

bool overlaps(const Arrived& a, const Arrived& b) {
    return a.pid.sbn == b.pid.sbn && a.pid.esi < b.pid.esi + b.n && b.pid.esi < a.pid.esi + a.n;
}
bool overlaps_any(const Pass& p, const Arrived& b) {
    return std::any_of(p.packets.begin(), p.packets.end(), [&](const Arrived& a) { return overlaps(a, b); });
}

std::string at(SystemTime t, SystemTime start) {
    return fmt::format("{:.3f} ms", static_cast<double>(std::chrono::duration_cast<Clock>(t - start).count()) / 1000);
}

struct Counts {
    std::size_t descriptions = 0, objects = 0, passes = 0, complete = 0, interrupted = 0, cut = 0, fdt_passes = 0;
    std::size_t left_out = 0, copies = 0, reordered = 0, lost = 0, sessions = 0, without_ids = 0, fdt_bursts = 0;
    std::map<int, std::size_t> passes_by_scheme;  // by FEC encoding ID
    std::map<SendOrder, std::size_t> passes_by_order;
    // Passes whose first packets their predecessor lacked, by order: those the receiver began
    // at their first packet, and those it began later.
    std::map<SendOrder, std::size_t> lacked_exact, lacked_late;
    std::map<SendOrder, std::size_t> behind_exact, behind_late;  // of those, first packets behind in their block
    std::size_t counted_passes = 0, counted_receptions = 0, counted_whole = 0;
    std::size_t untold_passes = 0, untold_receptions = 0;
    // Objects of kept orders that go round rising from another symbol than ESI 0, close together
    // (see `goes_round_rising`), and those of them not held: shown, not held.
    std::size_t round_objects = 0, round_off = 0;
};

// A kept order of one block that goes round rising from another symbol than ESI 0, its passes
// closer together than 16 of its packets' gaps: the receiver takes it for a rising sender whose
// first pass lost its first packets (the pass rules' limits), where no pause tells.
bool goes_round_rising(const std::vector<Pass>& passes, SendOrder order) {
    if (order != SendOrder::RandomKept || passes.size() < 2) return false;
    const Pass& p = passes.front();
    std::vector<const Arrived*> sent;
    for (const Arrived& a : p.packets) sent.push_back(&a);
    std::sort(sent.begin(), sent.end(), [](const Arrived* a, const Arrived* b) { return a->datagram->number < b->datagram->number; });
    if (sent.size() < 2 || sent.front()->pid.esi == 0) return false;
    std::size_t down = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i]->pid.sbn != 0) return false;
        if (i > 0 && sent[i]->pid.esi < sent[i - 1]->pid.esi) ++down;
    }
    if (down != 1) return false;
    SystemTime::duration gaps{}, closest = SystemTime::duration::max();
    std::size_t n = 0;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const auto& k = passes[i].packets;
        for (std::size_t j = 1; j < k.size(); ++j, ++n) gaps += k[j].time - k[j - 1].time;
        if (i > 0) closest = std::min(closest, k.front().time - passes[i - 1].packets.back().time);
    }
    return n == 0 || closest < 16 * (gaps / static_cast<SystemTime::duration::rep>(n));
}

// How a reception ended, as its writer was told: "complete", "interrupted", "error" or "open".
std::string how(const rxtest::ObjectRecord& r) {
    const auto& c = r.calls;
    const auto last = std::find_if(c.rbegin(), c.rend(), [](const std::string& x) {
        return x == "complete" || x == "interrupted" || x == "error";
    });
    return last == c.rend() ? "open" : *last;
}

// Holds the receptions of one object to its passes, boundary after boundary. False when the
// object is left out: a pass none of whose packets the one before had (nothing tells where it
// begins).
bool check_object(const std::vector<Pass>& passes, const std::vector<const rxtest::ObjectRecord*>& rs,
                  const std::vector<std::uint8_t>& content, SendOrder order, SystemTime start, Counts& counts,
                  const std::string& trace) {
    std::size_t from = 0;  // where the current pass's own packets begin
    // How the receptions ended, counted once the object is held to its passes.
    struct {
        std::size_t complete = 0, interrupted = 0, cut = 0;
    } ends;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Pass& p = passes[i];
        if (from >= p.packets.size()) return false;
        const std::vector<Arrived> own(p.packets.begin() + static_cast<std::ptrdiff_t>(from), p.packets.end());
        std::size_t next_from = 0;
        if (i + 1 < passes.size()) {
            const Pass& q = passes[i + 1];
            // The next pass begins at its first packet, at the latest at its first one this pass held.
            std::size_t held = q.packets.size();
            for (std::size_t k = 0; k < q.packets.size() && held == q.packets.size(); ++k) {
                if (std::any_of(own.begin(), own.end(), [&](const Arrived& a) { return overlaps(a, q.packets[k]); })) held = k;
            }
            if (held == q.packets.size()) return false;
            if (i + 1 >= rs.size()) {
                ADD_FAILURE() << "fewer receptions than passes\n" << trace;
                return true;
            }
            // Packets that came at one moment cannot be told apart by the reception's start:
            // the first of them that agrees with how the reception before ended, and where
            // several do (a pass that had decoded takes the next one's packet as its tail), with
            // how the next one ends where its own packets decode.
            next_from = held + 1;
            std::size_t agrees = held + 1;
            for (std::size_t k = 0; k <= held; ++k) {
                if (q.packets[k].time != rs[i + 1]->started) continue;
                if (next_from > held) next_from = k;
                std::vector<Arrived> with = own;
                with.insert(with.end(), q.packets.begin(), q.packets.begin() + static_cast<std::ptrdiff_t>(k));
                const auto d = decoded(p, with);
                if (i < rs.size() && (d ? how(*rs[i]) == "complete" && rs[i]->ended == d
                                        : how(*rs[i]) == "interrupted" && rs[i]->ended == q.packets[k].time)) {
                    if (agrees > held) agrees = k;
                    const std::vector<Arrived> theirs(q.packets.begin() + static_cast<std::ptrdiff_t>(k), q.packets.end());
                    const auto dq = decoded(q, theirs);
                    if (!dq || (how(*rs[i + 1]) == "complete" && rs[i + 1]->ended == dq)) {
                        agrees = k;
                        break;
                    }
                }
            }
            if (agrees <= held) next_from = agrees;
            if (next_from > held) {
                ADD_FAILURE() << "pass " << q.number << " begins elsewhere than between its first packet and its first one "
                              << "its predecessor held (" << at(q.packets[held].time, start) << ")\n" << trace;
                return true;
            }
            if (held > 0) {
                ++(next_from == 0 ? counts.lacked_exact : counts.lacked_late)[order];
                // Behind its predecessor in its block, where the sender sends each block's
                // symbols one way: what the sender's order, once seen, tells.
                const bool rising = sends_blocks_rising(order);
                const bool falling = sends_blocks_falling(order);
                const Arrived& f = q.packets.front();
                const bool behind = std::any_of(own.begin(), own.end(), [&](const Arrived& a) {
                    return a.pid.sbn == f.pid.sbn && (rising ? a.pid.esi > f.pid.esi : falling && a.pid.esi < f.pid.esi);
                });
                if (behind) ++(next_from == 0 ? counts.behind_exact : counts.behind_late)[order];
            }
        }
        if (i >= rs.size()) {
            ADD_FAILURE() << "fewer receptions than passes\n" << trace;
            return true;
        }
        const rxtest::ObjectRecord& r = *rs[i];
        std::vector<Arrived> received = own;
        if (i + 1 < passes.size()) received.insert(received.end(), passes[i + 1].packets.begin(), passes[i + 1].packets.begin() + static_cast<std::ptrdiff_t>(next_from));
        EXPECT_EQ(at(r.started, start), at(own.front().time, start)) << trace;
        if (const auto d = decoded(p, received)) {
            ++ends.complete;
            EXPECT_EQ(how(r), "complete") << trace;
            EXPECT_EQ(r.ended ? at(*r.ended, start) : "open", at(*d, start)) << trace;
            EXPECT_EQ(r.data, content) << trace;
        } else if (i + 1 < passes.size()) {
            ++ends.interrupted;
            EXPECT_EQ(how(r), "interrupted") << " pass " << p.number << trace;
            EXPECT_EQ(r.ended ? at(*r.ended, start) : "open", at(passes[i + 1].packets[next_from].time, start)) << trace;
        } else {
            ++ends.cut;  // the capture ends before the pass does
            EXPECT_NE(how(r), "complete") << trace;
        }
        if (::testing::Test::HasFailure()) return true;
        from = next_from;
    }
    EXPECT_EQ(rs.size(), passes.size()) << trace;
    counts.complete += ends.complete;
    counts.interrupted += ends.interrupted;
    counts.cut += ends.cut;
    return true;
}

// Each FDT pass is an instance received once, when its own symbols decode.
void check_fdts(const CaptureSpec& spec, const Capture& cap, const rxtest::Recorder& got, const Account& want, Counts& counts) {
    using Span = std::pair<SystemTime, SystemTime>;
    std::map<std::uint64_t, std::vector<Span>> fdts, fdts_got;
    for (const auto& [key, passes] : want.fdts) {
        for (const Pass& p : passes) {
            if (const auto d = decoded(p, p.packets)) fdts[cap.sessions[key.first].tsi].emplace_back(p.packets.front().time, *d);
        }
    }
    for (std::size_t i = 0; i < got.fdt_times.size(); ++i) {
        const SystemTime end = got.fdt_times[i];
        fdts_got[got.fdt_tsis[i]].emplace_back(end - std::chrono::duration_cast<SystemTime::duration>(got.fdt_durations[i]),
                                                end);
    }
    const auto text = [&](const std::vector<Span>& v) {
        std::string out;
        for (const auto& [a, b] : v) out += "[" + at(a, cap.start) + ", " + at(b, cap.start) + "] ";
        return out;
    };
    for (auto& [tsi, list] : fdts) {
        counts.fdt_passes += list.size();
        const auto session = std::find_if(spec.sessions.begin(), spec.sessions.end(), [&](const SessionSpec& x) { return x.tsi == tsi; });
        if (session != spec.sessions.end() && untold(*session)) continue;
        if (session != spec.sessions.end() && counted_only(*session)) {
            counts.counted_passes += list.size();
            counts.counted_receptions += fdts_got[tsi].size();
            continue;
        }
        ASSERT_EQ(text(fdts_got[tsi]), text(list)) << "FDT instances of TSI " << tsi << ": received, then passes";
    }
}

// The receptions of each object (by TSI and TOI), and each object's file (by session and TOI).
std::map<ObjectKey, std::vector<const rxtest::ObjectRecord*>> receptions_by_object(const rxtest::Recorder& got) {
    std::map<ObjectKey, std::vector<const rxtest::ObjectRecord*>> out;
    for (const auto& r : got.objects) out[{r->tsi, r->toi}].push_back(r.get());
    return out;
}
std::map<std::pair<std::size_t, common::u128>, const FileSpec*> files_by_object(const Capture& cap) {
    std::map<std::pair<std::size_t, common::u128>, const FileSpec*> out;
    for (const auto& o : cap.objects) {
        for (const auto& f : cap.sessions[o.session].files) {
            if (f.location == o.location) out[{o.session, o.toi}] = &f;
        }
    }
    return out;
}

// Checks one capture; the failures name the description and the object.
void check(const CaptureSpec& spec, Counts& counts) {
    const std::string what = describe(spec);
    SCOPED_TRACE(what);
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;
    const auto got = receive(*cap);
    const Account want = account(*cap);
    auto receptions = receptions_by_object(*got);
    const auto files = files_by_object(*cap);
    ++counts.descriptions;
    for (const auto& s : spec.sessions) {
        ++counts.sessions;
        counts.without_ids += !s.ip_identification;
        counts.fdt_bursts += s.fdt_burst;
    }
    for (const auto& d : cap->datagrams) counts.copies += d.copy;
    for (const auto& s : cap->stats) {
        counts.reordered += s.reordered;
        counts.lost += s.dropped;
    }
    // Packets the sender gave per pass: the manifest numbers them in its order.
    std::map<std::tuple<std::size_t, common::u128, std::uint64_t>, std::set<std::uint64_t>> sent;
    for (const auto& d : cap->datagrams) {
        if (!d.copy && d.toi != 0) sent[{d.session, d.toi, d.pass}].insert(d.number);
    }
    for (const auto& [key, passes] : want.objects) {
        const auto [session, toi] = key;
        const SessionSpec& s = cap->sessions[session];
        const auto& rs = receptions[{s.tsi, toi}];
        const FileSpec& file = *files.at(key);
        std::string expected, received;
        for (const Pass& p : passes) {
            expected += fmt::format("[pass {} from {}, {} packets] ", p.number, at(p.packets.front().time, cap->start), p.packets.size());
        }
        for (const auto* r : rs) {
            received += fmt::format("[from {}, {}{}] ", at(r->started, cap->start), how(*r),
                                    r->ended ? " at " + at(*r->ended, cap->start) : std::string());
        }
        const std::string trace = fmt::format("session {} TOI {}\n  passes:     {}\n  receptions: {}", session,
                                              common::u128_to_string(toi), expected, received);
        if (untold(s)) {
            counts.untold_passes += passes.size();
            counts.untold_receptions += rs.size();
            continue;
        }
        if (counted_only(s)) {
            counts.counted_passes += passes.size();
            counts.counted_receptions += rs.size();
            // A pass that lost nothing decodes: some reception from within it completes, where its
            // first packet tells it began (its predecessor held it).
            for (std::size_t i = 0; i < passes.size(); ++i) {
                const Pass& p = passes[i];
                const auto d = decoded(p, p.packets);
                if (!d) continue;
                if (i > 0 && std::none_of(passes[i - 1].packets.begin(), passes[i - 1].packets.end(),
                                          [&](const Arrived& a) { return overlaps(a, p.packets.front()); })) {
                    continue;
                }
                // Whole: every packet the sender gave in the pass was received.
                const auto& numbers = sent[{session, toi, p.number}];
                if (numbers.empty() || *numbers.rbegin() - *numbers.begin() + 1 != numbers.size()) continue;
                ++counts.counted_whole;
                // A reception completes within it, or with the next pass's packets before the
                // first one it held (it may have begun with what came before).
                SystemTime until = p.packets.back().time;
                if (i + 1 < passes.size()) {
                    for (const Arrived& b : passes[i + 1].packets) {
                        until = std::max(until, b.time);
                        if (std::any_of(p.packets.begin(), p.packets.end(), [&](const Arrived& a) { return overlaps(a, b); })) break;
                    }
                }
                const bool complete = std::any_of(rs.begin(), rs.end(), [&](const rxtest::ObjectRecord* r) {
                    return how(*r) == "complete" && r->ended && *r->ended >= p.packets.front().time && *r->ended <= until &&
                           r->data == file.content;
                });
                EXPECT_TRUE(complete) << "pass " << p.number << " received whole, no reception of it complete\n" << trace;
            }
            continue;
        }
        if (goes_round_rising(passes, s.order)) {
            // The limit: held apart, what it gets counted, not failed.
            ::testing::TestPartResultArray failures;
            {
                const ::testing::ScopedFakeTestPartResultReporter reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                Counts apart;
                check_object(passes, rs, file.content, s.order, cap->start, apart, trace);
            }
            ++counts.round_objects;
            counts.round_off += failures.size() > 0;
            continue;
        }
        if (!check_object(passes, rs, file.content, s.order, cap->start, counts, trace)) {
            ++counts.left_out;
            continue;
        }
        if (::testing::Test::HasFailure()) return;
        ++counts.objects;
        counts.passes += passes.size();
        counts.passes_by_scheme[int(file.fec->scheme)] += passes.size();
        counts.passes_by_order[s.order] += passes.size();
    }
    check_fdts(spec, *cap, *got, want, counts);
}

TEST(CapgenPasses, OneReceptionPerPassOfEveryDescription) {
    constexpr std::uint64_t kDescriptions = 200;
    Counts counts;
    // CAPGEN_PASSES_SEED=N checks description N alone; with CAPGEN_PASSES_LAST=M, N to M (1 to
    // M without it): descriptions the ceiling below was not set on, counted, not held.
    const char* one = std::getenv("CAPGEN_PASSES_SEED");
    const char* last_env = std::getenv("CAPGEN_PASSES_LAST");
    const std::uint64_t first = one ? std::strtoull(one, nullptr, 10) : 1;
    const std::uint64_t last = last_env ? std::strtoull(last_env, nullptr, 10) : one ? first : kDescriptions;
    for (std::uint64_t seed = first; seed <= last; ++seed) {
        check(draw_description(seed), counts);
        if (::testing::Test::HasFailure()) return;
    }
    std::string orders;
    for (const auto& [o, n] : counts.passes_by_order) {
        orders += fmt::format(" {} {} (began late {} of {}, behind {} of {}),", send_order_name(o), n, counts.lacked_late[o],
                              counts.lacked_late[o] + counts.lacked_exact[o], counts.behind_late[o],
                              counts.behind_late[o] + counts.behind_exact[o]);
    }
    std::printf("%zu descriptions, %zu sessions (%zu without IPv4 identifications, %zu with FDT bursts): %zu objects, "
                "%zu passes (%zu complete, %zu interrupted by the next, %zu cut by the end; no code %zu, Raptor %zu, "
                "Reed-Solomon %zu, RaptorQ %zu; by order:%s), %zu FDT passes; %zu datagrams lost, %zu reordered, %zu copies; "
                "%zu objects left out (a pass none of whose packets its predecessor had); without identifications, with "
                "copies or reordering: %zu receptions of %zu passes, %zu passes whole; without identifications, passes "
                "within 50 ms of each other: %zu receptions of %zu passes; kept orders that go round rising from another "
                "symbol, close together: %zu objects, %zu of them not held\n",
                counts.descriptions, counts.sessions, counts.without_ids, counts.fdt_bursts, counts.objects,
                counts.passes, counts.complete, counts.interrupted, counts.cut,
                counts.passes_by_scheme[int(FECEncodingID::NoCode)], counts.passes_by_scheme[int(FECEncodingID::Raptor)],
                counts.passes_by_scheme[int(FECEncodingID::ReedSolomonGF28)],
                counts.passes_by_scheme[int(FECEncodingID::RaptorQ)], orders.c_str(), counts.fdt_passes, counts.lost,
                counts.reordered, counts.copies, counts.left_out, counts.counted_receptions, counts.counted_passes,
                counts.counted_whole, counts.untold_receptions, counts.untold_passes, counts.round_objects, counts.round_off);
    if (!one) {
        EXPECT_GE(counts.descriptions, 200u);
        // Within 2 % of the passes where only time and what follows tell a copy.
        EXPECT_LE(std::abs(double(counts.counted_receptions) - double(counts.counted_passes)),
                  0.02 * double(counts.counted_passes));
    }
}


// ---------------------------------------------------------------- one fault stays local
//
// Descriptions of their own: small and large objects in one session under 5-25 % loss, every send
// order (a stride through each block or the whole object, source and repair symbols
// interleaved, the blocks shuffled, another order at every pass among them), and at most one
// fault placed in each file: a late datagram at a boundary (1 to 4 deep),
// a burst of 1 to 200 lost at a pass's start, a copy just after a boundary or after a silence.
//
// A pass is exact when a reception begins at its first packet received, completes exactly at the
// packet that makes its own symbols decode (or ends interrupted exactly when the next pass
// begins, or is not complete where the capture ends first), and no other reception begins before
// the next pass does. Where the sender keeps an order, every pass from an object's third on is
// exact, but for the passes next to a fault (the one before it, its own and the one after): one
// odd packet stays where it happened. Where identifications rise, a late datagram is its own
// pass's, whatever it came after: those passes are exact too. A pass none of whose packets its
// predecessor had is such a fault of itself (nothing tells it began), and so is a boundary that
// the network's reordering made so that nothing tells it when it comes (see `check_local`). A
// sender that changes its order, and the first two passes of every object, are held to what the
// first test holds: a pass begins between its first packet and its first one its predecessor
// held.

constexpr SendOrder kEveryOrder[] = {SendOrder::Falling,  SendOrder::BlocksReversed,    SendOrder::InterleavedFalling,
                                     SendOrder::RepairFirst, SendOrder::Random,        SendOrder::RandomKept,
                                     SendOrder::Stride,   SendOrder::InterleavedRepair, SendOrder::Changing};

bool keeps_order(SendOrder o) { return o != SendOrder::Random && o != SendOrder::Changing; }

// One session: 1-2 objects of 1-5 symbols beside 1-2 of 20-96 symbols in blocks of 16-64, sent
// once or 2-3 times in a row, repeated after 0-500 ms; a packet every 0.5-20 ms, 5-25 % lost;
// with identifications, copies (up to 200 datagrams late) and reordering now and then; and one
// fault placed in most files.
constexpr std::uint64_t kSmallSymbols = 5;  // the most a small object has

// An object's symbols, its last one short.
std::uint64_t symbols_of(const FileSpec& f) { return (f.content.size() + f.fec->symbol_length - 1) / f.fec->symbol_length; }

SessionSpec draw_fault_session(Draw& d, std::size_t index, std::uint64_t description, double around_ms) {
    SessionSpec s;
    s.name = fmt::format("f{}", index);
    s.group = fmt::format("239.64.{}.{}", description % 250, index + 1);
    s.port = 5000;
    s.tsi = 20 + index;
    static constexpr FECEncodingID kSchemes[] = {FECEncodingID::NoCode, FECEncodingID::NoCode, FECEncodingID::Raptor,
                                                 FECEncodingID::RaptorQ, FECEncodingID::ReedSolomonGF28};
    const FECEncodingID scheme = kSchemes[d.in(0, std::size(kSchemes) - 1)];
    s.ip_identification = d.chance(0.8);
    s.random_ip_identification = s.ip_identification && d.chance(0.1);
    s.order = d.chance(0.35) ? SendOrder::Rising : kEveryOrder[d.in(0, std::size(kEveryOrder) - 1)];
    s.stride = static_cast<std::uint32_t>(d.in(2, 5));
    s.block_window = static_cast<std::uint8_t>(d.in(1, 4));
    if (s.ip_identification && d.chance(0.3)) {
        s.copies.rate = d.real(0.01, 0.05);
        s.copies.after = static_cast<std::uint32_t>(d.in(0, 200));
        if (s.random_ip_identification) s.copies.within = std::chrono::milliseconds(50);
    }
    if (s.ip_identification && d.chance(0.3)) s.reorder = {d.real(0.02, 0.15), static_cast<std::uint32_t>(d.in(1, 3))};
    const double lo = std::max(0.5, around_ms > 0 ? around_ms / 2 : 0.0);
    const double hi = std::max(lo, around_ms > 0 ? std::min(20.0, around_ms * 2) : 20.0);
    const double pace = std::exp(d.real(std::log(lo), std::log(hi)));
    s.fec = {scheme, kFdtSymbol, 64, scheme == FECEncodingID::NoCode ? 0u : 2u, 1, 4};
    s.bitrate = std::max<std::uint64_t>(1, static_cast<std::uint64_t>((kFdtSymbol + 100) * 8 * 1000 / pace));
    s.fdt_repeat = std::chrono::milliseconds(d.in(500, 4000));
    s.symbols_per_packet = d.chance(0.8) ? 1 : 2;
    s.loss.fdt = false;
    s.loss.rate = d.real(0.05, 0.25);
    if (d.chance(0.3)) s.jitter = d.real(0.05, 0.3);
    // Without identifications, passes close together are told by their symbols: objects of 3
    // symbols or more there, or passes 100 ms apart at least.
    const bool spaced = !s.ip_identification && d.chance(0.5);
    const std::size_t small = d.in(1, 2), large = d.in(1, 2);
    for (std::size_t k = 0; k < small + large; ++k) {
        FileSpec f;
        f.location = fmt::format("http://local/{}/{}/{}.bin", description, index, k);
        f.content_type = "application/octet-stream";
        const bool big = k >= small;
        const std::uint64_t symbols = big ? d.in(20, 96) : d.in(!s.ip_identification && !spaced ? 3 : 1, kSmallSymbols);
        const auto block = static_cast<std::uint32_t>(big ? d.in(16, 64) : d.chance(0.5) ? symbols : 20);
        const auto e = static_cast<std::uint16_t>(4 * d.in(4, 32));
        std::uint32_t parity = 0;
        if (scheme == FECEncodingID::ReedSolomonGF28) parity = static_cast<std::uint32_t>(d.in(1, std::min<std::uint32_t>(20, 255 - block)));
        if (scheme == FECEncodingID::Raptor || scheme == FECEncodingID::RaptorQ) parity = static_cast<std::uint32_t>(d.in(0, (block + 1) / 2));
        f.content = filler(symbols * e - d.in(0, e - 1), f.location);
        f.fec = FecSpec{scheme, e, block, parity, 1, 4};
        f.transfers = static_cast<std::uint32_t>(spaced || d.chance(0.6) ? 1 : d.in(2, 3));
        f.repeat = std::chrono::milliseconds(spaced ? d.in(100, 500) : d.chance(0.3) ? 0 : d.in(20, 500));
        s.files.push_back(std::move(f));
        if (d.chance(0.25)) continue;
        PassFault fault;
        fault.kind = static_cast<PassFault::Kind>(d.in(0, 3));
        fault.file = k;
        fault.pass = d.in(1, 3);
        fault.back = static_cast<std::uint32_t>(d.in(1, 4));
        fault.depth = static_cast<std::uint32_t>(d.in(fault.kind == PassFault::Kind::CopyAfterPause ? 0 : 1, 4));
        fault.length = d.chance(0.5) ? d.in(1, 16) : d.in(17, 200);
        s.pass_faults.push_back(fault);
    }
    s.parallel_files = static_cast<std::uint32_t>(d.in(1, s.files.size()));
    // Half the stride senders stride through the whole object, its blocks interleaved, and half
    // those that send the last block first keep a shuffled order of the blocks instead (drawn
    // apart, so that every other draw stays as it was).
    Draw apart(description * 131 + index, 4243);
    if (s.order == SendOrder::Stride) s.stride_over_object = apart.chance(0.5);
    if (s.order == SendOrder::BlocksReversed && apart.chance(0.5)) s.order = SendOrder::BlocksShuffled;
    // And half the stride senders begin each pass at another round than ESI 0's.
    if (s.order == SendOrder::Stride && apart.chance(0.5)) s.stride_from = static_cast<std::uint32_t>(apart.in(1, s.stride - 1));
    // A third of the senders of parallel files give each object's packets in chunks, so that an
    // object pauses within its passes.
    if (s.parallel_files > 1 && apart.chance(0.35)) s.chunk = static_cast<std::uint32_t>(apart.in(2, 8));
    return s;
}

CaptureSpec draw_fault_description(std::uint64_t seed) {
    Draw d(seed, 7919);
    CaptureSpec spec;
    spec.seed = seed + 100'000;
    spec.close_sessions = false;
    spec.first_ip_id = static_cast<std::uint16_t>(d.chance(0.5) ? d.in(65000, 65535) : d.in(0, 65535));
    const std::size_t n = d.in(1, 2);
    // Seven rounds of every file, and more: a fault at a pass up to the fourth leaves passes after
    // it to hold exact.
    double ms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SessionSpec& s = spec.sessions.emplace_back(draw_fault_session(d, i, seed, i == 0 ? 0 : pace_ms(spec.sessions[0])));
        const auto [packets, pauses] = round_of(s);
        ms = std::max(ms, 7 * (packets * pace_ms(s) / s.parallel_files + pauses));
    }
    spec.duration = std::chrono::milliseconds(std::min<std::int64_t>(std::llround(ms), 120'000));
    // A fifth of the sessions fall silent once, 20-400 ms, wherever their passes are then.
    for (std::size_t i = 0; i < spec.sessions.size(); ++i) {
        Draw apart(seed * 137 + i, 6151);
        if (!apart.chance(0.2)) continue;
        const Duration at = std::chrono::duration_cast<Duration>(apart.real(0.15, 0.85) * spec.duration);
        spec.sessions[i].pauses.emplace_back(at, at + std::chrono::milliseconds(apart.in(20, 400)));
    }
    return spec;
}

struct LocalCounts {
    std::size_t descriptions = 0, sessions = 0, objects = 0, passes = 0, lost = 0, copies = 0, reordered = 0;
    std::size_t held = 0, off = 0;              // passes held exact, and those that were not
    std::size_t relaxed = 0, relaxed_off = 0;   // held as the first test holds them
    std::size_t near = 0, near_exact = 0;       // passes next to a fault, and those exact all the same
    std::size_t untold = 0;                     // passes none of whose packets their predecessor had
    std::size_t reordered_at_boundary = 0;      // boundaries reordered so that nothing tells it when it comes
    std::map<SendOrder, std::size_t> held_by_order, off_by_order;
    // By order, object size (1-5 symbols or more) and how an object's passes follow each other:
    // where a kept order shows no direction and passes come back to back, nothing in the packets
    // tells a cut turned round.
    std::map<std::pair<SendOrder, std::string>, std::pair<std::size_t, std::size_t>> by_spacing;  // held, off
    std::map<SendOrder, std::size_t> lacked_exact, lacked_late, behind_exact, behind_late;
    std::map<PassFault::Kind, std::size_t> placed;                    // faults placed in objects checked
    std::map<PassFault::Kind, std::size_t> near_by_fault, near_exact_by_fault;
    std::map<std::string, std::size_t> after_fault_off;  // passes off past a fault's neighbours, by the fault before
    std::map<std::string, std::size_t> shapes;           // how passes held exact were off
    std::vector<std::string> traces;                     // the first objects off
    std::size_t most_traces = 12;
    std::size_t objects_off = 0;
};

// What the receptions of one pass are, against its packets: empty when exact, else how it is off.
std::string off_shape(const std::vector<Pass>& passes, std::size_t i, const std::vector<const rxtest::ObjectRecord*>& rs,
                      const std::vector<std::uint8_t>& content) {
    const Pass& p = passes[i];
    const SystemTime first = p.packets.front().time;
    // A later pass whose first packet came before this one's (this pass's packets all late) does
    // not end it, the next one after does; and a reception begun at the first packet of an
    // earlier pass that came after this one's first is that pass's.
    std::optional<SystemTime> next;
    std::vector<SystemTime> begun_after;  // firsts of earlier passes, after this one's and before `next`
    for (std::size_t j = i + 1; j < passes.size(); ++j) {
        const SystemTime t = passes[j].packets.front().time;
        if (t >= first) {
            next = t;
            break;
        }
    }
    for (std::size_t j = 0; j < i; ++j) {
        const SystemTime t = passes[j].packets.front().time;
        if (t > first && (!next || t < *next)) begun_after.push_back(t);
    }
    // Passes that begin at one instant (a pass of one packet, and the next one's first with it)
    // take the receptions begun then in turn: their start cannot tell them apart.
    std::size_t tied_before = 0;
    for (std::size_t j = i; j > 0 && passes[j - 1].packets.front().time == first; --j) ++tied_before;
    const bool tied_after = next && *next == first;
    std::vector<const rxtest::ObjectRecord*> within;
    std::size_t at_first = 0;
    for (const auto* r : rs) {
        if (r->started == first && at_first++ < tied_before) continue;
        if (r->started == first && tied_after && at_first > tied_before + 1) continue;
        if (std::find(begun_after.begin(), begun_after.end(), r->started) != begun_after.end()) continue;
        if (r->started >= first && (!next || r->started < *next || (tied_after && r->started == first))) within.push_back(r);
    }
    const auto covering = std::find_if(rs.begin(), rs.end(), [&](const rxtest::ObjectRecord* r) {
        return r->started < first && (!r->ended || *r->ended >= first);
    });
    if (within.empty()) return covering != rs.end() ? "runs on from a reception begun before it" : "no reception";
    const rxtest::ObjectRecord& r = *within.front();
    if (r.started != first) {
        const auto late = std::count_if(p.packets.begin(), p.packets.end(), [&](const Arrived& a) { return a.time < r.started; });
        return covering != rs.end() ? "begins late, the reception before running on into it"
                                    : fmt::format("begins {} late", late == 1 ? "a packet" : late <= 4 ? "2-4 packets" : "over 4 packets");
    }
    if (within.size() > 1) return "another reception begins within it";
    const auto d = decoded(p, p.packets);
    const std::string ended = how(r);
    if (d) {
        if (ended != "complete") return fmt::format("{} though its own symbols decode", ended);
        if (!r.ended || *r.ended != *d) return r.ended && *r.ended > *d ? "completes late" : "completes early";
        if (r.data != content) return "complete with other bytes";
        return {};
    }
    if (ended == "complete") return "complete though its own symbols do not decode";
    if (!next) return {};
    if (ended != "interrupted") return ended + " where it ends with the next pass";
    if (!r.ended || *r.ended != *next) return r.ended && *r.ended > *next ? "interrupted after the next pass began" : "interrupted before the next pass began";
    return {};
}

void check_local(std::uint64_t n, const CaptureSpec& spec, LocalCounts& counts) {
    const std::string what = fmt::format("CAPGEN_PASSES_SEED={}: {}", n, describe(spec));
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;
    const auto got = receive(*cap);
    const Account want = account(*cap);
    auto receptions = receptions_by_object(*got);
    const auto files = files_by_object(*cap);
    ++counts.descriptions;
    counts.sessions += spec.sessions.size();
    for (const auto& d : cap->datagrams) counts.copies += d.copy;
    for (const auto& s : cap->stats) {
        counts.reordered += s.reordered;
        counts.lost += s.dropped;
    }
    for (const auto& [key, passes] : want.objects) {
        const auto [session, toi] = key;
        const SessionSpec& s = cap->sessions[session];
        const auto& rs = receptions[{s.tsi, toi}];
        const FileSpec& file = *files.at(key);
        if (untold(s) || counted_only(s)) continue;  // not drawn so
        ++counts.objects;
        counts.passes += passes.size();
        // How each pass is held: exact, as the first test holds it, or not at all (next to a fault).
        enum class Hold { Exact, Relaxed, Near };
        std::vector<Hold> hold(passes.size());
        for (std::size_t i = 0; i < passes.size(); ++i) hold[i] = keeps_order(s.order) && i >= 2 ? Hold::Exact : Hold::Relaxed;
        const bool ids_rise = s.ip_identification && !s.random_ip_identification;
        std::vector<std::pair<std::uint64_t, std::string>> faults;  // pass, what
        for (const PlacedFault& f : cap->faults) {
            if (f.session != session || f.toi != toi) continue;
            ++counts.placed[f.kind];
            faults.emplace_back(f.pass, std::string(pass_fault_name(f.kind)) + (s.ip_identification ? "" : " without identifications"));
            if (f.kind == PassFault::Kind::Late && ids_rise) continue;  // told by the identifications
            for (std::size_t i = 0; i < passes.size(); ++i) {
                if (passes[i].number + 1 >= f.pass && passes[i].number <= f.pass + 1) {
                    hold[i] = Hold::Near;
                    ++counts.near_by_fault[f.kind];
                }
            }
        }
        // Passes i - 1 to i + 1 are next to a fault at pass i.
        const auto near_around = [&](std::size_t i) {
            for (std::size_t j = i - 1; j <= std::min(i + 1, passes.size() - 1); ++j) hold[j] = Hold::Near;
        };
        for (std::size_t i = 1; i < passes.size(); ++i) {
            const bool any_held = std::any_of(passes[i].packets.begin(), passes[i].packets.end(), [&](const Arrived& b) {
                return std::any_of(passes[i - 1].packets.begin(), passes[i - 1].packets.end(), [&](const Arrived& a) { return overlaps(a, b); });
            });
            if (any_held) continue;
            ++counts.untold;
            faults.emplace_back(passes[i].number, "a pass none of whose packets its predecessor had");
            near_around(i);
        }
        // The network's reordering at a boundary makes late datagrams of its own, which nothing
        // tells when they come: where identifications do not rise, one of the pass before that
        // came after the pass's first (as the late fault does); and one of the pass that came
        // before the pass's first sent, of a symbol the pass before lacked and that the kept
        // order sends after all the pass before had, so that it goes on with the pass before (as
        // the pass before's own last one would), where identifications do not rise, or where
        // they do and the pass before completes with it (the datagram that tells comes after).
        // Whether the kept order sends symbol `b` after `a`, as a pass that had both shows.
        const auto sent_after = [&](const Arrived& b, const Arrived& a) {
            for (const Pass& q : passes) {
                const auto at_b = std::find_if(q.packets.begin(), q.packets.end(), [&](const Arrived& x) { return overlaps(x, b); });
                const auto at_a = std::find_if(q.packets.begin(), q.packets.end(), [&](const Arrived& x) { return overlaps(x, a); });
                if (at_a != q.packets.end() && at_b != q.packets.end()) return at_b->datagram->number > at_a->datagram->number;
            }
            return false;
        };
        for (std::size_t i = 1; i < passes.size(); ++i) {
            const Pass& p = passes[i];
            const Pass& before = passes[i - 1];
            const Arrived& first_sent = *std::min_element(p.packets.begin(), p.packets.end(), [](const Arrived& a, const Arrived& b) {
                return a.datagram->number < b.datagram->number;
            });
            const bool before_decodes = ids_rise && decoded(before, before.packets).has_value();
            const bool swapped = keeps_order(s.order) && std::any_of(p.packets.begin(), p.packets.end(), [&](const Arrived& b) {
                if (b.datagram > first_sent.datagram || overlaps_any(before, b)) return false;
                if (!std::all_of(before.packets.begin(), before.packets.end(), [&](const Arrived& a) { return sent_after(b, a); })) return false;
                if (!ids_rise) return true;
                std::vector<Arrived> with = before.packets;
                with.push_back(b);
                return !before_decodes && decoded(before, with).has_value();
            });
            const bool crossed = !ids_rise && std::any_of(before.packets.begin(), before.packets.end(), [&](const Arrived& a) {
                return a.datagram > p.packets.front().datagram;
            });
            if (!swapped && !crossed) continue;
            ++counts.reordered_at_boundary;
            faults.emplace_back(p.number, crossed ? "a datagram of the pass before reordered after the pass's first"
                                                  : "the pass's first datagram reordered after one its predecessor lacked");
            near_around(i);
        }
        std::sort(faults.begin(), faults.end());
        std::string expected, received, offs;
        for (const Pass& p : passes) {
            expected += fmt::format("[pass {} from {}, {} packets] ", p.number, at(p.packets.front().time, cap->start), p.packets.size());
        }
        for (const auto* r : rs) {
            received += fmt::format("[from {}, {}{}] ", at(r->started, cap->start), how(*r), r->ended ? " at " + at(*r->ended, cap->start) : std::string());
        }
        bool object_off = false;
        const bool back_to_back = !file.repeat || file.repeat->count() == 0;
        const bool small = symbols_of(file) <= kSmallSymbols;
        auto& spaced = counts.by_spacing[{s.order, fmt::format("{} objects, {}", small ? "small" : "large",
                                                               back_to_back ? "back to back" : file.transfers > 1 ? "in runs, then paused" : "paused")}];
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const Pass& p = passes[i];
            const std::string shape = off_shape(passes, i, rs, file.content);
            const bool exact = shape.empty();
            // Passes whose first packets their predecessor lacked: began at their first, or later.
            if (i > 0 && hold[i] != Hold::Near && !overlaps_any(passes[i - 1], p.packets.front())) {
                const bool began_exact = std::any_of(rs.begin(), rs.end(), [&](const rxtest::ObjectRecord* r) { return r->started == p.packets.front().time; });
                ++(began_exact ? counts.lacked_exact : counts.lacked_late)[s.order];
                const SendOrder o = p.packets.front().datagram->order;
                const bool rising = sends_blocks_rising(o);
                const bool falling = sends_blocks_falling(o);
                const Arrived& f = p.packets.front();
                const bool behind = std::any_of(passes[i - 1].packets.begin(), passes[i - 1].packets.end(), [&](const Arrived& a) {
                    return a.pid.sbn == f.pid.sbn && (rising ? a.pid.esi > f.pid.esi : falling && a.pid.esi < f.pid.esi);
                });
                if (behind) ++(began_exact ? counts.behind_exact : counts.behind_late)[s.order];
            }
            switch (hold[i]) {
                case Hold::Near:
                    ++counts.near;
                    counts.near_exact += exact;
                    break;
                case Hold::Relaxed: {
                    ++counts.relaxed;
                    // Begins between its first packet and its first one its predecessor held.
                    SystemTime latest = p.packets.front().time;
                    if (i > 0) {
                        for (const Arrived& b : p.packets) {
                            latest = b.time;
                            if (overlaps_any(passes[i - 1], b)) break;
                        }
                    }
                    const bool began = std::any_of(rs.begin(), rs.end(), [&](const rxtest::ObjectRecord* r) {
                        return r->started >= p.packets.front().time && r->started <= latest;
                    });
                    if (!began) {
                        ++counts.relaxed_off;
                        ++counts.shapes["(first passes, changing orders) begins elsewhere than between its first packet and its first one held before"];
                        offs += fmt::format("  pass {}: begins elsewhere than between its first packet and its first one its predecessor held\n", p.number);
                        object_off = true;
                    }
                    break;
                }
                case Hold::Exact: {
                    ++counts.held;
                    ++counts.held_by_order[s.order];
                    ++spaced.first;
                    if (exact) break;
                    ++counts.off;
                    ++counts.off_by_order[s.order];
                    ++spaced.second;
                    ++counts.shapes[shape];
                    // The fault before it, if any.
                    std::string before = "no fault before";
                    for (const auto& [at_pass, kind] : faults) {
                        if (at_pass <= p.number) before = "after " + kind;
                    }
                    ++counts.after_fault_off[before];
                    offs += fmt::format("  pass {}: {} ({})\n", p.number, shape, before);
                    object_off = true;
                    break;
                }
            }
        }
        if (object_off) {
            ++counts.objects_off;
            if (counts.traces.size() < counts.most_traces) {
                std::string fault_text;
                for (const auto& [at_pass, kind] : faults) fault_text += fmt::format("{} at pass {}; ", kind, at_pass);
                counts.traces.push_back(fmt::format("{}\n session {} TOI {} ({} symbols, order {}), faults: {}\n  passes:     {}\n  receptions: {}\n{}",
                                                    what, session, common::u128_to_string(toi),
                                                    symbols_of(file),
                                                    send_order_name(s.order), fault_text.empty() ? "none" : fault_text, expected, received, offs));
            }
        }
    }
}

TEST(CapgenPasses, LocalAfterEachFault) {
    constexpr std::uint64_t kDescriptions = 50;
    LocalCounts counts;
    // CAPGEN_PASSES_TRACES=N shows the first N objects off (12 by default).
    if (const char* n = std::getenv("CAPGEN_PASSES_TRACES")) counts.most_traces = std::strtoull(n, nullptr, 10);
    // CAPGEN_PASSES_SEED=N checks description N alone; with CAPGEN_PASSES_LAST=M, N to M (1 to
    // M without it): descriptions the ceiling below was not set on, counted, not held.
    const char* one = std::getenv("CAPGEN_PASSES_SEED");
    const char* last_env = std::getenv("CAPGEN_PASSES_LAST");
    const std::uint64_t first = one ? std::strtoull(one, nullptr, 10) : 1;
    const std::uint64_t last = last_env ? std::strtoull(last_env, nullptr, 10) : one ? first : kDescriptions;
    for (std::uint64_t seed = first; seed <= last; ++seed) {
        check_local(seed, draw_fault_description(seed), counts);
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::string orders, faults, shapes, after, spacing;
    std::size_t none_off = 0;
    for (const auto& [k, n] : counts.by_spacing) {
        if (n.second > 0) spacing += fmt::format("\n    {} {}: {} off of {}", send_order_name(k.first), k.second, n.second, n.first);
        else none_off += n.first;
    }
    spacing += fmt::format("\n    the others: {}, none off", none_off);
    for (const auto& [o, n] : counts.held_by_order) {
        orders += fmt::format(" {} {} off of {} (began late {} of {}, behind {} of {}),", send_order_name(o), counts.off_by_order[o], n,
                              counts.lacked_late[o], counts.lacked_late[o] + counts.lacked_exact[o], counts.behind_late[o],
                              counts.behind_late[o] + counts.behind_exact[o]);
    }
    for (const auto& [k, n] : counts.placed) faults += fmt::format(" {} {} ({} passes next to it),", pass_fault_name(k), n, counts.near_by_fault[k]);
    for (const auto& [shape, n] : counts.shapes) shapes += fmt::format("\n    {} {}", n, shape);
    for (const auto& [before, n] : counts.after_fault_off) after += fmt::format("\n    {} {}", n, before);
    std::printf("%zu descriptions, %zu sessions: %zu objects, %zu passes; %zu datagrams lost, %zu reordered, %zu copies; faults placed:%s "
                "%zu passes none of whose packets their predecessor had, %zu boundaries reordered so that nothing tells it when it comes. Held exact: %zu passes, %zu off (in %zu objects), by order:%s "
                "held as the first test holds them: %zu, %zu off; next to a fault: %zu, %zu exact all the same.\n"
                "  how the passes held exact were off:%s\n  the passes off, by the fault before them:%s\n"
                "  the passes held exact, by order, size and how an object's passes follow each other:%s\n",
                counts.descriptions, counts.sessions, counts.objects, counts.passes, counts.lost, counts.reordered, counts.copies,
                faults.c_str(), counts.untold, counts.reordered_at_boundary, counts.held, counts.off, counts.objects_off, orders.c_str(), counts.relaxed,
                counts.relaxed_off, counts.near, counts.near_exact, shapes.c_str(), after.c_str(), spacing.c_str());
    // Not yet held to none: the receiver does not place every boundary after a fault (see the
    // pass rules' limits). Held to what it places today, so that a change that loses locality
    // somewhere shows. CAPGEN_PASSES_TRACES=N prints the first N objects off.
    if (std::getenv("CAPGEN_PASSES_TRACES")) {
        for (const auto& t : counts.traces) std::printf("%s\n", t.c_str());
    }
    EXPECT_GT(counts.held, 0u);
    if (!one && !last_env) {
        EXPECT_LE(counts.off, 12u) << "more passes held exact are off than before";
        EXPECT_LE(counts.relaxed_off, 5u) << "more first passes are off than before";
    }
}

// Captures described whole where one odd packet used to carry into every later pass: each pass
// of each object is held as above, and the passes off are counted, no more than today. A sender
// without identifications whose network copies a
// datagram now and then, after up to 8 others, so that some come after the session's pause
// between passes; a session of no-code objects of 1, 2, 5 and 50 symbols (blocks of 20),
// repeated every 300 ms, a tenth of the packets lost, or every other packet lost.
TEST(CapgenPasses, DescribedCapturesExact) {
    struct Case {
        const char* name;
        std::string json;
        std::size_t most_off;  // passes off today
    };
    const std::string small_objects = R"("files": [{"location": "http://s.test/1.bin", "size": 1000, "repeat_ms": 300},
        {"location": "http://s.test/2.bin", "size": 2000, "repeat_ms": 300},
        {"location": "http://s.test/5.bin", "size": 5000, "repeat_ms": 300},
        {"location": "http://s.test/50.bin", "size": 50000, "repeat_ms": 300}])";
    const std::vector<Case> cases = {
        {"copies after a pause, without identifications",
         R"({"duration_ms": 10000, "seed": 5, "close_sessions": false, "sessions": [{"name": "v", "group": "239.7.7.7",
             "port": 6000, "tsi": 3, "bitrate": 6000000, "parallel_files": 1, "ip_identification": false,
             "copies": {"rate": 0.04, "after": 8}, "fdt_repeat_ms": 600, "files": [{"location":
             "http://v.test/x.bin", "size": 15000, "repeat_ms": 350}, {"location": "http://v.test/y.bin",
             "size": 30000, "repeat_ms": 500}]}]})", 0},
        {"small objects beside a larger one, a tenth lost",
         R"({"duration_ms": 15000, "seed": 6, "close_sessions": false, "sessions": [{"name": "s", "group": "239.7.7.8",
             "port": 6000, "tsi": 4, "bitrate": 2000000, "loss": {"rate": 0.1, "fdt": false},
             "fec": {"scheme": "nocode", "symbol_length": 1000, "max_source_block_length": 20}, )" + small_objects + "}]}", 4},
        {"small objects beside a larger one, every other packet lost",
         R"({"duration_ms": 15000, "seed": 7, "close_sessions": false, "sessions": [{"name": "s", "group": "239.7.7.9",
             "port": 6000, "tsi": 5, "bitrate": 2000000, "loss": {"every": 2, "fdt": false},
             "fec": {"scheme": "nocode", "symbol_length": 1000, "max_source_block_length": 20}, )" + small_objects + "}]}", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = read_description(c.json, ".");
        ASSERT_TRUE(spec.ok()) << spec.error().message;
        auto cap = generate(*spec);
        ASSERT_TRUE(cap.ok()) << cap.error().message;
        const auto got = receive(*cap);
        const Account want = account(*cap);
        std::size_t passes = 0, receptions = 0, off = 0;
        std::string traces;
        auto by_object = receptions_by_object(*got);
        const auto files = files_by_object(*cap);
        for (const auto& [key, ps] : want.objects) {
            const auto [session, toi] = key;
            const auto& rs = by_object[{cap->sessions[session].tsi, toi}];
            const auto f = files.find(key);
            ASSERT_NE(f, files.end());
            const FileSpec* file = f->second;
            passes += ps.size();
            receptions += rs.size();
            std::string offs;
            for (std::size_t i = 0; i < ps.size(); ++i) {
                const std::string shape = off_shape(ps, i, rs, file->content);
                if (shape.empty()) continue;
                ++off;
                offs += fmt::format("  pass {} from {}: {}\n", ps[i].number, at(ps[i].packets.front().time, cap->start), shape);
            }
            if (!offs.empty() && traces.size() < 20000) {
                std::string received;
                for (const auto* r : rs) {
                    received += fmt::format("[from {}, {}{}] ", at(r->started, cap->start), how(*r), r->ended ? " at " + at(*r->ended, cap->start) : std::string());
                }
                traces += fmt::format("{} ({} passes):\n  receptions: {}\n{}", file->location, ps.size(), received, offs);
            }
        }
        // Held to what the receiver tells today, as above.
        std::printf("%s: %zu receptions for %zu passes, %zu passes off\n", c.name, receptions, passes, off);
        EXPECT_LE(off, c.most_off) << "more passes off than before";
        if (std::getenv("CAPGEN_PASSES_TRACES")) std::printf("%s", traces.c_str());
    }
}

}  // namespace
