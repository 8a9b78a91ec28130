// One reception per pass, against the generator's own account of its passes: seeded descriptions
// across paces, files side by side, FEC schemes, block shapes, repair symbols, back-to-back
// transfers, loss and bursts, reordering, copies and jitter, fed datagram by datagram to the
// multi-session receiver in packet time. Every pass that had a packet received is one reception
// that starts at that packet, completes exactly at the packet that makes its own symbols decode,
// or ends interrupted when the next pass begins.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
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
    explicit Draw(std::uint64_t seed) : rng(seed * 0x9e3779b97f4a7c15ull + 63) {}
    std::uint64_t in(std::uint64_t lo, std::uint64_t hi) { return lo + rng() % (hi - lo + 1); }
    double real(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(rng() >> 11) * 0x1p-53; }
    bool chance(double p) { return real(0, 1) < p; }
};

// One session: 1-5 files side by side of 1-50 symbols in 1-3 blocks, sent once or a few times in
// a row and repeated, a packet every 0.5-500 ms. Sessions without IPv4 identifications keep their
// packets over 1 ms apart and have no reordering, and their copies follow at once: without an
// identification, a datagram within 1 ms of another is what tells a copy or a late one.
constexpr std::uint16_t kFdtSymbol = 1400;
double pace_ms(const SessionSpec& s) { return (kFdtSymbol + 100) * 8 * 1000.0 / static_cast<double>(s.bitrate); }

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
    // The sessions of a description go at paces within a factor of two of each other, so that
    // each sends a few hundred packets.
    const double lo = std::max(s.ip_identification ? 0.5 : 2.0, around_ms > 0 ? around_ms / 2 : 0.0);
    const double hi = std::max(lo, around_ms > 0 ? std::min(500.0, around_ms * 2) : 500.0);
    const double pace_ms = std::exp(d.real(std::log(lo), std::log(hi)));
    // The session's own FEC (its FDT instances): long symbols, a few packets an instance.
    s.fec = {scheme, kFdtSymbol, 64, scheme == FECEncodingID::NoCode ? 0u : 2u, 1, 4};
    s.bitrate = std::max<std::uint64_t>(1, static_cast<std::uint64_t>((kFdtSymbol + 100) * 8 * 1000 / pace_ms));
    s.fdt_repeat = std::chrono::milliseconds(d.in(500, 4000));
    s.fdt_burst = s.ip_identification && d.chance(0.3);
    s.symbols_per_packet = d.chance(0.7) ? 1 : static_cast<std::uint16_t>(d.in(2, 3));
    const auto max_symbols = static_cast<std::uint32_t>(d.chance(0.3) ? d.in(1, 5) : d.in(1, 50));
    const auto block = static_cast<std::uint32_t>(d.in((max_symbols + 2) / 3, max_symbols));
    const auto e = static_cast<std::uint16_t>(4 * d.in(4, 32));
    std::uint32_t parity = 0;
    if (scheme == FECEncodingID::ReedSolomonGF28) parity = static_cast<std::uint32_t>(d.in(1, 20));
    if (scheme == FECEncodingID::Raptor || scheme == FECEncodingID::RaptorQ) {
        parity = static_cast<std::uint32_t>(d.in(0, block));
    }
    const std::size_t files = d.in(1, 5);
    s.parallel_files = static_cast<std::uint32_t>(files);
    for (std::size_t k = 0; k < files; ++k) {
        FileSpec f;
        f.location = fmt::format("http://passes/{}/{}/{}.bin", description, index, k);
        f.content_type = "application/octet-stream";
        const std::uint64_t symbols = d.in(1, max_symbols);
        f.content = filler(symbols * e - d.in(0, e - 1), f.location);
        f.fec = FecSpec{scheme, e, block, parity, 1, 4};
        f.transfers = static_cast<std::uint32_t>(d.chance(0.5) ? 1 : d.in(2, 3));
        f.repeat = std::chrono::milliseconds(d.chance(0.3) ? 0 : d.in(50, 2000));
        f.repeat_from_start = d.chance(0.3);
        s.files.push_back(std::move(f));
    }
    s.loss.fdt = false;
    if (d.chance(0.75)) s.loss.rate = d.real(0, 0.2);
    if (d.chance(0.3)) s.loss.bursts.emplace_back(d.in(0, 400), d.in(2, 8));
    if (s.ip_identification && d.chance(0.4)) s.reorder = {d.real(0.02, 0.2), static_cast<std::uint32_t>(d.in(1, 3))};
    if (d.chance(0.4)) s.copies = {d.real(0.01, 0.1), s.ip_identification ? static_cast<std::uint32_t>(d.in(0, 3)) : 0};
    if (d.chance(0.5)) s.jitter = d.real(0.05, 0.4);
    return s;
}

CaptureSpec draw_description(std::uint64_t seed) {
    Draw d(seed);
    CaptureSpec spec;
    spec.seed = seed;
    spec.close_sessions = false;
    const std::size_t n = d.in(1, 2);
    // Long enough for two rounds of every session's files and more, at most 300 packets of a
    // session.
    double ms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SessionSpec& s = spec.sessions.emplace_back(draw_session(d, i, seed, i == 0 ? 0 : pace_ms(spec.sessions[0])));
        double packets = 0, pauses = 0;
        for (const FileSpec& f : s.files) {
            const double symbols = std::ceil(static_cast<double>(f.content.size()) / f.fec->symbol_length);
            const double blocks = std::ceil(symbols / f.fec->max_source_block_length);
            packets += (symbols + blocks * f.fec->max_parity) / s.symbols_per_packet * f.transfers;
            pauses = std::max(pauses, static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(*f.repeat).count()));
        }
        ms = std::max(ms, std::min(2.5 * (packets * pace_ms(s) + pauses), 300 * pace_ms(s)));
    }
    spec.duration = std::chrono::milliseconds(std::min<std::int64_t>(std::llround(ms), 300'000));
    return spec;
}

std::string describe(const CaptureSpec& spec) {
    std::string out = fmt::format("seed {} ({} s):", spec.seed, std::chrono::duration_cast<std::chrono::seconds>(spec.duration).count());
    for (const auto& s : spec.sessions) {
        const auto& f = *s.files[0].fec;
        out += fmt::format(" [{} fec {} E {} B {} P {}, {} files, pace {:.2f} ms, spp {}, loss {:.2f}{}, reorder {:.2f}/{}, "
                           "copies {:.2f}/{}, jitter {:.2f}, fdt burst {}, ids {}]",
                           s.name, int(f.scheme), f.symbol_length, f.max_source_block_length, f.max_parity, s.files.size(),
                           pace_ms(s), s.symbols_per_packet, s.loss.rate,
                           s.loss.bursts.empty() ? "" : fmt::format(" burst {}+{}", s.loss.bursts[0].first, s.loss.bursts[0].second),
                           s.reorder.rate, s.reorder.depth, s.copies.rate, s.copies.after, s.jitter, s.fdt_burst,
                           s.ip_identification);
    }
    return out;
}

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
    }
    return out;
}

// ---------------------------------------------------------------- the generator's account

// When a pass's own symbols decode its object: no code, all source symbols; Reed-Solomon (MDS),
// any K distinct symbols of each block; Raptor and RaptorQ, the library's decoder run over the
// pass's symbols in the order they came (their decoding from K or a few more symbols is a matter
// of chance).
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

// What a pass's received packets say of where it stands in the sender's order: the furthest
// block, each block's highest symbol, the furthest (first symbol, block) of interleaved blocks.
struct Front {
    std::uint32_t max_sbn = 0;
    std::map<std::uint32_t, std::uint32_t> high;
    std::pair<std::uint32_t, std::uint32_t> round{0, 0};
    void add(const flute::PayloadID& p, std::uint32_t n) {
        max_sbn = std::max(max_sbn, p.sbn);
        auto [it, made] = high.try_emplace(p.sbn, p.esi + n - 1);
        if (!made) it->second = std::max(it->second, p.esi + n - 1);
        round = std::max(round, std::make_pair(p.esi, p.sbn));
    }
    // A packet that comes after all of these in one of the two rising orders.
    bool continued_by(const flute::PayloadID& p) const {
        const auto h = high.find(p.sbn);
        const bool blocks = max_sbn < p.sbn || (max_sbn == p.sbn && (h == high.end() || p.esi > h->second));
        return blocks || std::make_pair(p.esi, p.sbn) > round;
    }
};

struct Pass {
    std::uint64_t number = 0;  // the sender's
    SystemTime first{};
    flute::PayloadID first_symbol;
    std::optional<SystemTime> decoded;
    std::optional<Decodability> decodability;
    Front front;
};

struct Account {
    std::map<std::pair<std::size_t, common::u128>, std::vector<Pass>> objects;   // by session, TOI
    std::map<std::pair<std::size_t, std::uint32_t>, std::vector<Pass>> fdts;     // by session, instance
};

Account account(const Capture& cap) {
    Account out;
    for (const auto& d : cap.datagrams) {
        if (d.copy) continue;
        const auto pkt = flute::parse_alc_pkt(d.payload);
        if (!pkt.ok()) continue;
        const auto pid = flute::get_fec_inline_payload_id(*pkt);
        if (!pid.ok()) continue;
        std::vector<Pass>& passes = pkt->lct.toi == 0
                                        ? out.fdts[{d.session, pkt->fdt_info ? pkt->fdt_info->fdt_instance_id : 0}]
                                        : out.objects[{d.session, pkt->lct.toi}];
        if (passes.empty() || passes.back().number != d.pass) {
            EXPECT_TRUE(passes.empty() || passes.back().number < d.pass) << "a pass's packet after the next pass";
            passes.push_back(Pass{d.pass, d.time, *pid, std::nullopt, std::nullopt, {}});
        }
        Pass& p = passes.back();
        if (!p.decodability && pkt->oti && pkt->transfer_length) p.decodability.emplace(*pkt->oti, *pkt->transfer_length);
        const std::uint64_t e = pkt->oti ? pkt->oti->encoding_symbol_length : 0;
        const auto n = static_cast<std::uint32_t>(e ? std::max<std::uint64_t>(1, (pkt->payload().size() + e - 1) / e) : 1);
        p.front.add(*pid, n);
        if (!p.decoded && p.decodability && p.decodability->take(*pid, pkt->payload())) p.decoded = d.time;
    }
    return out;
}

// Two passes in a row that no rule can tell from one: the later one's first packet received comes
// after every packet received of the earlier one in a rising order (the earlier lost its end,
// the later its start), like a pass of repair symbols going on forward.
bool untellable(const std::vector<Pass>& passes) {
    for (std::size_t i = 1; i < passes.size(); ++i) {
        if (passes[i - 1].front.continued_by(passes[i].first_symbol)) return true;
    }
    return false;
}

std::string at(SystemTime t, SystemTime start) {
    return fmt::format("{:.3f} ms", static_cast<double>(std::chrono::duration_cast<Clock>(t - start).count()) / 1000);
}

struct Counts {
    std::size_t descriptions = 0, objects = 0, passes = 0, complete = 0, interrupted = 0, cut = 0, fdt_passes = 0;
    std::size_t left_out = 0, copies = 0, reordered = 0, lost = 0, sessions = 0, without_ids = 0, fdt_bursts = 0;
    std::map<int, std::size_t> passes_by_scheme;  // by FEC encoding ID
};

// How a reception ended, as its writer was told: "complete", "interrupted", "error" or "open".
std::string how(const rxtest::ObjectRecord& r) {
    const auto& c = r.calls;
    const auto last = std::find_if(c.rbegin(), c.rend(), [](const std::string& x) {
        return x == "complete" || x == "interrupted" || x == "error";
    });
    return last == c.rend() ? "open" : *last;
}

// Checks one capture; the failures name the description and the object.
void check(const CaptureSpec& spec, Counts& counts) {
    const std::string what = describe(spec);
    SCOPED_TRACE(what);
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;
    const auto got = receive(*cap);
    const Account want = account(*cap);
    std::map<ObjectKey, std::vector<const rxtest::ObjectRecord*>> receptions;
    for (const auto& r : got->objects) receptions[{r->tsi, r->toi}].push_back(r.get());
    std::map<std::pair<std::size_t, common::u128>, const FileSpec*> files;
    for (const auto& o : cap->objects) {
        for (const auto& f : cap->sessions[o.session].files) {
            if (f.location == o.location) files[{o.session, o.toi}] = &f;
        }
    }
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
    for (const auto& [key, passes] : want.objects) {
        const auto [session, toi] = key;
        if (untellable(passes)) {
            ++counts.left_out;
            continue;
        }
        ++counts.objects;
        const auto& rs = receptions[{cap->sessions[session].tsi, toi}];
        std::string expected, received;
        for (const Pass& p : passes) {
            expected += fmt::format("[pass {} from {}, {}] ", p.number, at(p.first, cap->start),
                                    p.decoded ? "decoded at " + at(*p.decoded, cap->start) : std::string("not decoded"));
        }
        for (const auto* r : rs) {
            received += fmt::format("[from {}, {}{}] ", at(r->started, cap->start), how(*r),
                                    r->ended ? " at " + at(*r->ended, cap->start) : std::string());
        }
        const std::string trace = fmt::format("session {} TOI {}\n  passes:     {}\n  receptions: {}", session,
                                              common::u128_to_string(toi), expected, received);
        ASSERT_EQ(rs.size(), passes.size()) << trace;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const Pass& p = passes[i];
            const rxtest::ObjectRecord& r = *rs[i];
            ++counts.passes;
            ++counts.passes_by_scheme[int(files.at(key)->fec->scheme)];
            ASSERT_EQ(r.started, p.first) << trace;
            if (p.decoded) {
                ++counts.complete;
                ASSERT_EQ(how(r), "complete") << trace;
                ASSERT_EQ(r.ended, p.decoded) << trace;
                ASSERT_EQ(r.data, files.at(key)->content) << trace;
            } else if (i + 1 < passes.size()) {
                ++counts.interrupted;
                ASSERT_EQ(how(r), "interrupted") << trace;
                ASSERT_EQ(r.ended, passes[i + 1].first) << trace;
            } else {
                ++counts.cut;  // the capture ends before the pass does
                ASSERT_NE(how(r), "complete") << trace;
            }
        }
    }
    // Each FDT pass is an instance received once, when its own symbols decode.
    using Span = std::pair<SystemTime, SystemTime>;
    std::map<std::uint64_t, std::vector<Span>> fdts, fdts_got;
    for (const auto& [key, passes] : want.fdts) {
        for (const Pass& p : passes) {
            if (p.decoded) fdts[cap->sessions[key.first].tsi].emplace_back(p.first, *p.decoded);
        }
    }
    for (std::size_t i = 0; i < got->fdt_times.size(); ++i) {
        const SystemTime end = got->fdt_times[i];
        fdts_got[got->fdt_tsis[i]].emplace_back(end - std::chrono::duration_cast<SystemTime::duration>(got->fdt_durations[i]),
                                                end);
    }
    const auto text = [&](const std::vector<Span>& v) {
        std::string out;
        for (const auto& [a, b] : v) out += "[" + at(a, cap->start) + ", " + at(b, cap->start) + "] ";
        return out;
    };
    for (auto& [tsi, list] : fdts) {
        counts.fdt_passes += list.size();
        ASSERT_EQ(text(fdts_got[tsi]), text(list)) << "FDT instances of TSI " << tsi << ": received, then passes";
    }
}

TEST(CapgenPasses, OneReceptionPerPassOfEveryDescription) {
    constexpr std::uint64_t kDescriptions = 200;
    Counts counts;
    // CAPGEN_PASSES_SEED=N checks description N alone.
    const char* one = std::getenv("CAPGEN_PASSES_SEED");
    const std::uint64_t first = one ? std::strtoull(one, nullptr, 10) : 1;
    for (std::uint64_t seed = first; seed <= (one ? first : kDescriptions); ++seed) {
        check(draw_description(seed), counts);
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::printf("%zu descriptions, %zu sessions (%zu without IPv4 identifications, %zu with FDT bursts): %zu objects, "
                "%zu passes (%zu complete, %zu interrupted by the next, %zu cut by the end; no code %zu, Raptor %zu, "
                "Reed-Solomon %zu, RaptorQ %zu), %zu FDT passes; %zu datagrams lost, %zu reordered, %zu copies; "
                "%zu objects left out (a pass going on forward from the one before)\n",
                counts.descriptions, counts.sessions, counts.without_ids, counts.fdt_bursts, counts.objects,
                counts.passes, counts.complete, counts.interrupted, counts.cut,
                counts.passes_by_scheme[int(FECEncodingID::NoCode)], counts.passes_by_scheme[int(FECEncodingID::Raptor)],
                counts.passes_by_scheme[int(FECEncodingID::ReedSolomonGF28)],
                counts.passes_by_scheme[int(FECEncodingID::RaptorQ)], counts.fdt_passes, counts.lost, counts.reordered,
                counts.copies, counts.left_out);
    if (!one) {
        EXPECT_GE(counts.descriptions, 200u);
    }
}

}  // namespace
