// The faults a description asks for are in the capture, and the generator's account of each
// datagram (its session's packet number, its pass, its IPv4 identification, whether it is a copy)
// is what the sender and the faults made of it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "flute/src/common/alc.hpp"
#include "tools/capgen/capgen.hpp"

namespace {

using namespace skerrow::capgen;
using flute::FECEncodingID;

struct Symbol {
    std::uint32_t sbn = 0, esi = 0;
};
Symbol symbol_of(const Datagram& d) {
    const auto p = flute::parse_alc_pkt(d.payload);
    const auto id = p.ok() ? flute::get_fec_inline_payload_id(*p) : common::Result<flute::PayloadID>(p.error());
    return id.ok() ? Symbol{id->sbn, id->esi} : Symbol{};
}

// One session of two files (12 and 5 symbols of 100 bytes) sent 3 times in a row each, a packet
// every millisecond.
SessionSpec session(std::size_t i) {
    SessionSpec s;
    s.group = fmt::format("239.7.0.{}", i + 1);
    s.port = 5000;
    s.tsi = 10 + i;
    s.fec = {FECEncodingID::NoCode, 100, 8, 0, 1, 4};
    s.bitrate = 1'600'000;  // (100 + 100) * 8 bits a millisecond
    s.parallel_files = 2;
    s.fdt_repeat = std::chrono::milliseconds(200);
    s.loss.fdt = false;
    for (const std::size_t size : {1200u, 500u}) {
        FileSpec f;
        f.location = fmt::format("http://faults/{}/{}.bin", i, size);
        f.content_type = "application/octet-stream";
        f.content = filler(size, f.location);
        f.transfers = 3;
        f.repeat = std::chrono::milliseconds(100);
        s.files.push_back(std::move(f));
    }
    return s;
}

std::vector<const Datagram*> of_session(const Capture& cap, std::size_t i) {
    std::vector<const Datagram*> out;
    for (const auto& d : cap.datagrams) {
        if (d.session == i) out.push_back(&d);
    }
    return out;
}

TEST(CapgenFaults, EachFaultIsInTheCapture) {
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(2);
    spec.close_sessions = false;
    enum { kPlain, kCopies, kReorder, kBursts, kJitter, kFdtBurst, kNoIds, kPaused, kSessions };
    for (std::size_t i = 0; i < kSessions; ++i) spec.sessions.push_back(session(i));
    spec.sessions[kCopies].copies = {0.3, 3, std::nullopt};
    spec.sessions[kReorder].reorder = {0.3, 3};
    spec.sessions[kBursts].loss.bursts = {{10, 4}, {40, 1}};
    spec.sessions[kBursts].loss.fdt = true;
    spec.sessions[kJitter].jitter = 0.4;
    for (auto& f : spec.sessions[kJitter].files) f.repeat = std::chrono::milliseconds(0);  // a packet in every slot
    spec.sessions[kFdtBurst].fdt_burst = true;
    spec.sessions[kNoIds].ip_identification = false;
    spec.sessions[kPaused].pauses = {{std::chrono::milliseconds(500), std::chrono::milliseconds(1500)}};
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;

    {
        SCOPED_TRACE("passes as the sender sent them");
        // Without faults the packets come in the sender's order, numbered from 0; each pass of
        // an object begins with its first symbol, and its passes follow one another from 0.
        const auto ds = of_session(*cap, kPlain);
        std::map<common::u128, std::uint64_t> next_pass;
        std::uint64_t n = 0;
        for (const Datagram* d : ds) {
            EXPECT_EQ(d->number, n++);
            const Symbol s = symbol_of(*d);
            auto& next = next_pass[d->toi];
            if (s.sbn == 0 && s.esi == 0) {
                EXPECT_EQ(d->pass, next) << "TOI " << common::u128_to_string(d->toi) << " at " << d->number;
                next = d->pass + 1;
            } else {
                EXPECT_EQ(d->pass + 1, next) << "TOI " << common::u128_to_string(d->toi) << " at " << d->number;
            }
        }
        EXPECT_GE(next_pass.size(), 3u);  // the FDT instance and both files
        for (const auto& [toi, passes] : next_pass) EXPECT_GE(passes, toi == 0 ? 3u : 6u);
    }
    {
        SCOPED_TRACE("copies");
        // A copy is the datagram again, identification included, after at most 3 others of its
        // session and at the time of the one it follows.
        const auto ds = of_session(*cap, kCopies);
        std::size_t copies = 0;
        for (std::size_t k = 0; k < ds.size(); ++k) {
            if (!ds[k]->copy) continue;
            ++copies;
            std::size_t others = 0;
            std::size_t j = k;
            while (j-- > 0 && (ds[j]->copy || ds[j]->payload != ds[k]->payload)) others += !ds[j]->copy;
            ASSERT_LT(j, k) << "a copy of no datagram";
            EXPECT_EQ(ds[j]->ip_id, ds[k]->ip_id);
            EXPECT_EQ(ds[j]->number, ds[k]->number);
            EXPECT_LE(others, 3u);
            EXPECT_EQ(ds[k]->time, ds[k - 1]->time);
        }
        EXPECT_GT(copies, 20u);
    }
    {
        SCOPED_TRACE("reordering");
        // Late by at most 3 packets of the session (packets sent after it that came before it),
        // and never into the next pass of its object.
        const auto ds = of_session(*cap, kReorder);
        std::size_t late = 0;
        std::map<common::u128, std::uint64_t> pass;
        for (std::size_t k = 0; k < ds.size(); ++k) {
            const auto before = std::count_if(ds.begin(), ds.begin() + static_cast<std::ptrdiff_t>(k),
                                              [&](const Datagram* e) { return e->number > ds[k]->number; });
            EXPECT_LE(before, 3) << "packet " << ds[k]->number << " " << [&] {
                std::string o;
                for (std::size_t j = k >= 8 ? k - 8 : 0; j <= k; ++j) o += fmt::format("{}/{} ", ds[j]->number, ds[j]->pass);
                return o;
            }();
            late += before > 0;
            EXPECT_GE(ds[k]->pass, pass[ds[k]->toi]);
            pass[ds[k]->toi] = ds[k]->pass;
        }
        EXPECT_GT(late, 20u);
    }
    {
        SCOPED_TRACE("bursts");
        std::set<std::uint64_t> numbers;
        for (const Datagram* d : of_session(*cap, kBursts)) numbers.insert(d->number);
        for (std::uint64_t n = 0; n < 60; ++n) {
            EXPECT_EQ(numbers.contains(n), !((n >= 10 && n < 14) || n == 40)) << n;
        }
    }
    {
        SCOPED_TRACE("jitter");
        // Each gap between two slots of the session is the period scaled by 0.6 to 1.4 (the
        // sender leaves a slot empty now and then, between transfers).
        const auto ds = of_session(*cap, kJitter);
        std::set<SystemTime::duration> gaps;
        std::size_t one_slot = 0;
        for (std::size_t k = 1; k < ds.size(); ++k) {
            const auto gap = ds[k]->time - ds[k - 1]->time;
            EXPECT_GE(gap, std::chrono::microseconds(599)) << k;
            if (gap > std::chrono::microseconds(1401)) continue;
            ++one_slot;
            gaps.insert(gap);
        }
        EXPECT_GT(one_slot, ds.size() * 9 / 10);
        EXPECT_GT(gaps.size(), 50u);
    }
    {
        SCOPED_TRACE("FDT bursts");
        // The packets of each FDT transfer follow one another within microseconds; the session's
        // other packets keep their pace.
        const auto ds = of_session(*cap, kFdtBurst);
        std::size_t in_bursts = 0;
        for (std::size_t k = 1; k < ds.size(); ++k) {
            if (ds[k]->toi != 0 || ds[k - 1]->toi != 0 || ds[k]->pass != ds[k - 1]->pass) continue;
            EXPECT_LE(ds[k]->time - ds[k - 1]->time, std::chrono::microseconds(1));
            ++in_bursts;
        }
        EXPECT_GT(in_bursts, 0u);
    }
    {
        SCOPED_TRACE("pauses");
        // Nothing in the pause; the sender goes on after it with the next packet it had, at the
        // pace of the others.
        const auto ds = of_session(*cap, kPaused);
        const auto at = [&](int ms) { return spec.start + std::chrono::milliseconds(ms); };
        std::size_t before = 0, after = 0;
        for (std::size_t k = 0; k < ds.size(); ++k) {
            EXPECT_FALSE(ds[k]->time >= at(500) && ds[k]->time < at(1500)) << k;
            before += ds[k]->time < at(500);
            after += ds[k]->time >= at(1500);
            if (k > 0) {
                EXPECT_EQ(ds[k]->number, ds[k - 1]->number + 1);
            }
        }
        const auto plain = of_session(*cap, kPlain);
        EXPECT_EQ(before, static_cast<std::size_t>(std::count_if(plain.begin(), plain.end(), [&](const Datagram* d) { return d->time < at(500); })));
        EXPECT_GT(after, 100u);
    }
    {
        SCOPED_TRACE("identifications");
        for (const Datagram* d : of_session(*cap, kNoIds)) EXPECT_EQ(d->ip_id, 0);
        // Elsewhere they rise in the order the sender sent (reordered and copied datagrams keep
        // theirs).
        std::vector<const Datagram*> sent;
        for (const auto& d : cap->datagrams) {
            if (d.session != kNoIds && !d.copy) sent.push_back(&d);
        }
        std::sort(sent.begin(), sent.end(), [](const Datagram* a, const Datagram* b) { return a->ip_id < b->ip_id; });
        for (std::size_t i = 0; i < kSessions; ++i) {
            std::uint64_t number = 0;
            bool first = true;
            for (const Datagram* d : sent) {
                if (d->session != i) continue;
                if (!first) {
                    EXPECT_GT(d->number, number) << "session " << i;
                }
                number = d->number;
                first = false;
            }
        }
    }
    // The manifest says it all.
    const std::string manifest = manifest_jsonl(*cap);
    for (const char* key : {"\"number\":", "\"pass\":", "\"ip_id\":", "\"copy\":true"}) {
        EXPECT_NE(manifest.find(key), std::string::npos) << key;
    }
}

// One session of one file, three blocks of 4 source symbols and 2 repair symbols (Reed-Solomon),
// the sender interleaving two blocks at a time, in `order`.
CaptureSpec one_file_in(SendOrder order, Duration duration) {
    CaptureSpec spec;
    spec.duration = duration;
    spec.close_sessions = false;
    SessionSpec s = session(0);
    s.fec = {FECEncodingID::ReedSolomonGF28, 100, 4, 2, 1, 4};
    s.block_window = 2;
    s.order = order;
    s.files.resize(1);
    s.files[0].fec = s.fec;
    s.files[0].content = filler(1200, "orders");
    spec.sessions.push_back(s);
    return spec;
}

// Each send order moves the packets of every transfer between that transfer's slots, and the
// manifest names it: three blocks of 4 source symbols and 2 repair symbols (Reed-Solomon), the
// sender interleaving two blocks at a time.
TEST(CapgenFaults, SendOrders) {
    using Pass = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (sbn, esi) as sent
    std::vector<std::vector<SendOrder>> took;  // per call: the order each pass took
    const auto passes_of = [&took](SendOrder order, bool over_object = false, std::uint32_t from = 0) {
        CaptureSpec spec = one_file_in(order, std::chrono::seconds(1));
        spec.sessions[0].stride_over_object = over_object;
        spec.sessions[0].stride_from = from;
        auto cap = generate(spec);
        EXPECT_TRUE(cap.ok());
        std::map<std::uint64_t, Pass> passes;
        std::map<std::uint64_t, std::set<SendOrder>> orders;
        for (const Datagram* d : of_session(*cap, 0)) {
            if (d->toi == 0) continue;
            const Symbol x = symbol_of(*d);
            passes[d->pass].emplace_back(x.sbn, x.esi);
            orders[d->pass].insert(d->order);
        }
        took.emplace_back();
        for (const auto& [n, o] : orders) {
            EXPECT_EQ(o.size(), 1u) << "pass " << n << " in one order";
            took.back().push_back(*o.begin());
        }
        EXPECT_NE(manifest_jsonl(*cap).find(fmt::format("\"order\":\"{}\"", send_order_name(order))), std::string::npos);
        std::vector<Pass> out;
        for (auto& [n, p] : passes) out.push_back(std::move(p));
        EXPECT_GE(out.size(), 3u);
        return out;
    };
    const std::vector<Pass> rising = passes_of(SendOrder::Rising);
    ASSERT_GE(rising.size(), 3u);
    const Pass sender = rising[0];
    ASSERT_EQ(sender.size(), 18u);
    const auto sorted = [](Pass p, auto less) {
        std::stable_sort(p.begin(), p.end(), less);
        return p;
    };
    struct Case {
        SendOrder order;
        std::optional<Pass> each;  // every pass, where the order fixes it
    };
    Pass falling(sender.rbegin(), sender.rend());
    const std::vector<Case> cases = {
        {SendOrder::Rising, sender},
        {SendOrder::Falling, falling},
        {SendOrder::BlocksReversed, sorted(sender, [](const auto& a, const auto& b) { return a.first > b.first; })},
        {SendOrder::InterleavedFalling,
         sorted(sender, [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; })},
        {SendOrder::RepairFirst, sorted(sender, [](const auto& a, const auto& b) {
             if (a.first != b.first) return a.first < b.first;
             return (a.second >= 4) > (b.second >= 4);
         })},
        {SendOrder::Random, std::nullopt},
        {SendOrder::RandomKept, std::nullopt},
        // A stride of 3 through each block's six packets, blocks in turn.
        {SendOrder::Stride, Pass{{0, 0}, {0, 3}, {0, 1}, {0, 4}, {0, 2}, {0, 5}, {1, 0}, {1, 3}, {1, 1}, {1, 4}, {1, 2}, {1, 5},
                                 {2, 0}, {2, 3}, {2, 1}, {2, 4}, {2, 2}, {2, 5}}},
        // A repair symbol after every second source symbol, blocks in turn.
        {SendOrder::InterleavedRepair, Pass{{0, 0}, {0, 1}, {0, 4}, {0, 2}, {0, 3}, {0, 5}, {1, 0}, {1, 1}, {1, 4}, {1, 2},
                                            {1, 3}, {1, 5}, {2, 0}, {2, 1}, {2, 4}, {2, 2}, {2, 3}, {2, 5}}},
        {SendOrder::Changing, std::nullopt},
        {SendOrder::BlocksShuffled, std::nullopt},
    };
    std::map<SendOrder, Pass> fixed;
    for (const Case& c : cases) {
        if (c.each) fixed[c.order] = *c.each;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(send_order_name(c.order)));
        const auto passes = passes_of(c.order);
        ASSERT_GE(passes.size(), 3u);
        for (const Pass& p : passes) {
            EXPECT_EQ(sorted(p, std::less<>()), sorted(sender, std::less<>()));  // the same packets
            if (c.each) {
                EXPECT_EQ(p, *c.each);
            }
        }
        if (c.order == SendOrder::Random) {
            EXPECT_TRUE(passes[0] != passes[1] || passes[1] != passes[2]);
        }
        if (c.order == SendOrder::RandomKept) {
            EXPECT_NE(passes[0], sender);
            EXPECT_EQ(passes[0], passes[1]);
            EXPECT_EQ(passes[1], passes[2]);
        }
        if (c.order == SendOrder::BlocksShuffled) {
            // One order of whole blocks, each rising, kept.
            EXPECT_EQ(passes[0], passes[1]);
            EXPECT_EQ(passes[1], passes[2]);
            for (std::size_t i = 1; i < passes[0].size(); ++i) {
                const auto& [b0, e0] = passes[0][i - 1];
                const auto& [b1, e1] = passes[0][i];
                EXPECT_TRUE(b0 == b1 ? e1 == e0 + 1 : e1 == 0) << i;
            }
        }
        const std::vector<SendOrder>& orders = took.back();
        ASSERT_EQ(orders.size(), passes.size());
        for (std::size_t p = 0; p < orders.size(); ++p) {
            if (c.order != SendOrder::Changing) {
                EXPECT_EQ(orders[p], c.order);
                continue;
            }
            // Another order at every pass, each as that order sends it.
            EXPECT_NE(orders[p], SendOrder::Changing);
            if (p > 0) {
                EXPECT_NE(orders[p], orders[p - 1]) << "pass " << p;
            }
            if (fixed.contains(orders[p])) {
                EXPECT_EQ(passes[p], fixed.at(orders[p])) << send_order_name(orders[p]);
            }
        }
        if (c.order == SendOrder::Stride) {
            for (const std::uint32_t from : {0u, 3u}) {
                const std::string manifest = manifest_jsonl(*generate([&] {
                    CaptureSpec one;
                    one.duration = std::chrono::milliseconds(100);
                    SessionSpec s = session(0);
                    s.order = SendOrder::Stride;
                    s.stride = 4;
                    s.stride_from = from;
                    one.sessions.push_back(s);
                    return one;
                }()));
                EXPECT_NE(manifest.find(from == 0 ? "\"order\":\"stride\",\"stride\":4," : "\"order\":\"stride\",\"stride\":4,\"stride_from\":3"),
                          std::string::npos);
                EXPECT_EQ(manifest.find("stride_from") != std::string::npos, from != 0);
            }
        }
    }
    // A stride of 3 through the whole object instead, its packets numbered block after block.
    for (const Pass& p : passes_of(SendOrder::Stride, true)) {
        EXPECT_EQ(p, (Pass{{0, 0}, {0, 3}, {1, 0}, {1, 3}, {2, 0}, {2, 3}, {0, 1}, {0, 4}, {1, 1}, {1, 4}, {2, 1}, {2, 4}, {0, 2}, {0, 5},
                           {1, 2}, {1, 5}, {2, 2}, {2, 5}}));
    }
    // Or begun at round 2 of each block: 2, 5, then round 0, then round 1.
    for (const Pass& p : passes_of(SendOrder::Stride, false, 2)) {
        EXPECT_EQ(p, (Pass{{0, 2}, {0, 5}, {0, 0}, {0, 3}, {0, 1}, {0, 4}, {1, 2}, {1, 5}, {1, 0}, {1, 3}, {1, 1}, {1, 4}, {2, 2}, {2, 5},
                           {2, 0}, {2, 3}, {2, 1}, {2, 4}}));
    }
}

// A capture that ends within a pass holds that pass's first packets in the order it is sent in,
// not the packets that came before the end put in that order.
TEST(CapgenFaults, CaptureEndsWithinAPass) {
    for (const SendOrder order : {SendOrder::Falling, SendOrder::Stride, SendOrder::RandomKept, SendOrder::InterleavedRepair}) {
        SCOPED_TRACE(std::string(send_order_name(order)));
        const auto pass_2 = [&](Duration duration) {
            const CaptureSpec spec = one_file_in(order, duration);
            auto cap = generate(spec);
            EXPECT_TRUE(cap.ok());
            std::vector<std::pair<Symbol, SystemTime>> out;
            for (const Datagram* d : of_session(*cap, 0)) {
                if (d->toi != 0 && d->pass == 2) out.emplace_back(symbol_of(*d), d->time);
            }
            return std::pair(out, spec.start);
        };
        const auto [whole, start] = pass_2(std::chrono::seconds(1));
        ASSERT_EQ(whole.size(), 18u);
        // Ended just after the pass's seventh packet.
        const auto [cut, _] = pass_2(std::chrono::duration_cast<Duration>(whole[6].second - start) + std::chrono::microseconds(1));
        ASSERT_EQ(cut.size(), 7u);
        for (std::size_t i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(std::pair(cut[i].first.sbn, cut[i].first.esi), std::pair(whole[i].first.sbn, whole[i].first.esi)) << i;
        }
    }
}

// A sender that gives 3 packets of an object in a row: each pass's packets go in runs of 3 from
// its first (the last run what is left), the other file's runs between them.
TEST(CapgenFaults, ChunksOfOneObject) {
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(1);
    spec.close_sessions = false;
    SessionSpec s = session(0);
    s.chunk = 3;
    spec.sessions.push_back(s);
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    std::vector<std::pair<common::u128, std::uint64_t>> sent;  // (TOI, pass) of each object's packet
    for (const Datagram* d : of_session(*cap, 0)) {
        if (d->toi != 0) sent.emplace_back(d->toi, d->pass);
    }
    std::map<std::pair<common::u128, std::uint64_t>, std::size_t> given;
    std::size_t turns = 0;  // chunks after the other file's
    for (std::size_t j = 0; j < sent.size(); ++j) {
        const std::size_t n = given[sent[j]]++;
        if (j == 0) continue;
        if (n % 3 != 0) {
            EXPECT_EQ(sent[j], sent[j - 1]) << "packet " << n << " of its pass, the " << j << "th sent";
        } else if (sent[j].first != sent[j - 1].first) {
            ++turns;
        }
    }
    EXPECT_GT(turns, 10u);
    EXPECT_GT(given.size(), 4u);
}

// Copies held to a delay come within it of their datagram, however long the session pauses.
TEST(CapgenFaults, CopiesWithinTheirDelay) {
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(2);
    spec.close_sessions = false;
    SessionSpec s = session(0);
    s.copies = {0.3, 20, std::chrono::milliseconds(5)};
    for (auto& f : s.files) f.repeat = std::chrono::milliseconds(300);  // pauses of 300 ms
    spec.sessions.push_back(s);
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    const auto ds = of_session(*cap, 0);
    std::size_t copies = 0;
    for (std::size_t k = 0; k < ds.size(); ++k) {
        if (!ds[k]->copy) continue;
        ++copies;
        std::size_t j = k;
        while (j-- > 0 && (ds[j]->copy || ds[j]->payload != ds[k]->payload)) {
        }
        ASSERT_LT(j, k) << "a copy of no datagram";
        EXPECT_LE(ds[k]->time - ds[j]->time, std::chrono::milliseconds(5));
    }
    EXPECT_GT(copies, 20u);
}

// Each pass fault is where it was asked, and the capture names it: one file of 12 symbols sent
// three times in a row, every 100 ms.
TEST(CapgenFaults, PassFaultsWhereAsked) {
    using Kind = PassFault::Kind;
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(1);
    spec.close_sessions = false;
    SessionSpec s = session(0);
    s.files.resize(1);
    s.fdt_repeat = std::chrono::seconds(10);  // nothing else breaks the silences between passes
    s.block_window = 1;
    s.pass_faults = {{Kind::Late, 0, 1, 2, 3, 1, {}},
                     {Kind::Burst, 0, 2, 1, 1, 5, {}},
                     {Kind::CopyAfterBoundary, 0, 4, 1, 2, 1, {}},
                     {Kind::CopyAfterPause, 0, 5, 3, 1, 1, std::chrono::milliseconds(50)}};
    spec.sessions.push_back(s);
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;
    const common::u128 toi = cap->objects.at(0).toi;
    // Per pass, its datagrams as they came.
    std::map<std::uint64_t, std::vector<const Datagram*>> passes;
    std::vector<const Datagram*> all;
    for (const Datagram* d : of_session(*cap, 0)) {
        if (d->toi != toi) continue;
        all.push_back(d);
        passes[d->pass].push_back(d);
    }
    const auto place = [&](const Datagram* d) { return std::find(all.begin(), all.end(), d) - all.begin(); };
    const auto by_number = [](std::vector<const Datagram*> v) {
        std::erase_if(v, [](const Datagram* d) { return d->copy; });
        std::sort(v.begin(), v.end(), [](const Datagram* a, const Datagram* b) { return a->number < b->number; });
        return v;
    };
    ASSERT_EQ(cap->faults.size(), 4u);
    const auto placed = [&](Kind k) {
        return *std::find_if(cap->faults.begin(), cap->faults.end(), [&](const PlacedFault& f) { return f.kind == k; });
    };
    {
        SCOPED_TRACE("late");
        // Pass 0's second last datagram after pass 1's third, 0.1 ms after it.
        const auto sent = by_number(passes[0]);
        const Datagram* late = sent[sent.size() - 2];
        EXPECT_EQ(late->fault, Kind::Late);
        EXPECT_EQ(place(late), place(passes[1][2]) + 1);
        EXPECT_EQ(late->time - passes[1][2]->time, std::chrono::microseconds(100));
        EXPECT_LT(late->ip_id, passes[1][0]->ip_id);
        const PlacedFault f = placed(Kind::Late);
        EXPECT_EQ(std::tuple(f.kind, f.pass, f.number, f.toi), std::tuple(Kind::Late, 1u, late->number, toi));
    }
    {
        SCOPED_TRACE("burst");
        // Pass 2's first 5 packets lost, its first received named.
        const auto sent = by_number(passes[2]);
        ASSERT_EQ(sent.size(), 7u);
        EXPECT_EQ(sent[0]->number, by_number(passes[1]).back()->number + 6);
        EXPECT_EQ(sent[0]->fault, Kind::Burst);
        EXPECT_EQ(symbol_of(*sent[0]).esi, 5u);
        const PlacedFault f = placed(Kind::Burst);
        EXPECT_EQ(std::tuple(f.kind, f.pass, f.lost, f.number), std::tuple(Kind::Burst, 2u, 5u, sent[0]->number - 5));
        EXPECT_GE(cap->stats[0].dropped, 5u);
    }
    {
        SCOPED_TRACE("copy after a boundary");
        const Datagram* last = by_number(passes[3]).back();
        const auto copy = std::find_if(passes[3].begin(), passes[3].end(), [](const Datagram* d) { return d->copy; });
        ASSERT_NE(copy, passes[3].end());
        EXPECT_EQ((*copy)->payload, last->payload);
        EXPECT_EQ((*copy)->ip_id, last->ip_id);
        EXPECT_EQ((*copy)->fault, Kind::CopyAfterBoundary);
        EXPECT_EQ(place(*copy), place(passes[4][1]) + 1);
        EXPECT_EQ((*copy)->time, passes[4][1]->time);
    }
    {
        SCOPED_TRACE("copy after a pause");
        // Pass 5's third last, after the silence before pass 6 and pass 6's first datagram.
        const Datagram* copied = by_number(passes[5]).end()[-3];
        const auto copy = std::find_if(passes[5].begin(), passes[5].end(), [](const Datagram* d) { return d->copy; });
        ASSERT_NE(copy, passes[5].end());
        EXPECT_EQ((*copy)->payload, copied->payload);
        EXPECT_EQ((*copy)->fault, Kind::CopyAfterPause);
        EXPECT_EQ(place(*copy), place(passes[6][0]) + 1);
        EXPECT_GE(passes[6][0]->time - by_number(passes[5]).back()->time, std::chrono::milliseconds(50));
        EXPECT_EQ(placed(Kind::CopyAfterPause).pass, 6u);
    }
    const std::string manifest = manifest_jsonl(*cap);
    for (const char* name : {"late", "burst", "copy_after_boundary", "copy_after_pause"}) {
        EXPECT_NE(manifest.find(fmt::format("\"fault\":\"{}\"", name)), std::string::npos) << name;
    }
}

TEST(CapgenFaults, DescriptionReadsTheFaults) {
    const auto spec = read_description(R"({"first_ip_id": 65530, "sessions": [{"group": "239.0.0.1", "port": 1234, "tsi": 5,
         "loss": {"bursts": [[3, 4], [20, 1]]}, "copies": {"rate": 0.05, "after": 2, "within_ms": 50}, "jitter": 0.25,
         "fdt_burst": true, "ip_identification": false, "order": "interleaved_falling", "block_window": 2,
         "pauses": [[20000, 50000.5]], "random_ip_identification": true,
         "pass_faults": [{"kind": "late", "file": 0, "pass": 2, "back": 3, "depth": 4},
                         {"kind": "burst", "pass": 1, "length": 200},
                         {"kind": "copy_after_pause", "pass": 0, "depth": 0, "silence_ms": 20}],
         "files": [{"location": "a", "size": 10}]}]})",
                                       ".");
    ASSERT_TRUE(spec.ok()) << spec.error().message;
    const SessionSpec& s = spec->sessions[0];
    EXPECT_EQ(s.loss.bursts, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 4}, {20, 1}}));
    EXPECT_EQ(s.copies.rate, 0.05);
    EXPECT_EQ(s.copies.after, 2u);
    EXPECT_EQ(s.copies.within, std::chrono::milliseconds(50));
    EXPECT_EQ(s.order, SendOrder::InterleavedFalling);
    EXPECT_TRUE(s.random_ip_identification);
    EXPECT_EQ(spec->first_ip_id, 65530);
    EXPECT_EQ(s.block_window, 2u);
    EXPECT_EQ(s.jitter, 0.25);
    EXPECT_TRUE(s.fdt_burst);
    EXPECT_FALSE(s.ip_identification);
    ASSERT_EQ(s.pass_faults.size(), 3u);
    EXPECT_EQ(std::tuple(s.pass_faults[0].kind, s.pass_faults[0].pass, s.pass_faults[0].back, s.pass_faults[0].depth),
              std::tuple(PassFault::Kind::Late, 2u, 3u, 4u));
    EXPECT_EQ(std::tuple(s.pass_faults[1].kind, s.pass_faults[1].pass, s.pass_faults[1].length),
              std::tuple(PassFault::Kind::Burst, 1u, 200u));
    EXPECT_EQ(std::tuple(s.pass_faults[2].kind, s.pass_faults[2].depth, s.pass_faults[2].silence),
              std::tuple(PassFault::Kind::CopyAfterPause, 0u, Duration(std::chrono::milliseconds(20))));
    EXPECT_EQ(read_description(R"({"sessions": [{"group": "239.0.0.1", "order": "stride", "stride": 5}]})", ".")->sessions[0].stride, 5u);
    EXPECT_TRUE(read_description(R"({"sessions": [{"group": "239.0.0.1", "order": "stride", "stride_over_object": true}]})", ".")
                    ->sessions[0]
                    .stride_over_object);
    EXPECT_EQ(read_description(R"({"sessions": [{"group": "239.0.0.1", "order": "stride", "stride": 4, "stride_from": 3}]})", ".")
                  ->sessions[0]
                  .stride_from,
              3u);
    EXPECT_EQ(read_description(R"({"sessions": [{"group": "239.0.0.1", "chunk": 6}]})", ".")->sessions[0].chunk, 6u);
    EXPECT_EQ(s.pauses, (std::vector<std::pair<Duration, Duration>>{{std::chrono::seconds(20), std::chrono::microseconds(50'000'500)}}));
    for (const char* bad : {R"({"sessions": [{"group": "239.0.0.1", "jitter": 1.5}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "pauses": [[5, 1]]}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "pauses": [5]}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "loss": {"bursts": [[1]]}}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "loss": {"bursts": 3}}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "order": "sideways"}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "block_window": 0}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "chunk": 0}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "stride": 1}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "stride": 3, "stride_from": 3}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "pass_faults": [{"kind": "sideways"}]}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "pass_faults": [{"kind": "late", "pass": 0}]}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "pass_faults": [{"kind": "late", "back": 0}]}]})"}) {
        EXPECT_FALSE(read_description(bad, ".").ok()) << bad;
    }
}

}  // namespace
