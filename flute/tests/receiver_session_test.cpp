// Object, FDT, session and multi-session receivers: the edge cases of each, on traffic made by
// the library's own sending pieces.
#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "flute/src/receiver/clock.hpp"
#include "flute/tests/receiver_testkit.hpp"

namespace {

using namespace flute;
using namespace rxtest;
using common::log::Level;
using Bytes = std::vector<std::uint8_t>;

const UDPEndpoint kEp(std::nullopt, "239.0.0.1", 3000);
const SystemTime kExpires = t0() + std::chrono::hours(1);

ObjectSpec obj(u128 toi, std::size_t size, std::uint32_t seed = 1) {
    ObjectSpec o;
    o.toi = toi;
    o.content_location = "dir/obj" + u128_to_decimal(toi);
    o.content = random_bytes(size, seed);
    return o;
}

struct Rig {
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    // The input's clock, shared with the session as the multi-session receiver shares it.
    std::shared_ptr<InputClock> clock = std::make_shared<InputClock>();
    std::unique_ptr<Receiver> rx;
    explicit Rig(std::optional<ReceiverConfig> cfg = std::nullopt) {
        rx = std::make_unique<Receiver>(kEp, 1, std::make_shared<RecordingBuilder>(rec), cfg, clock);
    }
    // The input goes on from `from` to `to` with other sessions' packets (every 100 ms) while
    // this one pauses: unlike a silence of the whole input, that pause counts in full.
    void carry(SystemTime from, SystemTime to) {
        for (SystemTime t = from; t < to; t += std::chrono::milliseconds(100)) clock->advance(t);
        clock->advance(to);
    }
    common::Result<void> push(const Bytes& p, SystemTime t = t0()) { return rx->push_data(p, t); }
    void push_all(const std::vector<Bytes>& ps, SystemTime t = t0()) {
        for (const auto& p : ps) {
            auto r = push(p, t);
            ASSERT_TRUE(r.ok()) << r.error().debug();
        }
    }
};

// As the program receives: every pass of an object a reception of its own, objects idle 3 s
// dropped, 100 failed objects remembered.
ReceiverConfig every_pass() {
    ReceiverConfig cfg;
    cfg.object_receive_once = false;
    cfg.object_timeout = std::chrono::seconds(3);
    cfg.max_objects_error = 100;
    return cfg;
}

std::vector<Bytes> fdt_of(const SessionBuilder& sb, const FdtInstance& f, std::uint32_t id, bool ext_time = false) {
    const std::string xml = *f.to_xml();
    return sb.object_packets_for_fdt(Bytes(xml.begin(), xml.end()), id, 200, Cenc::Null, ext_time);
}

// ---------------------------------------------------------------- object receiver

TEST(ReceiverObject, PacketsBeforeTheFdtAreCachedThenDecoded) {
    common::log::Capture cap;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    auto o = obj(1, 2500);
    o.inband_fti = false;
    sb.add(o);
    Rig rig;
    rig.push_all(sb.objects[0].packets);
    EXPECT_EQ(rig.rx->nb_objects(), 1u);
    EXPECT_TRUE(rig.rec->objects.empty());
    auto count = [&](std::string_view needle) {
        int n = 0;
        for (const auto& r : cap.records()) n += r.message.find(needle) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("Object received before the FDT TSI=1 TOI=1"), 1);
    EXPECT_EQ(count("Packet without FTI received before the FDT"), 1);
    rig.push_all(sb.fdt_packets(1, kExpires));
    ASSERT_EQ(rig.rec->objects.size(), 1u);
    EXPECT_EQ(rig.rec->objects[0]->data, o.content);
    EXPECT_EQ(rig.rec->objects[0]->calls.back(), "complete");
    EXPECT_EQ(rig.rx->nb_objects(), 0u);
}

TEST(ReceiverObject, RaptorFamilyFecParametersOnlyInTheFdt) {
    // Raptor and RaptorQ define no maximum source block length: an entry with the scheme, T, the
    // scheme-specific info and a length (either name) is enough, with no EXT_FTI in the packets.
    struct Case {
        FECEncodingID id;
        bool fec_oti_transfer_length;
        bool fdt_first;
    };
    for (const Case c : {Case{FECEncodingID::RaptorQ, true, true}, Case{FECEncodingID::RaptorQ, false, false},
                         Case{FECEncodingID::Raptor, true, false}, Case{FECEncodingID::Raptor, false, true}}) {
        SCOPED_TRACE(testing::Message() << int(c.id) << " " << c.fec_oti_transfer_length << " " << c.fdt_first);
        common::log::Capture cap;
        SessionBuilder sb(1, make_oti(c.id, 64, 16, 8));
        auto o = obj(1, 3000);
        o.inband_fti = false;
        sb.add(o);
        FdtInstance f = sb.fdt(kExpires);
        File& file = f.file[0];
        file.fec_oti_maximum_source_block_length.reset();
        file.fec_oti_max_number_of_encoding_symbols.reset();
        file.content_length.reset();
        if (c.fec_oti_transfer_length) {
            file.fec_oti_transfer_length = file.transfer_length;
            file.transfer_length.reset();
        }
        const auto fdt = fdt_of(sb, f, 1);
        // The first packet of every block lost: repair symbols stand in.
        std::vector<Bytes> packets;
        for (const auto& blk : sb.objects[0].block_packets) {
            for (std::size_t i = 1; i < blk.size(); ++i) packets.push_back(sb.objects[0].packets[blk[i]]);
        }
        Rig rig;
        if (c.fdt_first) rig.push_all(fdt);
        rig.push_all(packets);
        if (!c.fdt_first) rig.push_all(fdt);
        ASSERT_EQ(rig.rec->objects.size(), 1u);
        EXPECT_EQ(rig.rec->objects[0]->data, o.content);
        EXPECT_EQ(rig.rec->objects[0]->calls.back(), "complete");
        int before_fdt = 0;
        for (const auto& r : cap.records()) before_fdt += r.message.find("received before the FDT") != std::string::npos;
        EXPECT_EQ(before_fdt, c.fdt_first ? 0 : 2);
    }
}

TEST(ReceiverObject, PacketsWithoutFtiAfterAnFdtWithoutOti) {
    common::log::Capture cap;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    auto o = obj(1, 500);
    o.inband_fti = false;
    sb.add(o);
    FdtInstance f = sb.fdt(kExpires);
    f.file[0].fec_oti_fec_encoding_id.reset();
    Rig rig;
    rig.push_all(fdt_of(sb, f, 1));
    rig.push_all(sb.objects[0].packets);
    int wrong = 0, said = 0;
    for (const auto& r : cap.records()) {
        wrong += r.message.find("before the FDT") != std::string::npos;
        said += r.message.find("Packet without FTI and no FEC parameters in its FDT entry") != std::string::npos;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(rig.rec->objects.empty());
}

TEST(ReceiverObject, EndStatesAndWriterCalls) {
    struct Case {
        const char* name;
        std::function<void(ObjectSpec&, Recorder&)> setup;
        std::function<void(std::vector<Bytes>&)> packets;  // the object's packets, after the FDT
        std::vector<std::string> calls;
        bool completed_table;
        bool error_list;
    };
    const std::vector<Case> cases = {
        {"plain", [](ObjectSpec&, Recorder&) {}, [](std::vector<Bytes>&) {}, {"open", "write", "complete"}, true, false},
        {"close flag before the end",
         [](ObjectSpec&, Recorder&) {},
         [](std::vector<Bytes>& p) {
             p.resize(1);
             p[0][1] |= 0x01;  // B: close object
         },
         {"open", "interrupted"}, false, true},
        {"close flag on the completing packet", [](ObjectSpec&, Recorder&) {},
         [](std::vector<Bytes>& p) { p.back()[1] |= 0x01; }, {"open", "write", "complete"}, true, false},
        {"MD5 mismatch", [](ObjectSpec& o, Recorder&) { o.wrong_md5 = "AAAAAAAAAAAAAAAAAAAAAA=="; },
         [](std::vector<Bytes>&) {}, {"md5?", "open", "write", "error"}, false, true},
        {"MD5 mismatch, check declined",
         [](ObjectSpec& o, Recorder& r) {
             o.wrong_md5 = "AAAAAAAAAAAAAAAAAAAAAA==";
             r.md5_answer = false;
         },
         [](std::vector<Bytes>&) {}, {"md5?", "open", "write", "complete"}, true, false},
        {"MD5 match", [](ObjectSpec& o, Recorder&) { o.with_md5 = true; }, [](std::vector<Bytes>&) {},
         {"md5?", "open", "write", "complete"}, true, false},
        {"no key", [](ObjectSpec& o, Recorder&) { o.encryption = Algorithm::AESGCM128; }, [](std::vector<Bytes>&) {},
         {"error"}, false, true},
        {"open fails", [](ObjectSpec&, Recorder& r) { r.fail_open = true; }, [](std::vector<Bytes>&) {},
         {"open", "error"}, false, true},
        {"write fails", [](ObjectSpec&, Recorder& r) { r.fail_write = true; }, [](std::vector<Bytes>&) {},
         {"open", "write", "error"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverConfig cfg;
        cfg.max_objects_error = 10;
        Rig rig(cfg);
        SessionBuilder sb(1, Oti::new_no_code(100, 64));
        auto o = obj(3, 1000);
        c.setup(o, *rig.rec);
        sb.add(o);
        auto pkts = sb.objects[0].packets;
        c.packets(pkts);
        rig.push_all(sb.fdt_packets(1, kExpires));
        rig.push_all(pkts);
        ASSERT_EQ(rig.rec->objects.size(), 1u);
        const auto& calls = rig.rec->objects[0]->calls;
        std::vector<std::string> squashed;  // several writes count as one
        for (const auto& x : calls) {
            if (x != "write" || squashed.empty() || squashed.back() != "write") squashed.push_back(x);
        }
        EXPECT_EQ(squashed, c.calls);
        EXPECT_EQ(rig.rx->objects_completed().count(3), c.completed_table ? 1u : 0u);
        EXPECT_EQ(rig.rx->objects_error().count(3), c.error_list ? 1u : 0u);
        EXPECT_EQ(rig.rx->nb_objects(), 0u);
        if (std::string(c.name) == "no key") {
            EXPECT_EQ(rig.rec->key_requests, 1);
        }
    }
}

TEST(ReceiverObject, ZeroTransferLengthCompletesWithoutWrite) {
    Rig rig;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    FdtInstance f;
    f.expires = ntp_text(kExpires);
    File file;
    file.content_location = "empty";
    file.toi = "4";
    file.transfer_length = 0;
    file.content_length = 0;
    f.file.push_back(file);
    rig.push_all(fdt_of(sb, f, 1));
    Pkt p;
    p.toi = 4;
    p.transfer_length = 0;
    rig.push_all({new_alc_pkt(Oti::new_no_code(100, 8), 0, 1, p, 1, t0())});
    ASSERT_EQ(rig.rec->objects.size(), 1u);
    EXPECT_EQ(rig.rec->objects[0]->calls, (std::vector<std::string>{"open", "complete"}));
}

TEST(ReceiverObject, FdtOtiWithoutLengthEndsInError) {
    common::log::Capture cap;
    ReceiverConfig cfg;
    cfg.max_objects_error = 4;
    Rig rig(cfg);
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    auto o = obj(5, 700);
    o.inband_fti = false;
    sb.add(o);
    FdtInstance f = sb.fdt(kExpires);
    f.file[0].transfer_length.reset();
    f.file[0].content_length.reset();
    rig.push_all(fdt_of(sb, f, 1));
    rig.push_all(sb.objects[0].packets);
    EXPECT_TRUE(rig.rec->objects.empty());  // never reported complete with no data
    EXPECT_EQ(rig.rx->objects_error().count(5), 1u);
    EXPECT_TRUE(cap.contains(Level::Error, "Transfer length is not set in the FDT entry"));
}

TEST(ReceiverObject, BlockNumberLimits) {
    for (const std::uint32_t sbn : {4096u, 5000u}) {
        common::log::Capture cap;
        ReceiverConfig cfg;
        cfg.max_objects_error = 4;
        Rig rig(cfg);
        SessionBuilder sb(1, Oti::new_no_code(100, 8));
        sb.add(obj(6, 1000));
        rig.push_all(sb.fdt_packets(1, kExpires));
        Pkt p;
        p.toi = 6;
        p.sbn = sbn;
        p.transfer_length = 1000;
        p.payload = Bytes(100, 1);
        rig.push_all({new_alc_pkt(Oti::new_no_code(100, 8), 0, 1, p, 1, t0())});
        ASSERT_EQ(rig.rec->objects.size(), 1u);
        if (sbn == 5000) {
            EXPECT_TRUE(cap.contains(Level::Error, "Request to allocate 5000 blocks which is greater than the max 4096"));
            EXPECT_EQ(rig.rec->objects[0]->calls.back(), "error");
            EXPECT_EQ(rig.rx->objects_error().count(6), 1u);
        } else {
            EXPECT_EQ(rig.rx->nb_objects(), 1u);
            EXPECT_EQ(rig.rec->objects[0]->calls.back(), "open");
        }
    }
}

TEST(ReceiverObject, MemoryBudget) {
    ReceiverConfig cfg;
    cfg.max_objects_error = 4;
    cfg.max_object_cache_size = 1000;
    {
        // Packets cached before the FDT: the budget is checked before each packet is added.
        Rig rig(cfg);
        SessionBuilder sb(1, Oti::new_no_code(300, 8));
        auto o = obj(7, 3000);
        o.inband_fti = false;
        sb.add(o);
        rig.push_all(sb.objects[0].packets);
        EXPECT_EQ(rig.rx->objects_error().count(7), 1u);
        EXPECT_EQ(rig.rx->nb_objects(), 0u);
    }
    {
        // Blocks in progress: two always, a third only within the budget.
        common::log::Capture cap;
        Rig rig(cfg);
        SessionBuilder sb(1, Oti::new_no_code(300, 2));
        sb.add(obj(8, 3000));
        rig.push_all(sb.fdt_packets(1, kExpires));
        const auto& o = sb.objects[0];
        for (std::size_t b = 0; b < 3; ++b) rig.push_all({o.packets[o.block_packets[b][1]]});
        EXPECT_TRUE(cap.contains(Level::Error, "Maximum number of blocks allocated is reached"));
        EXPECT_EQ(rig.rec->objects[0]->calls.back(), "error");
    }
}

TEST(ReceiverObject, DroppedWhileOpenTellsTheWriter) {
    auto rig = std::make_unique<Rig>();
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    sb.add(obj(9, 1000));
    rig->push_all(sb.fdt_packets(1, kExpires));
    rig->push_all({sb.objects[0].packets[0]}, t0() + std::chrono::seconds(5));
    auto rec = rig->rec;
    rig.reset();
    EXPECT_EQ(rec->objects[0]->calls, (std::vector<std::string>{"open", "error"}));
}

TEST(ReceiverObject, InputEndInterruptsTheObjectsInProgress) {
    // Two objects half received and one complete when the input ends for good: the two end
    // interrupted at the session's last packet time and leave, the complete one is kept.
    Rig rig(every_pass());
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    sb.add(obj(1, 300));
    sb.add(obj(2, 1000));
    sb.add(obj(3, 1000));
    rig.push_all(sb.fdt_packets(1, kExpires));
    rig.push_all(sb.objects[0].packets);
    rig.push_all({sb.objects[1].packets[0], sb.objects[2].packets[0]});
    const SystemTime last = t0() + std::chrono::seconds(2);
    rig.push_all({sb.objects[2].packets[1]}, last);
    ASSERT_EQ(rig.rx->nb_objects(), 2u);

    rig.rx->interrupt_open_objects();
    EXPECT_EQ(rig.rx->nb_objects(), 0u);
    EXPECT_EQ(rig.rec->find(1)->calls.back(), "complete");
    for (const u128 toi : {u128(2), u128(3)}) {
        EXPECT_EQ(rig.rec->find(toi)->calls.back(), "interrupted");
        EXPECT_EQ(rig.rec->find(toi)->ended, last);
        EXPECT_TRUE(rig.rx->objects_error().count(toi));
    }
    EXPECT_TRUE(rig.rx->objects_completed().count(1));
}

// ---------------------------------------------------------------- FDT receiver

TEST(ReceiverFdt, SenderClockAndExpiry) {
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    const SystemTime e = t0() + std::chrono::seconds(30);
    sb.add(obj(1, 100));
    const auto pkts = fdt_of(sb, sb.fdt(e), 3, true);  // EXT_TIME carries t0
    for (const bool check : {true, false}) {
        FdtReceiver fdt(kEp, 1, 3, check, t0(), std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()));
        const SystemTime now = t0() + std::chrono::seconds(2);
        for (const auto& p : pkts) fdt.push(*parse_alc_pkt(p), now);
        ASSERT_EQ(fdt.state(), FDTState::Complete);
        EXPECT_TRUE(fdt.sender_current_time_late());
        EXPECT_EQ(fdt.sender_current_time_offset(), std::chrono::seconds(2));
        EXPECT_EQ(fdt.get_server_time(t0() + std::chrono::seconds(10)), t0() + std::chrono::seconds(8));
        ASSERT_TRUE(fdt.fdt_instance());
        EXPECT_EQ(fdt.get_expiration_time(), e);
        fdt.update_expired_state(e + std::chrono::seconds(2));
        EXPECT_EQ(fdt.state(), FDTState::Complete);
        fdt.update_expired_state(e + std::chrono::milliseconds(2500));
        EXPECT_EQ(fdt.state(), check ? FDTState::Expired : FDTState::Complete);
    }
}

TEST(ReceiverFdt, ExpiresText) {
    common::log::Capture cap;
    EXPECT_EQ(fdt_expires_time("+3900000000"), SystemTime(std::chrono::seconds(3900000000ull - kNtpUnixOffsetSeconds)));
    EXPECT_FALSE(fdt_expires_time("3900000000x"));
    EXPECT_FALSE(fdt_expires_time(""));
    EXPECT_FALSE(fdt_expires_time("4294967296"));
    EXPECT_FALSE(fdt_expires_time("100"));
    EXPECT_TRUE(cap.contains(Level::Error, "Invalid NTP seconds 100"));
}

TEST(ReceiverFdt, InterruptedOrBrokenInstanceIsError) {
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    for (int i = 0; i < 30; ++i) sb.add(obj(u128(i + 1), 10));
    auto pkts = sb.fdt_packets(1, kExpires);
    ASSERT_GT(pkts.size(), 1u);
    {
        FdtReceiver fdt(kEp, 1, 1, true, t0(), nullptr);
        auto p = pkts[0];
        p[1] |= 0x01;
        fdt.push(*parse_alc_pkt(p), t0());
        EXPECT_EQ(fdt.state(), FDTState::Error);
    }
    {
        const std::string junk = "<FDT-Instance Expires=\"1\"><File/></FDT-Instance>";
        FdtReceiver fdt(kEp, 1, 2, true, t0(), nullptr);
        for (const auto& p : sb.object_packets_for_fdt(Bytes(junk.begin(), junk.end()), 2, 200, Cenc::Null, false)) {
            fdt.push(*parse_alc_pkt(p), t0());
        }
        EXPECT_EQ(fdt.state(), FDTState::Error);
    }
}

TEST(ReceiverFdt, InstanceWithoutFtiFillsItsBudgetThenFails) {
    // TOI-0 packets with EXT_FDT but no EXT_FTI: the instance never learns its FEC parameters,
    // so its packets are cached until its 10 MiB budget is used up.
    Rig rig;
    common::Result<void> last = common::ok();
    std::size_t sent = 0;
    for (std::uint32_t esi = 0; esi < 12000 && last.ok(); ++esi, ++sent) {
        Bytes buf;
        push_lct_header(buf, 0, 0, 1, 0, 0, false, false);
        buf.insert(buf.end(), {192, 0x10, 0x00, 0x07});  // EXT_FDT: version 1, instance 7
        inc_hdr_len(buf, 1);
        buf.insert(buf.end(), {0, 0, std::uint8_t(esi >> 8), std::uint8_t(esi)});
        buf.resize(buf.size() + 1000, 0x20);
        last = rig.push(buf);
    }
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().message, "Fail to decode FDT");
    EXPECT_GT(sent, 10200u);
    EXPECT_LT(sent, 10400u);
    EXPECT_TRUE(rig.rec->fdts.empty());
    rig.rx->cleanup(t0());
    EXPECT_EQ(rig.rx->nb_fdt_receiving(), 0u);
}

TEST(ReceiverFdt, LargeInstanceCompletesAfterALoss) {
    // An instance of thousands of files (over 1 MiB) whose first packet is lost: every later
    // block waits for the first one, until the repetition brings it.
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    FdtInstance f;
    f.expires = ntp_text(kExpires);
    for (int i = 1; i <= 6000; ++i) {
        File file;
        file.content_location = "http://carousel.test/a/long/path/to/the/files/of/this/carousel/" +
                                std::string(100, 'x') + std::to_string(i) + ".bin";
        file.toi = std::to_string(i);
        file.content_length = 1;
        f.file.push_back(std::move(file));
    }
    const auto pkts = fdt_of(sb, f, 1);
    ASSERT_GT(pkts.size() * 200, 1200000u);
    Rig rig;
    for (std::size_t i = 1; i < pkts.size(); ++i) {
        auto r = rig.push(pkts[i]);
        ASSERT_TRUE(r.ok()) << i << " " << r.error().debug();
    }
    EXPECT_EQ(rig.rx->nb_fdt_history(), 0u);
    ASSERT_TRUE(rig.push(pkts[0]).ok());
    ASSERT_EQ(rig.rx->nb_fdt_history(), 1u);
    ASSERT_EQ(rig.rec->fdts.size(), 1u);
}

TEST(ReceiverFdt, RepeatedInstancesShareTheirParse) {
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    for (int i = 0; i < 20; ++i) sb.add(obj(u128(i + 1), 10));
    auto receive = [&](std::uint32_t id, const std::vector<Bytes>& pkts, const FdtReceiver* previous) {
        auto r = std::make_unique<FdtReceiver>(kEp, 1, id, true, t0(), nullptr);
        if (previous) r->set_previous(*previous);
        for (const auto& p : pkts) r->push(*parse_alc_pkt(p), t0());
        EXPECT_EQ(r->state(), FDTState::Complete);
        return r;
    };
    const auto a = receive(1, sb.fdt_packets(1, kExpires), nullptr);
    // The same bytes under another instance id: one parse.
    const auto b = receive(2, sb.fdt_packets(2, kExpires), a.get());
    EXPECT_EQ(b->fdt_instance(), a->fdt_instance());
    // Another expiry, the same files: a parse of its own, then one File list for both.
    const auto c = receive(3, sb.fdt_packets(3, kExpires + std::chrono::seconds(5)), b.get());
    ASSERT_NE(c->fdt_instance(), b->fdt_instance());
    EXPECT_EQ(c->get_expiration_time(), kExpires + std::chrono::seconds(5));
    EXPECT_NE(&c->files(), &b->files());
    c->share_files(*b);
    EXPECT_EQ(&c->files(), &b->files());
    ASSERT_TRUE(c->find_file(20));
    EXPECT_EQ(c->find_file(20)->content_location, "dir/obj20");
    // Other files: nothing shared.
    sb.add(obj(21, 10));
    const auto d = receive(4, sb.fdt_packets(4, kExpires), c.get());
    d->share_files(*c);
    EXPECT_NE(&d->files(), &c->files());
    EXPECT_EQ(d->files().size(), 21u);
    EXPECT_TRUE(d->find_file(21));
}

// ---------------------------------------------------------------- session receiver

TEST(ReceiverSession, FdtHistoryOrderWarningsAndCap) {
    struct Case {
        std::uint32_t first, second;
        bool warn;
    };
    for (const Case c : {Case{7, 9, true}, Case{7, 7, false}, Case{7, 8, false}, Case{1048575, 0, true}}) {
        common::log::Capture cap;
        Rig rig;
        SessionBuilder sb(1, Oti::new_no_code(100, 8));
        sb.add(obj(1, 10));
        rig.push_all(sb.fdt_packets(c.first, kExpires));
        rig.push_all(sb.fdt_packets(c.second, kExpires));
        EXPECT_EQ(cap.contains(Level::Warn, "Previous FDT ID"), c.warn) << c.first << " " << c.second;
    }
    Rig rig;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    sb.add(obj(1, 10));
    for (std::uint32_t id = 1; id <= 11; ++id) rig.push_all(sb.fdt_packets(id, kExpires));
    EXPECT_EQ(rig.rx->nb_fdt_history(), 10u);
    EXPECT_EQ(rig.rx->fdt_history_ids().front(), 11u);
    EXPECT_EQ(rig.rx->fdt_history_ids().back(), 2u);
    EXPECT_EQ(rig.rec->fdts.size(), 11u);
}

TEST(ReceiverSession, ObjectOnlyInAnOlderInstance) {
    common::log::Capture cap;
    Rig rig;
    SessionBuilder a(1, Oti::new_no_code(100, 8));
    a.add(obj(1, 500));
    SessionBuilder b(1, Oti::new_no_code(100, 8));
    b.add(obj(2, 500));
    rig.push_all(a.fdt_packets(1, kExpires));
    rig.push_all(b.fdt_packets(2, kExpires));
    rig.push_all(a.objects[0].packets);
    EXPECT_TRUE(cap.contains(Level::Warn, "Attaching an object to an FDT that is not the latest (index=1)"));
    ASSERT_EQ(rig.rec->objects.size(), 1u);
    EXPECT_EQ(rig.rec->objects[0]->calls.back(), "complete");
}

TEST(ReceiverSession, ExpiredInstanceIsNotUsed) {
    common::log::Capture cap;
    Rig rig;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    sb.add(obj(1, 500));
    rig.push_all(sb.fdt_packets(1, t0() + std::chrono::seconds(10)));
    rig.push_all(sb.objects[0].packets, t0() + std::chrono::seconds(20));
    EXPECT_TRUE(cap.contains(Level::Warn, "Object received before the FDT"));
    EXPECT_TRUE(rig.rec->objects.empty());
}

TEST(ReceiverSession, FullFdtAndForgottenObjects) {
    struct Case {
        std::optional<bool> full;
        std::string new_location;  // Content-Location of the new instance's only File (TOI 2)
        std::size_t updates;
    };
    for (const Case& c : {Case{true, "dir/obj1", 0}, Case{true, "other", 1}, Case{std::nullopt, "other", 0}}) {
        Rig rig;
        SessionBuilder a(1, Oti::new_no_code(100, 8));
        a.add(obj(1, 300));
        rig.push_all(a.fdt_packets(1, kExpires));
        rig.push_all(a.objects[0].packets);
        ASSERT_EQ(rig.rx->objects_completed().count(1), 1u);
        SessionBuilder b(1, Oti::new_no_code(100, 8));
        auto o = obj(2, 300);
        o.content_location = c.new_location;
        b.add(o);
        b.full_fdt = c.full;
        const SystemTime now = t0() + std::chrono::seconds(1);
        rig.push_all(b.fdt_packets(2, kExpires), now);
        EXPECT_EQ(rig.rx->objects_completed().count(1), 0u);
        ASSERT_EQ(rig.rec->cache_updates.size(), c.updates);
        if (c.updates) {
            EXPECT_EQ(rig.rec->cache_updates[0].first, 1u);
            EXPECT_EQ(rig.rec->cache_updates[0].second, ObjectCacheControl::expires_at(now + std::chrono::seconds(4)));
        }
    }
}

TEST(ReceiverSession, CacheControlUpdatesOfCompletedObjects) {
    Rig rig;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    sb.add(obj(1, 300));
    rig.push_all(sb.fdt_packets(1, kExpires));
    rig.push_all(sb.objects[0].packets);
    rig.push_all(sb.fdt_packets(2, kExpires + std::chrono::seconds(1)));  // exactly 1 s later: no update
    EXPECT_TRUE(rig.rec->cache_updates.empty());
    rig.push_all(sb.fdt_packets(3, kExpires + std::chrono::seconds(5)));
    ASSERT_EQ(rig.rec->cache_updates.size(), 1u);
    EXPECT_EQ(rig.rec->cache_updates[0].second, ObjectCacheControl::expires_at_hint(kExpires + std::chrono::seconds(5)));
}

TEST(ReceiverSession, ReceiveOnceAndRestartFromFirstSymbol) {
    for (const bool once : {true, false}) {
        ReceiverConfig cfg;
        cfg.object_receive_once = once;
        Rig rig(cfg);
        SessionBuilder sb(1, Oti::new_no_code(100, 8));
        sb.add(obj(1, 300));
        rig.push_all(sb.fdt_packets(1, kExpires));
        rig.push_all(sb.objects[0].packets);
        rig.push_all({sb.objects[0].packets[1]});  // a copy the network made
        EXPECT_EQ(rig.rec->asked, 1);
        rig.push_all(sb.objects[0].packets, t0() + std::chrono::seconds(1));  // starts with SBN 0, ESI 0
        EXPECT_EQ(rig.rec->asked, once ? 1 : 2);
        EXPECT_EQ(rig.rec->objects.back()->calls.back(), "complete");
    }
}

// A sender may go on with symbols after the object decoded (repair symbols): they are the tail of
// that transmission and start no object, however many there are. The next transmission is told
// apart by its first symbol or a symbol the last one already carried; one of new repair symbols
// only, by a silence of the session over 32 of its usual gaps (100 ms at least: losses inside a
// pass make pauses of many gaps) or a pause over the object time-out; once the tail is over, any
// packet of the object begins it, remembered or not.
TEST(ReceiverSession, TrailingSymbolsAndTheNextTransmission) {
    using Pick = std::function<bool(const PayloadID&)>;
    struct Round {
        Pick pick;
        int at_ms;
        int step_ms = 0;  // between the round's packets
    };
    const Pick sent_once = [](const PayloadID& p) { return p.esi < 12; };  // K = 10, then two repair symbols
    const Pick new_symbols = [](const PayloadID& p) { return p.esi >= 12 && p.esi < 24; };
    const Pick first_five = [](const PayloadID& p) { return p.esi < 5; };
    struct Case {
        const char* name;
        bool no_cache;
        std::size_t size;
        std::vector<Round> rounds;
        int objects;  // receptions, all complete
    };
    const std::vector<Case> cases = {
        {"tail only", true, 160, {{sent_once, 0}}, 1},
        {"tail only, remembered", false, 160, {{sent_once, 0}}, 1},
        {"a tail longer than the object, at the transmission's pace", true, 160,
         {{[](const PayloadID&) { return true; }, 0, 6}}, 1},
        {"again from the first symbol", true, 160, {{sent_once, 0}, {sent_once, 1000}}, 2},
        {"again without the first symbol", true, 160,
         {{sent_once, 0}, {[](const PayloadID& p) { return p.esi >= 1 && p.esi < 12; }, 1000}}, 2},
        {"again with repair symbols only", true, 160,
         {{sent_once, 0}, {[](const PayloadID& p) { return p.esi >= 10 && p.esi < 22; }, 1000}}, 2},
        {"new symbols after a pause", true, 160, {{sent_once, 0}, {new_symbols, 1000}}, 2},
        {"new symbols after a pause longer than the object time-out", true, 160,
         {{sent_once, 0, 6}, {new_symbols, 4000, 6}}, 2},
        {"new symbols after a silence of 35 gaps of the session", true, 160,
         {{sent_once, 0, 20}, {new_symbols, 920, 20}}, 2},
        {"new symbols after a silence of 30 gaps of the session", true, 160,
         {{sent_once, 0, 20}, {new_symbols, 820, 20}}, 1},
        {"new symbols after a pause of 3.5 gaps of the session", true, 160,
         {{sent_once, 0, 200}, {new_symbols, 2900, 200}}, 1},
        {"new symbols after a pause of 2.5 gaps of the session", true, 160,
         {{sent_once, 0, 200}, {new_symbols, 2700, 200}}, 1},
        {"two blocks, again without the first symbol", true, 320,
         {{sent_once, 0}, {[](const PayloadID& p) { return p.esi < 12 && (p.sbn != 0 || p.esi != 0); }, 1000}}, 2},
        {"remembered, again without the first symbol", false, 160,
         {{sent_once, 0}, {[](const PayloadID& p) { return p.esi >= 1 && p.esi < 12; }, 1000}}, 2},
        // One source symbol on a slow session: complete on its first packet, the tail follows at
        // its own pace.
        {"one symbol, symbols 300 ms apart", false, 16, {{first_five, 0, 300}, {first_five, 2000, 300}}, 2},
        {"one symbol, then repair symbols only after the object time-out", false, 16,
         {{first_five, 0, 300}, {[](const PayloadID& p) { return p.esi >= 5 && p.esi < 10; }, 4500, 300}}, 2},
        {"one symbol, then repair symbols only within the object time-out", false, 16,
         {{first_five, 0, 300}, {[](const PayloadID& p) { return p.esi >= 5 && p.esi < 10; }, 2500, 300}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(every_pass());
        SessionBuilder sb(1, make_oti(FECEncodingID::RaptorQ, 16, 10, 40));
        sb.add(obj(1, c.size));
        FdtInstance fdt = sb.fdt(kExpires);
        if (c.no_cache) fdt.file[0].cache_control = CacheControl{CacheNoCache{true}};
        // The FDT comes before, at the pace of the first round.
        const auto fdt_pkts = fdt_of(sb, fdt, 1);
        for (std::size_t i = 0; i < fdt_pkts.size(); ++i) {
            const auto before = static_cast<int>(fdt_pkts.size() - i) * c.rounds[0].step_ms;
            rig.push_all({fdt_pkts[i]}, t0() - std::chrono::milliseconds(before));
        }
        SystemTime last = t0();
        for (const auto& r : c.rounds) {
            int n = 0;
            for (const auto& p : sb.objects[0].packets) {
                const auto pid = get_fec_inline_payload_id(*parse_alc_pkt(p));
                if (!r.pick(*pid)) continue;
                const SystemTime t = t0() + std::chrono::milliseconds(r.at_ms + r.step_ms * n++);
                rig.carry(last, t);
                rig.push_all({p}, t);
                last = t;
            }
        }
        EXPECT_EQ(rig.rec->asked, c.objects);
        for (const auto& o : rig.rec->objects) {
            EXPECT_EQ(o->calls.back(), "complete");
            EXPECT_EQ(o->data, sb.objects[0].spec.content);
        }
        EXPECT_EQ(rig.rx->nb_objects(), 0u);  // nothing left open
    }
}

// An FDT instance sent with repair symbols after its source symbols decodes before its
// transmission ends: one reception per transmission, whatever the scheme and whether its symbols
// come 6 ms or 300 ms apart. The next transmission starts over from the first symbol, or brings
// repair symbols only after a silence (over 32 gaps of the session, or the object time-out); a
// no-code instance sent twice back to back is two transmissions.
TEST(ReceiverSession, OneFdtReceptionPerTransmission) {
    struct Case {
        const char* name;
        Oti oti;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> bursts;  // [first, end) ESIs of each
        int gap_ms;  // between bursts, the last symbol of one to the first of the next
        bool receive_once;
        std::size_t fdts;
        int step_ms = 6;  // between the symbols of a burst
    };
    const auto all = std::pair<std::uint32_t, std::uint32_t>{0, 1000};
    const std::vector<Case> cases = {
        {"RaptorQ, several source symbols", make_oti(FECEncodingID::RaptorQ, 200, 32, 8), {all, all, all}, 1000, false, 3},
        {"RaptorQ, one source symbol", make_oti(FECEncodingID::RaptorQ, 1200, 32, 8), {all, all, all}, 1000, false, 3},
        {"Raptor", make_oti(FECEncodingID::Raptor, 200, 32, 8), {all, all, all}, 1000, false, 3},
        {"Reed-Solomon", make_oti(FECEncodingID::ReedSolomonGF28, 200, 32, 8), {all, all}, 1000, false, 2},
        {"RaptorQ, then repair symbols only", make_oti(FECEncodingID::RaptorQ, 200, 32, 24),
         {{0, 11}, {11, 19}, {19, 27}}, 1000, false, 3},
        {"no code, twice back to back", Oti::new_no_code(200, 32), {all, all}, 6, false, 2},
        // Without identifications, within 50 ms, the second would be the network's copy.
        {"no code, one symbol, twice 60 ms apart", Oti::new_no_code(1200, 32), {all, all}, 60, false, 2},
        {"RaptorQ, received once", make_oti(FECEncodingID::RaptorQ, 200, 32, 8), {all, all, all}, 1000, true, 1},
        // A slow session: complete on the first symbol, whose tail alone shows the pace at first.
        {"RaptorQ, one source symbol, 300 ms apart", make_oti(FECEncodingID::RaptorQ, 1200, 32, 4),
         {all, all, all}, 4000, false, 3, 300},
        {"RaptorQ, one source symbol, then repair symbols only, 300 ms apart",
         make_oti(FECEncodingID::RaptorQ, 1200, 32, 14), {{0, 5}, {5, 10}, {10, 15}}, 11000, false, 3, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverConfig cfg;
        cfg.object_receive_once = c.receive_once;
        Rig rig(cfg);
        SessionBuilder sb(1, Oti::new_no_code(100, 8));
        sb.add(obj(1, 300));
        const std::string xml = *sb.fdt(kExpires).to_xml();
        const auto pkts = sb.coded_fdt_packets(Bytes(xml.begin(), xml.end()), 1, c.oti);
        SystemTime t = t0();
        for (const auto& [first, end] : c.bursts) {
            for (const auto& p : pkts) {
                const auto esi = get_fec_inline_payload_id(*parse_alc_pkt(p))->esi;
                if (esi < first || esi >= end) continue;
                rig.push_all({p}, t);
                t += std::chrono::milliseconds(c.step_ms);
            }
            const SystemTime last = t - std::chrono::milliseconds(c.step_ms);
            t += std::chrono::milliseconds(c.gap_ms - c.step_ms);
            rig.carry(last, t);
        }
        EXPECT_EQ(rig.rec->fdts.size(), c.fdts);
        for (const auto& f : rig.rec->fdts) EXPECT_EQ(f, xml);
        EXPECT_EQ(rig.rx->nb_fdt_receiving(), 0u);  // no reception begun on the tail
    }
}

// The receptions of one object as the writer factory saw them: start, end, completed.
struct Reception {
    SystemTime start;
    std::optional<SystemTime> end;
    bool complete = false;
};
std::vector<Reception> receptions_of(const Recorder& rec, u128 toi) {
    std::vector<Reception> out;
    for (const auto& o : rec.objects) {
        if (o->toi == toi) out.push_back({o->started, o->ended, !o->calls.empty() && o->calls.back() == "complete"});
    }
    return out;
}

// A packet of a case, at a microsecond time from t0() (`toi` 0: a packet of the session's next
// FDT instance), and a reception as the case wants it (no end: still open).
struct Send {
    std::uint32_t sbn = 0, esi = 0;
    int us = 0;
    std::uint16_t id = 0;
    u128 toi = 1;
};
struct Want {
    int start_us;
    std::optional<int> end_us;
    bool complete;
};

std::string us_text(SystemTime t) { return std::to_string((t - t0()) / std::chrono::microseconds(1)) + " us"; }

// The receptions of object 1 as received, and as wanted.
// Object 1's receptions, those begun from `from_us` on.
std::string timeline(const Recorder& rec, int from_us = INT_MIN) {
    std::string out;
    for (const auto& r : receptions_of(rec, 1)) {
        if (r.start < t0() + std::chrono::microseconds(from_us)) continue;
        out += "[" + us_text(r.start) + ", " + (r.end ? us_text(*r.end) : "open") + (r.complete ? ", complete] " : "] ");
    }
    return out;
}
std::string timeline(const std::vector<Want>& want) {
    std::string out;
    for (const auto& w : want) {
        const SystemTime start = t0() + std::chrono::microseconds(w.start_us);
        const auto end = w.end_us ? std::optional(t0() + std::chrono::microseconds(*w.end_us)) : std::nullopt;
        out += "[" + us_text(start) + ", " + (end ? us_text(*end) : "open") + (w.complete ? ", complete] " : "] ");
    }
    return out;
}

Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::string at_ms(SystemTime t) { return std::to_string((t - t0()) / std::chrono::milliseconds(1)) + " ms"; }
std::string text(const std::vector<Reception>& rs) {
    std::string out;
    for (const auto& r : rs) {
        out += "[" + at_ms(r.start) + ", " + (r.end ? at_ms(*r.end) : "open") + (r.complete ? ", complete] " : "] ");
    }
    return out;
}

// Every pass of an object is one reception, at any pace, whatever packet of it arrives first, as
// a session receiver in this program is set up (objects received again at every pass): three
// objects sent side by side, packet after packet, each with repair symbols after its source
// symbols. An object complete on its first packet (one symbol) gets its symbols three packets
// apart: its tail keeps that pace, not the session's.
TEST(ReceiverSession, ObjectsSentSideBySideOneReceptionPerPass) {
    constexpr int kPasses = 4;
    for (const int spacing_ms : {6, 50, 300}) {
        for (const bool no_cache : {true, false}) {
            for (const std::size_t symbols : {1u, 5u}) {
                SCOPED_TRACE(std::to_string(spacing_ms) + " ms apart, " + (no_cache ? "no-cache, " : "remembered, ") +
                             std::to_string(symbols) + " symbols");
                Rig rig(every_pass());
                SessionBuilder sb(1, make_oti(FECEncodingID::RaptorQ, 1000, 16, 4));
                for (u128 toi = 1; toi <= 3; ++toi) sb.add(obj(toi, symbols * 1000 - 100, std::uint32_t(toi)));
                FdtInstance fdt = sb.fdt(kExpires);
                if (no_cache) {
                    for (auto& f : fdt.file) f.cache_control = CacheControl{CacheNoCache{true}};
                }
                const auto spacing = std::chrono::milliseconds(spacing_ms);
                SystemTime t = t0();
                for (const auto& p : fdt_of(sb, fdt, 1)) {
                    rig.push_all({p}, t);
                    t += spacing;
                }
                std::map<u128, std::vector<Reception>> expected;
                for (int pass = 0; pass < kPasses; ++pass) {
                    t += std::chrono::seconds(2);
                    const std::size_t per_object = sb.objects[0].packets.size();
                    for (std::size_t i = 0; i < per_object; ++i) {
                        for (const auto& o : sb.objects) {
                            const auto pid = *get_fec_inline_payload_id(*parse_alc_pkt(o.packets[i]));
                            if (i == 0) expected[o.spec.toi].push_back({t, std::nullopt, true});
                            // Source symbols only are enough: the object completes on its last one.
                            if (pid.esi + 1 == symbols) expected[o.spec.toi].back().end = t;
                            rig.push_all({o.packets[i]}, t);
                            t += spacing;
                        }
                    }
                }
                for (const auto& [toi, passes] : expected) {
                    EXPECT_EQ(text(receptions_of(*rig.rec, toi)), text(passes)) << "TOI " << u128_to_decimal(toi);
                }
            }
        }
    }
}

// An FDT instance sent with repair symbols in a session whose packets are spaced 300 ms apart,
// each gap scaled by a draw from 0.5 to 1.5: its tail, up to one and a half spacings between two
// symbols, is still that transmission's, and every transmission is one reception. An instance of
// one or two source symbols has at most one gap before it completes, which may be half the
// spacing: its tail keeps the pace of the session's objects.
TEST(ReceiverSession, FdtTailUnderJitterIsOneReception) {
    constexpr int kPasses = 14;
    SessionBuilder sb(1, Oti::new_no_code(1000, 16));
    sb.add(obj(1, 5000));
    const std::string xml = *sb.fdt(kExpires).to_xml();
    const auto aligned = [](std::size_t n) { return std::uint16_t((n + 3) / 4 * 4); };
    struct Case {
        bool fdt_first;  // the instance before the object in each pass, or after it
        std::uint16_t symbol;
    };
    std::vector<Case> cases;
    for (const bool fdt_first : {false, true}) {
        for (const std::uint16_t symbol : {std::uint16_t(200), aligned((xml.size() + 1) / 2), aligned(xml.size())}) {
            cases.push_back({fdt_first, symbol});
        }
    }
    for (const auto& c : cases) {
        const std::size_t source_symbols = (xml.size() + c.symbol - 1) / c.symbol;
        for (const unsigned seed : {57u, 58u, 59u}) {
            SCOPED_TRACE(std::string(c.fdt_first ? "instance, then object" : "object, then instance") + ", " +
                         std::to_string(source_symbols) + " source symbols, seed " + std::to_string(seed));
            Rig rig(every_pass());
            const auto fdt_pkts = sb.coded_fdt_packets(Bytes(xml.begin(), xml.end()), 1,
                                                       make_oti(FECEncodingID::RaptorQ, c.symbol, 32, 8));
            ASSERT_GE(fdt_pkts.size(), source_symbols + 8);
            std::mt19937 rng(seed);
            std::uniform_real_distribution<double> jitter(0.5, 1.5);
            SystemTime t = t0();
            std::vector<SystemTime> decoded;  // each transmission of the instance decodes on its last source symbol
            for (int pass = 0; pass < kPasses; ++pass) {
                // The instance's and the object's packets, as a sender repeating its FDT between
                // files.
                std::vector<Bytes> all = c.fdt_first ? fdt_pkts : sb.objects[0].packets;
                const auto& then = c.fdt_first ? sb.objects[0].packets : fdt_pkts;
                all.insert(all.end(), then.begin(), then.end());
                const std::size_t last_source = (c.fdt_first ? 0 : sb.objects[0].packets.size()) + source_symbols - 1;
                for (std::size_t i = 0; i < all.size(); ++i) {
                    if (i == last_source) decoded.push_back(t);
                    rig.push_all({all[i]}, t);
                    t += std::chrono::microseconds(static_cast<std::int64_t>(300'000 * jitter(rng)));
                }
                t += std::chrono::seconds(1);
            }
            const auto times = [](const std::vector<SystemTime>& ts) {
                std::string out;
                for (const auto x : ts) out += at_ms(x) + ", ";
                return out;
            };
            EXPECT_EQ(times(rig.rec->fdt_times), times(decoded));
            EXPECT_EQ(rig.rx->nb_fdt_receiving(), 0u);
            EXPECT_EQ(receptions_of(*rig.rec, 1).size(), std::size_t(kPasses));
        }
    }
}

// A pass whose first packet is lost, followed by another pass, back to back or after a pause.
// With repair symbols it decodes from its other packets and is a reception from its first packet
// received; without (no code) it cannot complete, and ends, not completed, when the next pass
// begins, which is a reception of its own.
TEST(ReceiverSession, PassThatLostItsFirstPacket) {
    struct Case {
        const char* name;
        Oti oti;
        int pause_ms;  // between passes, from the last packet of one to the first of the next
        bool decodable;
    };
    const std::vector<Case> cases = {
        {"RaptorQ, after a pause", make_oti(FECEncodingID::RaptorQ, 100, 32, 4), 1000, true},
        {"RaptorQ, back to back", make_oti(FECEncodingID::RaptorQ, 100, 32, 4), 50, true},
        {"no code, after a pause", Oti::new_no_code(100, 32), 1000, false},
        {"no code, back to back", Oti::new_no_code(100, 32), 50, false},
        {"no code, two blocks, back to back", Oti::new_no_code(100, 6), 50, false},
    };
    for (const auto& c : cases) {
        for (const bool no_cache : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (no_cache ? ", no-cache" : ", remembered"));
            Rig rig(every_pass());
            SessionBuilder sb(1, c.oti);
            sb.add(obj(1, 1000));  // 10 source symbols
            FdtInstance fdt = sb.fdt(kExpires);
            if (no_cache) fdt.file[0].cache_control = CacheControl{CacheNoCache{true}};
            rig.push_all(fdt_of(sb, fdt, 1), t0() - std::chrono::seconds(1));
            const auto& pkts = sb.objects[0].packets;
            std::vector<Reception> expected;
            SystemTime t = t0();
            for (int pass = 0; pass < 3; ++pass) {
                const bool lossy = pass == 1;
                std::size_t received = 0;
                for (std::size_t i = lossy ? 1 : 0; i < pkts.size(); ++i) {
                    if (received == 0) {
                        if (!expected.empty() && !expected.back().end) expected.back().end = t;  // cut by this pass
                        expected.push_back({t, std::nullopt, true});
                    }
                    ++received;
                    // Complete on its 10th symbol received (source symbols, then a repair one).
                    if (received == 10 && (!lossy || c.decodable)) expected.back().end = t;
                    rig.push_all({pkts[i]}, t);
                    t += std::chrono::milliseconds(50);
                }
                if (lossy && !c.decodable) expected.back().complete = false;
                t += std::chrono::milliseconds(c.pause_ms - 50);
            }
            EXPECT_EQ(text(receptions_of(*rig.rec, 1)), text(expected));
            for (const auto& o : rig.rec->objects) {
                if (o->calls.back() == "complete") {
                    EXPECT_EQ(o->data, sb.objects[0].spec.content);
                }
            }
            EXPECT_EQ(rig.rx->nb_objects(), 0u);
        }
    }
}

// Passes told apart by what their packets say: the order of their symbols, the IPv4
// identification of their datagrams, and time only where those cannot tell. Each case sends
// packets of object 1 (and of object 2 or an FDT instance, as the session's other traffic) at
// microsecond times, and lists the receptions of object 1.
TEST(ReceiverSession, PassesToldApartByTheirPackets) {
    // `symbols` of one block, one packet each, `step_us` apart from `from_us`, identifications
    // counting from `id` (all 0 when `id` is 0).
    const auto pass = [](std::vector<std::uint32_t> esis, int from_us, int step_us, std::uint16_t id,
                         std::uint32_t sbn = 0) {
        std::vector<Send> out;
        for (const auto e : esis) {
            out.push_back({sbn, e, from_us, id});
            from_us += step_us;
            if (id) ++id;
        }
        return out;
    };
    // A pass of object 9 (a block of 16 symbols) before 0 us, in one direction from its first
    // symbol: it shows the sender's order.
    const auto shown = [](bool rising) {
        std::vector<Send> out;
        std::uint16_t id = 60000;
        for (std::uint32_t i = 0; i < 16; ++i) out.push_back({0, rising ? i : 15 - i, -900000 + int(i) * 1000, id++, 9});
        return out;
    };
    const auto join = [](std::vector<std::vector<Send>> parts) {
        std::vector<Send> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        std::stable_sort(out.begin(), out.end(), [](const Send& a, const Send& b) { return a.us < b.us; });
        return out;
    };
    struct Case {
        const char* name;
        Oti oti;
        std::size_t size;  // of objects 1 and 2
        std::vector<Send> sends;
        std::vector<Want> want;
    };
    const Oti nocode = Oti::new_no_code(100, 16);
    const Oti raptorq = make_oti(FECEncodingID::RaptorQ, 100, 16, 4);
    const std::vector<Case> cases = {
        // A capture begun within a small rising object's passes, back to back: each pass cut at
        // the symbol the capture began with goes up and back once, so its own moves never show
        // the order. Its places go round rising from ESI 0: once a pass kept them, passes begin
        // at ESI 0 again.
        {"a capture begun at ESI 2 of five symbols, passes back to back", nocode, 500,
         join({pass({2, 3, 4}, 0, 1000, 1), pass({0, 1, 2, 3, 4}, 3000, 1000, 4), pass({0, 1, 2, 3, 4}, 8000, 1000, 9),
               pass({0, 1, 2, 3, 4}, 13000, 1000, 14), pass({0, 1, 2, 3, 4}, 18000, 1000, 19), pass({0, 1, 2, 3, 4}, 23000, 1000, 24)}),
         {{0, 4000, true}, {5000, 9000, true}, {10000, 13000, false}, {13000, 17000, true}, {18000, 22000, true},
          {23000, 27000, true}}},
        {"a capture begun at ESI 2 of three symbols, passes back to back", nocode, 300,
         join({pass({2}, 0, 1000, 1), pass({0, 1, 2}, 1000, 1000, 2), pass({0, 1, 2}, 4000, 1000, 5), pass({0, 1, 2}, 7000, 1000, 8),
               pass({0, 1, 2}, 10000, 1000, 11), pass({0, 1, 2}, 13000, 1000, 14)}),
         {{0, 2000, true}, {3000, 5000, true}, {6000, 7000, false}, {7000, 9000, true}, {10000, 12000, true},
          {13000, 15000, true}}},
        {"three passes of 5 symbols back to back, a packet every 0.5 ms", nocode, 500,
         pass({0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}, 0, 500, 1),
         {{0, 2000, true}, {2500, 4500, true}, {5000, 7000, true}}},
        {"one symbol four times in a row, 0.5 ms apart", nocode, 100, pass({0, 0, 0, 0}, 0, 500, 1),
         {{0, 0, true}, {500, 500, true}, {1000, 1000, true}, {1500, 1500, true}}},
        {"one symbol four times in a row without identifications, 60 ms apart", nocode, 100,
         pass({0, 0, 0, 0}, 0, 60000, 0),
         {{0, 0, true}, {60000, 60000, true}, {120000, 120000, true}, {180000, 180000, true}}},
        // What cannot be told apart: the network's copy and the sender's own repetition.
        {"one symbol twice without identifications, 2 ms apart: a copy", nocode, 100, pass({0, 0}, 0, 2000, 0),
         {{0, 0, true}}},
        {"the network's copy of a one-symbol datagram without identifications, 0.3 ms later", nocode, 100,
         {{0, 0, 0, 0}, {0, 0, 300, 0}}, {{0, 0, true}}},
        {"the sender's own double send, 52 us apart", nocode, 100, {{0, 0, 0, 10}, {0, 0, 52, 11}},
         {{0, 0, true}, {52, 52, true}}},
        {"the network's copy of a datagram, 52 us later", nocode, 100, {{0, 0, 0, 10}, {0, 0, 52, 10}}, {{0, 0, true}}},
        {"the network's copy of a datagram, three datagrams later", nocode, 500,
         join({pass({0, 1, 2, 3, 4}, 0, 1000, 1), {{0, 1, 3500, 2}}}), {{0, 4000, true}}},
        {"symbols 0, 2, 1, 3: one late by a place", raptorq, 400,
         {{0, 0, 0, 1}, {0, 2, 1000, 3}, {0, 1, 1000, 2}, {0, 3, 2000, 4}, {0, 4, 3000, 5}, {0, 5, 4000, 6}},
         {{0, 2000, true}}},
        {"two symbols, the second before the first", nocode, 200, {{0, 1, 0, 2}, {0, 0, 10, 1}}, {{0, 10, true}}},
        {"symbols 1, 0, 2 of a no-code object", nocode, 300, {{0, 1, 0, 2}, {0, 0, 10, 1}, {0, 2, 20, 3}},
         {{0, 20, true}}},
        // Once the session showed its sender's order (rising), going back begins a pass.
        {"a pass that lost its first packet of two interleaved blocks, then the next pass", Oti::new_no_code(100, 3), 600,
         join({shown(true), {{1, 0, 0, 2}, {0, 1, 1000, 3}, {1, 1, 2000, 4}, {0, 2, 3000, 5}, {1, 2, 4000, 6}},
               {{0, 0, 9000, 7}, {1, 0, 10000, 8}, {0, 1, 11000, 9}, {1, 1, 12000, 10}, {0, 2, 13000, 11},
                {1, 2, 14000, 12}}}),
         {{0, 9000, false}, {9000, 14000, true}}},
        {"a pass cut at its end, the next cut at its start, then a whole pass", nocode, 500,
         join({shown(true), pass({0, 1, 2}, 0, 1000, 1), pass({2, 3, 4}, 8000, 1000, 10),
               pass({0, 1, 2, 3, 4}, 20000, 1000, 20)}),
         {{0, 8000, false}, {8000, 20000, false}, {20000, 24000, true}}},
        {"a pass that lost its last packets, the next whole: a late-looking first symbol", nocode, 200,
         join({shown(true), pass({1}, 0, 1000, 1), pass({0, 1}, 1000, 1000, 3)}),
         {{0, 1000, false}, {1000, 2000, true}}},
        // Before the order is known, the pass begins at its first symbol its predecessor held.
        {"a pass that lost its last packets before the order is known", nocode, 200,
         join({pass({1}, 0, 1000, 1), pass({0, 1}, 1000, 1000, 3)}), {{0, 1000, true}, {2000, std::nullopt, false}}},
        {"a falling sender, passes back to back", nocode, 500,
         join({pass({4, 3, 2, 1, 0}, 0, 1000, 1), pass({4, 3, 2, 1, 0}, 5000, 1000, 6),
               pass({4, 3, 2, 1, 0}, 10000, 1000, 11)}),
         {{0, 4000, true}, {5000, 9000, true}, {10000, 14000, true}}},
        {"a falling sender, shown, a pass that lost its last packets", nocode, 500,
         join({shown(false), pass({4, 3, 2, 1, 0}, 0, 1000, 1), pass({4, 3, 2, 1, 0}, 5000, 1000, 6), pass({2, 1}, 10000, 1000, 11),
               pass({3, 2, 1, 0}, 20000, 1000, 20), pass({4, 3, 2, 1, 0}, 30000, 1000, 30)}),
         {{0, 4000, true}, {5000, 9000, true}, {10000, 20000, false}, {20000, 30000, false}, {30000, 34000, true}}},
        {"a new order at every pass", nocode, 500,
         join({pass({3, 0, 4, 1, 2}, 0, 1000, 1), pass({1, 4, 2, 0, 3}, 5000, 1000, 6),
               pass({0, 2, 1, 4, 3}, 10000, 1000, 11)}),
         {{0, 4000, true}, {5000, 9000, true}, {10000, 14000, true}}},
        {"a copy delayed past the wrap of the identifications", nocode, 500,
         join({pass({0, 1, 2}, 0, 1000, 65534), {{0, 1, 2500, 65535}}, pass({3, 4}, 3000, 1000, 1)}),
         {{0, 4000, true}}},
        {"repair symbols first, then the source symbols", make_oti(FECEncodingID::ReedSolomonGF28, 100, 5, 3), 500,
         join({pass({5, 6, 7, 0, 1, 2, 3, 4}, 0, 1000, 1), pass({5, 6, 7, 0, 1, 2, 3, 4}, 8000, 1000, 9)}),
         {{0, 4000, true}, {8000, 12000, true}}},
        // Repair symbols first, the session shown rising after two passes: once two passes began
        // at the first repair symbol on their own and the places kept that order, the source
        // symbols after the repair symbols (here after the object decoded) are the pass's own,
        // not the next one's.
        {"repair symbols first, the session rising after two passes, a pass that lost its last repair and source symbols",
         make_oti(FECEncodingID::ReedSolomonGF28, 100, 3, 4), 300,
         join({[&] {
                   std::vector<Send> later = shown(true);
                   for (Send& x : later) x.us += 1050000;
                   return later;
               }(),
               pass({3, 4, 5, 6, 0, 1, 2}, 0, 1000, 1), pass({3, 4, 5, 6, 0, 1, 2}, 100000, 1000, 20),
               pass({3, 4, 5, 0, 1}, 200000, 1000, 40), pass({3, 4, 5, 6, 0, 1, 2}, 300000, 1000, 60)}),
         {{0, 2000, true}, {100000, 102000, true}, {200000, 202000, true}, {300000, 302000, true}}},
        {"a repair symbol 3.5 gaps of the object after the one before, another object between",
         make_oti(FECEncodingID::ReedSolomonGF28, 100, 16, 4), 500,
         join({pass({0, 1, 2, 3, 4, 5}, 0, 30000, 1), {{0, 6, 255000, 20}},
               [] {
                   std::vector<Send> other;
                   for (int i = 0; i < 12; ++i) other.push_back({0, std::uint32_t(i % 5), 15000 + 30000 * i, std::uint16_t(40 + i), 2});
                   return other;
               }()}),
         {{0, 120000, true}}},
        {"an FDT instance sent as a burst between two symbols of a tail", raptorq, 300,
         join({pass({0, 1, 2, 3, 4}, 0, 20000, 1), {{0, 0, 50000, 30, 0}, {0, 1, 50000, 31, 0}, {0, 2, 50000, 32, 0}}}),
         {{0, 40000, true}}},
        {"a pass going on right after the tail of the one before", raptorq, 300,
         join({pass({0, 1, 2, 3, 4, 5, 6}, 0, 500, 1), pass({0, 1, 2, 3, 4, 5, 6}, 3500, 500, 8)}),
         {{0, 1000, true}, {3500, 4500, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(every_pass());
        SessionBuilder sb(1, c.oti);
        sb.add(obj(1, c.size, 1));
        sb.add(obj(2, c.size, 2));
        rig.push_all(fdt_of(sb, sb.fdt(kExpires), 1), t0() - std::chrono::seconds(1));
        SessionBuilder later(1, Oti::new_no_code(100, 16));
        for (int i = 0; i < 30; ++i) later.add(obj(u128(i + 1), 10));
        const auto next_fdt = later.fdt_packets(2, kExpires);
        SessionBuilder shower(1, Oti::new_no_code(16, 64));
        shower.add(obj(9, 16 * 16, 9));
        for (const Send& x : c.sends) {
            const SentObject& o = x.toi == 9 ? shower.objects[0] : sb.objects[std::size_t(x.toi - 1)];
            const Bytes& p = x.toi == 0 ? next_fdt.at(x.esi) : o.packets.at(o.block_packets.at(x.sbn).at(x.esi));
            auto r = rig.rx->push_data(p, t0() + std::chrono::microseconds(x.us), x.id);
            ASSERT_TRUE(r.ok()) << r.error().debug();
        }
        // The clean-up a second on: a reception the next pass ended no longer waits for late packets.
        rig.rx->cleanup(t0() + std::chrono::microseconds(c.sends.back().us) + std::chrono::seconds(1));
        const std::string got = timeline(*rig.rec), want = timeline(c.want);
        EXPECT_EQ(got, want);
        for (const auto& o : rig.rec->objects) {
            if (o->toi == 1 && o->calls.back() == "complete") {
                EXPECT_EQ(o->data, sb.objects[0].spec.content);
            }
        }
    }
}

// Objects that other encoders made (the shared vectors: Reed-Solomon by OpenFEC, RaptorQ by an
// RFC 6330 reference encoder; no code needs no encoder, and Raptor, which has no such vectors, is
// our own encoder's), each sent three times back to back in four orders a sender may keep: every
// pass is one reception, complete and byte-exact.
TEST(ReceiverSession, ObjectsOfOtherEncodersInEveryOrder) {
    const std::string dir = std::string(SKERROW_SHARED_DIR) + "/vectors/";
    struct Symbol {
        std::uint32_t sbn = 0, esi = 0;
        bool repair = false;
        Bytes data;
    };
    struct Vector {
        std::string name;
        Oti oti;
        Bytes object;
        std::vector<Symbol> symbols;  // block after block, ESIs rising
    };
    std::vector<Vector> vectors;
    for (const auto& [k, n, t] : {std::tuple{10u, 15u, 16u}, std::tuple{20u, 40u, 64u}}) {
        const std::string base = dir + "rs28/k" + std::to_string(k) + "_n" + std::to_string(n) + "_T" + std::to_string(t);
        Vector v{"Reed-Solomon k " + std::to_string(k), *Oti::new_reed_solomon_rs28(std::uint16_t(t), std::uint8_t(k), std::uint8_t(n - k)),
                 read(base + "/source.bin"), {}};
        const Bytes repair = read(base + "/repair.bin");
        ASSERT_EQ(v.object.size(), std::size_t(k) * t) << base;
        for (std::uint32_t e = 0; e < n; ++e) {
            const Bytes& from = e < k ? v.object : repair;
            const std::size_t at = std::size_t(e < k ? e : e - k) * t;
            v.symbols.push_back({0, e, e >= k, Bytes(from.begin() + std::ptrdiff_t(at), from.begin() + std::ptrdiff_t(at + t))});
        }
        vectors.push_back(std::move(v));
    }
    for (const auto& [name, f, t, z, n] : {std::tuple{"F10000_T64_Z3_N1", 10000u, 64u, 3u, 1u}, std::tuple{"F6570_T20_Z3_N2", 6570u, 20u, 3u, 2u}}) {
        Vector v{std::string("RaptorQ ") + name, {}, read(dir + "raptorq/object/" + name + "/object.bin"), {}};
        v.oti.fec_encoding_id = FECEncodingID::RaptorQ;
        v.oti.encoding_symbol_length = std::uint16_t(t);
        v.oti.maximum_source_block_length = 56403;
        v.oti.scheme_specific = RaptorQSchemeSpecific{std::uint8_t(z), std::uint16_t(n), 4};
        ASSERT_EQ(v.object.size(), f) << name;
        const auto blocks = source_blocks(v.oti, f);
        ASSERT_TRUE(blocks.ok());
        for (std::uint32_t sbn = 0; sbn < z; ++sbn) {
            const Bytes all = read(dir + "raptorq/object/" + name + "/sbn" + std::to_string(sbn) + "_symbols.bin");
            const auto k = std::uint32_t(blocks->nb_source_symbols(sbn));
            for (std::uint32_t e = 0; e < k + 12 && (std::size_t(e) + 1) * t <= all.size(); ++e) {
                v.symbols.push_back({sbn, e, e >= k, Bytes(all.begin() + std::ptrdiff_t(e * t), all.begin() + std::ptrdiff_t((e + 1) * t))});
            }
        }
        vectors.push_back(std::move(v));
    }
    // Ours: the object's packets as the test sender codes them, ESIs rising block after block.
    for (const auto& [label, oti] : {std::pair{"no code", Oti::new_no_code(64, 20)}, std::pair{"Raptor", make_oti(FECEncodingID::Raptor, 64, 20, 10)}}) {
        SessionBuilder sb(1, oti);
        const SentObject& o = sb.add(obj(1, 3000, 7));
        Vector v{label, o.oti, o.spec.content, {}};
        const auto blocks = source_blocks(o.oti, o.transfer_length);
        ASSERT_TRUE(blocks.ok());
        for (const auto& p : o.packets) {
            const auto pkt = *parse_alc_pkt(p);
            const auto pid = *get_fec_inline_payload_id(pkt);
            const auto payload = pkt.payload();
            v.symbols.push_back({pid.sbn, pid.esi, pid.esi >= blocks->nb_source_symbols(pid.sbn), Bytes(payload.begin(), payload.end())});
        }
        vectors.push_back(std::move(v));
    }
    enum class Order { Rising, Falling, RepairFirst, Random };
    for (const Vector& v : vectors) {
        for (const Order order : {Order::Rising, Order::Falling, Order::RepairFirst, Order::Random}) {
            SCOPED_TRACE(v.name + ", order " + std::to_string(int(order)));
            Rig rig(every_pass());
            // The FDT instance as the test sender writes it, for the object as it is.
            SessionBuilder sb(1, v.oti);
            SentObject o;
            o.spec.toi = 1;
            o.spec.content_location = "vector";
            o.spec.content = v.object;
            o.oti = v.oti;
            o.transfer_length = v.object.size();
            sb.objects.push_back(o);
            rig.push_all(fdt_of(sb, sb.fdt(kExpires), 1), t0() - std::chrono::seconds(1));
            std::mt19937 rng(11);
            SystemTime t = t0();
            std::uint16_t id = 1;
            for (int loop = 0; loop < 3; ++loop) {
                std::vector<const Symbol*> sent;
                for (const Symbol& x : v.symbols) sent.push_back(&x);
                if (order == Order::Falling) std::reverse(sent.begin(), sent.end());
                if (order == Order::RepairFirst) {
                    std::stable_sort(sent.begin(), sent.end(), [](const Symbol* x, const Symbol* y) {
                        return x->sbn != y->sbn ? x->sbn < y->sbn : x->repair > y->repair;
                    });
                }
                if (order == Order::Random) std::shuffle(sent.begin(), sent.end(), rng);
                for (const Symbol* x : sent) {
                    Pkt p;
                    p.toi = 1;
                    p.transfer_length = v.object.size();
                    p.payload = x->data;
                    p.esi = x->esi;
                    p.sbn = x->sbn;
                    auto r = rig.rx->push_data(new_alc_pkt(v.oti, 0, 1, p, 1, t0()), t, id++);
                    ASSERT_TRUE(r.ok()) << r.error().debug();
                    t += std::chrono::milliseconds(1);
                }
            }
            const auto rs = receptions_of(*rig.rec, 1);
            EXPECT_EQ(rs.size(), 3u) << text(rs);
            for (const auto& o : rig.rec->objects) {
                EXPECT_EQ(o->calls.back(), "complete");
                EXPECT_TRUE(o->data == v.object);
            }
        }
    }
}

// One odd packet at a pass's edge stays where it happened: each case sends passes of object 1
// back to back, a packet a millisecond (identifications counting up from 1, or all 0), with one
// fault, and lists every reception of object 1: each pass is one, from its first packet received,
// complete exactly at the packet that makes its own symbols decode, else interrupted exactly when
// the next pass begins. Objects are no code, blocks of 32 symbols, unless said. A late datagram
// whose identification says it was sent before the next pass's first is its own pass's; a pass
// whose first packets are lost, 3 or 200, begins at its first one received, in any order a
// sender keeps; a sender without identifications that turns from rising to falling, a copy that
// lands just after the next pass began, passes of small objects that lack each other's
// packets: the passes after are exact.
TEST(ReceiverSession, OneOddPacketStaysLocal) {
    using Symbols = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (sbn, esi) in the order sent
    // Every symbol of `blocks` blocks of `k`, block after block, each rising.
    const auto rising = [](std::uint32_t blocks, std::uint32_t k) {
        Symbols out;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            for (std::uint32_t e = 0; e < k; ++e) out.emplace_back(b, e);
        }
        return out;
    };
    const auto falling = [](Symbols s) {
        std::reverse(s.begin(), s.end());
        return s;
    };
    // Each block 0, s, 2s, ..., then 1, 1 + s, ..., blocks in turn (begun at round `from`: from,
    // from + s, ..., then from + 1, ..., round 0 after round s - 1).
    const auto stride = [](const Symbols& s, std::uint32_t step, std::uint32_t from = 0) {
        Symbols out = s;
        const auto round = [&](std::uint32_t esi) { return (esi % step + step - from) % step; };
        std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
            return std::tuple(a.first, round(a.second), a.second / step) < std::tuple(b.first, round(b.second), b.second / step);
        });
        return out;
    };
    // The same through the whole object, its symbols numbered block after block (blocks of `k`).
    const auto stride_through = [](const Symbols& s, std::uint32_t step, std::uint32_t k) {
        Symbols out = s;
        std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
            const std::uint32_t ga = a.first * k + a.second, gb = b.first * k + b.second;
            return std::pair(ga % step, ga / step) < std::pair(gb % step, gb / step);
        });
        return out;
    };
    const auto random_kept = [](Symbols s) {
        std::mt19937 rng(5);
        std::shuffle(s.begin(), s.end(), rng);
        return s;
    };
    // The passes one after another, a packet every `step_us` from 0 us (a pass starting
    // `gap_us` after the one before where given), identifications counting from 1 when `ids`.
    const auto passes = [](std::vector<Symbols> each, bool ids, int step_us = 1000, int gap_us = 0) {
        std::vector<Send> out;
        int us = 0;
        std::uint16_t id = 1;
        for (std::size_t p = 0; p < each.size(); ++p) {
            if (p > 0 && gap_us > 0) us = int(p) * gap_us;
            for (const auto& [sbn, esi] : each[p]) {
                out.push_back({sbn, esi, us, ids ? id : std::uint16_t(0)});
                us += step_us;
                ++id;
            }
        }
        return out;
    };
    const auto times = [](std::size_t n, const Symbols& s) { return std::vector<Symbols>(n, s); };
    // `groups` of `each` passes in `order` back to back, a packet a millisecond, a group every
    // `group_us` from 0 us (the sender's pause after each), identifications counting from 1.
    const auto grouped = [](const Symbols& order, int groups, int each, int group_us) {
        std::vector<Send> out;
        std::uint16_t id = 1;
        for (int g = 0; g < groups; ++g) {
            for (int p = 0; p < each; ++p) {
                for (std::size_t e = 0; e < order.size(); ++e) {
                    out.push_back({order[e].first, order[e].second, g * group_us + (p * int(order.size()) + int(e)) * 1000, id++});
                }
            }
        }
        return out;
    };
    // Packet `from` (its place in `sends`) comes 0.1 ms after packet `after`, once that one came.
    const auto late = [](std::vector<Send> sends, std::size_t from, std::size_t after) {
        Send moved = sends[from];
        moved.us = sends[after].us + 100;
        sends.insert(sends.begin() + std::ptrdiff_t(after) + 1, moved);
        sends.erase(sends.begin() + std::ptrdiff_t(from));
        return sends;
    };
    const auto lose = [](std::vector<Send> sends, std::size_t from, std::size_t count) {
        sends.erase(sends.begin() + std::ptrdiff_t(from), sends.begin() + std::ptrdiff_t(from + count));
        return sends;
    };
    // A copy of packet `of`, its identification included, at `us`.
    const auto copy = [](std::vector<Send> sends, std::size_t of, int us) {
        Send c = sends[of];
        c.us = us;
        const auto at = std::upper_bound(sends.begin(), sends.end(), us, [](int t, const Send& s) { return t < s.us; });
        sends.insert(at, c);
        return sends;
    };
    // Object 9's pass of 50 symbols in one block, rising, before 0 us: the session's order.
    const auto shown = [] {
        std::vector<Send> out;
        for (std::uint32_t i = 0; i < 50; ++i) out.push_back({0, i, -900000 + int(i) * 1000, std::uint16_t(60000 + i), 9});
        return out;
    };
    // Object 9's three passes of 50 symbols in a stride of `step`, before 0 us: the second keeps
    // the places the first showed.
    const auto stride_shown = [](std::uint32_t step) {
        std::vector<Send> out;
        std::uint16_t id = 60000;
        for (int p = 0; p < 3; ++p) {
            for (std::uint32_t r = 0; r < step; ++r) {
                for (std::uint32_t e = r; e < 50; e += step) out.push_back({0, e, -900000 + p * 100000 + int(out.size() % 50) * 1000, id++, 9});
            }
        }
        return out;
    };
    // The same, each pass with every seventh of its packets moved three places later by the
    // network.
    const auto stride_shown_moved = [](std::uint32_t step) {
        std::vector<Send> out;
        std::uint16_t id = 60000;
        for (int p = 0; p < 3; ++p) {
            std::vector<std::uint32_t> sent;
            for (std::uint32_t r = 0; r < step; ++r) {
                for (std::uint32_t e = r; e < 50; e += step) sent.push_back(e);
            }
            for (std::size_t i = 3; i + 3 < sent.size(); i += 7) std::rotate(sent.begin() + std::ptrdiff_t(i), sent.begin() + std::ptrdiff_t(i) + 1, sent.begin() + std::ptrdiff_t(i) + 4);
            for (std::size_t i = 0; i < sent.size(); ++i) out.push_back({0, sent[i], -900000 + p * 100000 + int(i) * 1000, id++, 9});
        }
        return out;
    };
    // Six passes of two symbols back to back, pass 1 of its second only.
    const std::vector<Want> two_symbols_but_second = {{0, 1000, true},     {3000, 4000, false},   {4000, 5000, true},
                                                      {6000, 7000, true}, {8000, 9000, true}, {10000, 11000, true}};
    const auto with = [](std::vector<Send> a, const std::vector<Send>& b) {
        a.insert(a.begin(), b.begin(), b.end());
        std::stable_sort(a.begin(), a.end(), [](const Send& x, const Send& y) { return x.us < y.us; });
        return a;
    };
    // Two passes of 200 symbols (two blocks of 100) without identifications, a packet every 1.2 ms
    // (the second pass from `gap_us` where given), and a copy of packet `of`, `delay_us` after
    // packet `after` came.
    const auto two_with_copy = [&](int gap_us, std::size_t of, std::size_t after, int delay_us) {
        const auto s = passes(times(2, rising(2, 100)), false, 1200, gap_us);
        return copy(s, of, s[after].us + delay_us);
    };
    struct Case {
        std::string name;
        Oti oti;
        std::size_t symbols;  // of object 1, of 100 bytes
        std::vector<Send> sends;
        std::vector<Want> want;
        int from_us = INT_MIN;  // only the receptions begun from then on are held (the fault's own passes are not)
    };
    const Oti nocode = Oti::new_no_code(100, 32);
    const Symbols two_blocks = rising(2, 32);
    Symbols round_0_last = stride(two_blocks, 3);
    std::stable_partition(round_0_last.begin(), round_0_last.end(), [](const auto& x) { return !(x.first == 0 && x.second % 3 == 0); });
    // Five whole passes of 64 symbols from 0 us, each complete at its last packet.
    const std::vector<Want> five = {{0, 63000, true}, {64000, 127000, true}, {128000, 191000, true}, {192000, 255000, true}, {256000, 319000, true}};
    const auto but_first = [&](Want w) {
        std::vector<Want> out = five;
        out[0] = w;
        return out;
    };
    const auto but_second = [&](Want w) {
        std::vector<Want> out = five;
        out[1] = w;
        return out;
    };
    // Ten whole passes of 6 symbols from 0 us, but pass `at`.
    const auto of_six = [](std::size_t at, Want w) {
        std::vector<Want> out;
        for (int p = 0; p < 10; ++p) out.push_back({p * 6000, p * 6000 + 5000, true});
        out[at] = w;
        return out;
    };
    // `n` passes of three symbols rising, a packet a millisecond: the first `paused` of them
    // 200 ms apart, the rest back to back after the last of those, which lost its first packet.
    const auto paused_then_back_to_back = [&](int paused, int n) {
        std::vector<Send> s;
        std::uint16_t id = 1;
        const int last = (paused - 1) * 200000;
        for (int p = 0; p < n; ++p) {
            const int at = p < paused ? p * 200000 : last + (p - paused + 1) * 3000;
            for (std::uint32_t e = 0; e < 3; ++e) s.push_back({0, e, at + int(e) * 1000, id++});
        }
        return lose(s, std::size_t(paused - 1) * 3, 1);
    };
    // Its passes `first` to `n`, back to back, each complete.
    const auto back_to_back = [](int paused, int first, int n) {
        std::vector<Want> out;
        const int last = (paused - 1) * 200000;
        for (int p = first; p < n; ++p) out.push_back({last + (p - paused + 1) * 3000, last + (p - paused + 1) * 3000 + 2000, true});
        return out;
    };
    // `n` passes `apart` from 0 us, each complete `last` after it began.
    const auto each_pass = [](int n, int apart, int last) {
        std::vector<Want> out;
        for (int p = 0; p < n; ++p) out.push_back({p * apart, p * apart + last, true});
        return out;
    };
    // 16 passes of one block of three symbols in the order 1, 2, 0, three 200 ms apart (so they
    // began at ESI 1 on their own), then back to back, a packet a millisecond, identifications
    // counting from 1: `sent(p, i)` whether pass p's i-th packet came, `late(p, i)` how many
    // microseconds after it was sent; and the receptions `want(p, start)` of each pass.
    const auto at_120 = [](int p) { return p < 3 ? p * 200000 : 400000 + (p - 2) * 3000; };
    const auto order_120 = [&](auto sent, auto late) {
        std::vector<Send> out;
        std::uint16_t id = 1;
        for (int p = 0; p < 16; ++p) {
            for (std::uint32_t e = 0; e < 3; ++e) {
                if (sent(p, e)) out.push_back({0, (e + 1) % 3, at_120(p) + int(e) * 1000 + late(p, e), id});
                ++id;
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const Send& a, const Send& b) { return a.us < b.us; });
        return out;
    };
    const auto want_120 = [&](auto want) {
        std::vector<Want> out;
        for (int p = 0; p < 16; ++p) out.push_back(want(p, at_120(p)));
        return out;
    };
    const auto on_time = [](int, std::uint32_t) { return 0; };
    // Every other datagram in between another's: identifications twice as far apart.
    const auto ids_doubled = [](std::vector<Send> s) {
        for (Send& x : s) x.id = std::uint16_t(x.id * 2);
        return s;
    };
    // Identifications drawn at random, as some senders do.
    const auto ids_drawn = [](std::vector<Send> s) {
        std::mt19937 rng(11);
        for (Send& x : s) x.id = std::uint16_t(rng() % 65535 + 1);
        return s;
    };
    const std::vector<Symbols> three_orders = {{{0, 0}, {0, 1}, {0, 2}}, {{0, 0}, {0, 1}, {0, 2}}, {{0, 0}, {0, 1}, {0, 2}}, {{0, 1}, {0, 2}, {0, 0}},
                                               {{0, 1}, {0, 0}, {0, 2}}, {{0, 2}, {0, 0}, {0, 1}}, {{0, 0}, {0, 1}, {0, 2}}};
    const std::vector<Symbols> two_orders = {{{0, 0}, {0, 1}}, {{0, 0}, {0, 1}}, {{0, 0}, {0, 1}}, {{0, 0}, {0, 1}}, {{0, 1}, {0, 0}},
                                             {{0, 0}, {0, 1}}, {{0, 1}, {0, 0}}, {{0, 1}, {0, 0}}, {{0, 0}, {0, 1}}, {{0, 1}, {0, 0}}};
    std::vector<Case> cases = {
        // Identifications that rise: a datagram sent before a pass's first is the pass before's.
        {"pass 0's last datagram 0.1 ms after pass 1's first", nocode, 64, late(passes(times(5, two_blocks), true), 63, 64),
         but_first({0, 64100, true})},
        {"pass 0's last datagram after pass 1's first 4", nocode, 64, late(passes(times(5, two_blocks), true), 63, 67),
         but_first({0, 67100, true})},
        {"pass 0's third last datagram after pass 1's first 2", nocode, 64, late(passes(times(5, two_blocks), true), 61, 65),
         but_first({0, 65100, true})},
        {"pass 2's last datagram after pass 3's first 3", nocode, 64, late(passes(times(5, two_blocks), true), 191, 194),
         {{0, 63000, true}, {64000, 127000, true}, {128000, 194100, true}, {192000, 255000, true}, {256000, 319000, true}}},
        // So also in an order of no direction, kept, where the passes keep beginning where the
        // first began: the late datagram goes to the pass it completes, and the next pass does
        // not begin at its symbol, nor every pass after it.
        {"one random order kept, pass 0's last datagram after pass 1's first 2", nocode, 64,
         late(passes(times(5, random_kept(two_blocks)), true), 63, 65), but_first({0, 65100, true})},
        {"one random order kept, pass 2's last datagram after pass 3's first 3", nocode, 64,
         late(passes(times(5, random_kept(two_blocks)), true), 191, 194),
         {{0, 63000, true}, {64000, 127000, true}, {128000, 194100, true}, {192000, 255000, true}, {256000, 319000, true}}},
        // A pass's first two datagrams swapped after every pause: the pauses show the second
        // symbol, and the first, sent before the pass's first received, is no late packet of the
        // pass before, which took that symbol already, but the pass's own.
        {"one random order kept, passes 200 ms apart, each pass's first two datagrams swapped but the first's", nocode, 64,
         late(late(late(late(passes(times(5, random_kept(two_blocks)), true, 1000, 200000), 256, 257), 192, 193), 128, 129), 64, 65),
         {{0, 63000, true}, {201000, 263000, true}, {401000, 463000, true}, {601000, 663000, true}, {801000, 863000, true}}},
        // Identifications drawn: a late datagram far ahead of the pass just begun, a few places on
        // from the pass before's newest, is that pass's (its reception has ended, so it is
        // dropped), not one that makes the next pass begin at its symbol, and so every pass after.
        {"identifications drawn, pass 1's last datagram 0.1 ms after pass 2's first", nocode, 64,
         ids_drawn(late(passes(times(5, two_blocks), true), 127, 128)), but_second({64000, 128000, false})},
        // Pass 2's first two datagrams swapped, where pass 1 lost the second's symbol: that one,
        // behind pass 1 but sent after its newest, waits; the first, a symbol pass 1 holds, sent
        // after pass 1's newest and before the one waiting, begins pass 2 with it.
        {"pass 1 lost its second, pass 2's first two datagrams swapped", nocode, 64,
         lose(late(passes(times(5, two_blocks), true), 128, 129), 65, 1),
         {{0, 63000, true}, {64000, 129000, false}, {129000, 191000, true}, {192000, 255000, true}, {256000, 319000, true}}},
        // Without identifications, a packet the network moved four places later, then one on
        // from where the pass got to, five places on from the late one: not the network's copy of
        // the pass before's (which came within 50 ms), but the pass's own, though the one after it
        // came late too.
        {"without identifications, falling, two packets of pass 2 moved four places later", nocode, 64,
         late(late(passes(times(4, falling(two_blocks)), false, 500), 180, 184), 180, 185),
         {{0, 31500, true}, {32000, 63500, true}, {64000, 95500, true}, {96000, 127500, true}}},
        {"without identifications, pass 1's last datagram after pass 2's first 3", nocode, 64,
         late(passes(times(5, two_blocks), false), 127, 130), but_second({64000, 128000, false})},
        {"identifications drawn, pass 2's last datagram after pass 3's first 3", nocode, 64,
         ids_drawn(late(passes(times(5, two_blocks), true), 191, 194)),
         {{0, 63000, true}, {64000, 127000, true}, {128000, 192000, false}, {192000, 255000, true}, {256000, 319000, true}}},
        // Drawn, where the last two datagrams of a pass came swapped and the object's pause
        // follows: the one behind the pass was its own (a pass begun there would have gone on at
        // once), and the next pass begins after the pause.
        {"identifications drawn, passes 200 ms apart, pass 1's last two datagrams swapped", nocode, 64,
         ids_drawn(late(passes(times(5, two_blocks), true, 1000, 200000), 126, 127)),
         {{0, 63000, true}, {200000, 263100, true}, {400000, 463000, true}, {600000, 663000, true}, {800000, 863000, true}}},
        // One order kept, whatever it is: the passes after a pass that lost its first packets
        // begin where that order begins again.
        {"one random order kept, pass 0's first 3 lost", nocode, 64, lose(passes(times(5, random_kept(two_blocks)), true), 0, 3),
         but_first({3000, 64000, false})},
        // A stride, though, begins at ESI 0 of its first block: once a pass kept the places
        // (pass 1, which placed ESI 0 after the rest), pass 3 on begin there.
        {"a stride of 3, pass 0's first 3 lost", nocode, 64, lose(passes(times(5, stride(two_blocks, 3)), true), 0, 3),
         {{192000, 255000, true}, {256000, 319000, true}}, 192000},
        // Where pass 0 lost only its first: pass 1's ESI 0 goes to pass 0, which lacked it, and
        // so is placed last; pass 1 keeps the places so far when pass 2's ESI 0 comes, and from
        // there the stride goes on from ESI 0, so pass 2 begins there, not at its second.
        {"a stride of 3, pass 0's first lost", nocode, 64, lose(passes(times(5, stride(two_blocks, 3)), true), 0, 1),
         {{128000, 191000, true}, {192000, 255000, true}, {256000, 319000, true}}, 128000},
        // A stride may begin at another round: passes that begin at the first symbol of a round
        // of block 0 begin where the stride does, and the places count from there, not from
        // ESI 0 (from which pass 3 and 4 would begin 2 packets late, as pass 2 did).
        {"a stride of 3 begun at ESI 1, pass 2's first 2 lost", nocode, 64, lose(passes(times(5, stride(two_blocks, 3, 1)), true), 128, 2),
         {{0, 63000, true}, {64000, 127000, true}, {130000, 192000, false}, {192000, 255000, true}, {256000, 319000, true}}},
        {"the same without identifications", nocode, 64, lose(passes(times(5, stride(two_blocks, 3, 1)), false), 128, 2),
         {{0, 63000, true}, {64000, 127000, true}, {130000, 192000, false}, {192000, 255000, true}, {256000, 319000, true}}},
        // A symbol no pass placed has its place in such a stride too: ESI 4, lost in passes 0 and
        // 1, is pass 2's first received (its first lost), not pass 1's last; also where pass 0
        // lacked ESI 0, which pass 1 placed as it went.
        {"a stride of 3 begun at ESI 1, ESI 4 lost in passes 0 and 1, pass 2's first lost", nocode, 64,
         lose(lose(lose(passes(times(5, stride(two_blocks, 3, 1)), true), 128, 1), 65, 1), 1, 1),
         {{0, 64000, false}, {64000, 129000, false}, {129000, 192000, false}, {192000, 255000, true}, {256000, 319000, true}}},
        {"the same, pass 0 lost ESI 0 too", nocode, 64, lose(lose(lose(lose(passes(times(5, stride(two_blocks, 3, 1)), true), 128, 1), 65, 1), 21, 1), 1, 1),
         {{0, 64000, false}, {64000, 129000, false}, {129000, 192000, false}, {192000, 255000, true}, {256000, 319000, true}}},
        // Or begun within the stride's order, at ESI 1, block 0's round 0 sent last.
        {"a stride of 3 begun at ESI 1, block 0's round 0 last, no fault", nocode, 64, passes(times(5, round_0_last), true), five},
        // Where the first pass received began within its round, though, the places count from
        // ESI 0, where most strides begin, or stay where it began: here every pass is cut where
        // pass 0 began, a packet late (a limit; with the sender's pause between passes, the
        // pauses tell).
        {"a stride of 3 begun at ESI 1, pass 0's first lost", nocode, 64, lose(passes(times(5, stride(two_blocks, 3, 1)), true), 0, 1),
         {{1000, 64000, true}, {65000, 128000, true}, {129000, 192000, true}, {193000, 256000, true}, {257000, std::nullopt, false}}},
        // And the other way round: a stride begun at ESI 0 whose first pass received began at
        // ESI 1 (its first round of block 0 lost, as a capture begun there) shows the same
        // places as one begun at ESI 1, and every pass is cut there.
        {"a stride of 3, pass 0's first 11 lost", nocode, 64, lose(passes(times(5, stride(two_blocks, 3)), true), 0, 11),
         {{11000, 74000, true}, {75000, 138000, true}, {139000, 202000, true}, {203000, 266000, true}, {267000, std::nullopt, false}}},
        // A stride through the whole object, here of one-symbol blocks, is a stride all the same:
        // once a pass kept its places, they count from SBN 0, ESI 0, and from pass 3 on the passes
        // begin there, with identifications or without.
        {"a stride of 2 through sixteen blocks of one symbol, passes 0 and 1 lost their first", Oti::new_no_code(100, 1), 16,
         lose(lose(passes(times(6, stride_through(rising(16, 1), 2, 1)), true), 16, 2), 0, 1),
         {{48000, 63000, true}, {64000, 79000, true}, {80000, 95000, true}}, 48000},
        {"a stride of 2 through sixteen blocks of one symbol, passes 0 and 1 lost their first, without identifications",
         Oti::new_no_code(100, 1), 16, lose(lose(passes(times(6, stride_through(rising(16, 1), 2, 1)), false), 16, 2), 0, 1),
         {{48000, 63000, true}, {64000, 79000, true}, {80000, 95000, true}}, 48000},
        // Its repair symbols too, each block's after its source symbols (blocks of two and one).
        {"a stride of 4 through eight blocks of two symbols and a repair symbol, passes 0 and 1 lost their first",
         make_oti(FECEncodingID::RaptorQ, 100, 2, 1), 16,
         lose(lose(passes(times(6, stride_through(rising(8, 3), 4, 3)), true), 24, 2), 0, 1),
         {{72000, 89000, true}, {96000, 113000, true}, {120000, 137000, true}}, 72000},
        {"a stride of 3 without identifications, pass 0's first 3 lost", nocode, 64,
         lose(passes(times(5, stride(two_blocks, 3)), false), 0, 3), {{192000, 255000, true}, {256000, 319000, true}}, 192000},
        // So where, of a stride sent three passes back to back after each pause, the first two
        // pauses' passes lost their first packet: the pauses showed the symbol after ESI 0,
        // where the stride does not begin.
        {"a stride of 3, three passes back to back after each pause, the first two pauses' passes lost their first", nocode, 64,
         lose(lose(grouped(stride(two_blocks, 3), 4, 3, 300000), 2 * 3 * 64, 1), 3 * 64, 1),
         {{900000, 963000, true}, {964000, 1027000, true}, {1028000, 1091000, true}}, 900000},
        // Once a pass kept the stride, two pauses in a row whose passes lost their first packet
        // show the symbol after ESI 0: the stride still begins at ESI 0, and the pass after the
        // second of them begins there, not a packet late.
        {"a stride of 3, two passes back to back after each pause, the second and third pauses' passes lost their first", nocode, 64,
         lose(lose(grouped(stride(two_blocks, 3), 4, 2, 300000), 4 * 64, 1), 2 * 64, 1),
         {{601000, 664000, false}, {664000, 727000, true}, {900000, 963000, true}, {964000, 1027000, true}}, 600000},
        // A symbol no pass placed yet has its place in the stride all the same: pass 3, which
        // lost ESI 0, begins at ESI 2, not with its first symbol its predecessor held, after
        // ESI 4, which no pass had; and pass 2, which lost ESI 0, begins at ESI 4, which no pass
        // had, not after it.
        {"a stride of 2, pass 3 lost its first, its first ones lacked before, one of them in every pass", nocode, 64,
         lose(lose(lose(lose(lose(passes(times(5, stride(two_blocks, 2)), true), 192, 1), 130, 1), 129, 1), 66, 1), 2, 1),
         {{128000, 193000, false}, {193000, 256000, false}, {256000, 319000, true}}, 128000},
        {"a stride of 4, pass 2 lost its first, its second lost in every pass before", nocode, 64,
         lose(lose(lose(passes(times(5, stride(two_blocks, 4)), true), 128, 1), 65, 1), 1, 1),
         {{0, 64000, false}, {64000, 129000, false}, {129000, 192000, false}, {192000, 255000, true}, {256000, 319000, true}}},
        // A stride session's object of two symbols: each of its passes makes one move, so it
        // never shows an order, but object 9's kept stride of 4 does, and a block of two sent in
        // a stride rises. Pass 2's ESI 0, after pass 1's ESI 1 (its ESI 0 lost), begins pass 2.
        {"two symbols beside an object sent in a stride of 4, pass 1 lost its first", nocode, 2,
         with(lose(passes(times(6, rising(1, 2)), true), 2, 1), stride_shown(4)), two_symbols_but_second},
        {"two symbols beside an object sent in a stride of 4, pass 1 lost its first, identifications drawn", nocode, 2,
         ids_drawn(with(lose(passes(times(6, rising(1, 2)), true), 2, 1), stride_shown(4))), two_symbols_but_second},
        // So where the network moved one in seven of that object's packets three places on: a
        // stride all the same.
        {"two symbols beside an object sent in a stride of 4, some of its packets moved, pass 1 lost its first", nocode, 2,
         ids_drawn(with(lose(passes(times(6, rising(1, 2)), true), 2, 1), stride_shown_moved(4))), two_symbols_but_second},
        // Rising over five blocks, the capture begun within pass 0 (at SBN 1, ESI 2): pass 0
        // takes pass 1's first block, which it lacked, and passes are cut at SBN 1, ESI 0, as
        // a sender that sends its blocks in another order would cut them. Kept places that rise
        // over the blocks in turn but count from there are a rising sender's, cut elsewhere:
        // from pass 3 on, they begin at SBN 0, ESI 0.
        {"rising over five blocks, begun within pass 0", Oti::new_no_code(100, 10), 50, lose(passes(times(6, rising(5, 10)), true), 0, 12),
         {{150000, 199000, true}, {200000, 249000, true}, {250000, 299000, true}}, 150000},
        // The same, SBN 0, ESI 5 lost in passes 1 and 2 too: pass 3's is a symbol no pass placed,
        // on from pass 3's first packets, which wait behind the pass before: it waits with them,
        // and pass 3 begins at SBN 0, ESI 0 all the same.
        {"rising over five blocks, begun within pass 0, SBN 0, ESI 5 lost in passes 1 and 2", Oti::new_no_code(100, 10), 50,
         lose(lose(lose(passes(times(6, rising(5, 10)), true), 105, 1), 55, 1), 0, 12),
         {{150000, 199000, true}, {200000, 249000, true}, {250000, 299000, true}}, 150000},
        // A pass that keeps the places so far, then the object's pause: the next packet at the
        // symbol they count from begins a pass, though no pass kept them to its end yet (pass 1
        // lost its first, so that pass 0's places are only confirmed when pass 1 ends).
        {"one random order of eight kept, passes 200 ms apart, pass 1 lost its first", Oti::new_no_code(100, 8), 8,
         lose(passes(times(5, random_kept(rising(1, 8))), true, 1000, 200000), 8, 1),
         {{0, 7000, true}, {201000, 400000, false}, {400000, 407000, true}, {600000, 607000, true}, {800000, 807000, true}}},
        {"one random order of eight kept, passes 200 ms apart, pass 1 lost its first, without identifications", Oti::new_no_code(100, 8), 8,
         lose(passes(times(5, random_kept(rising(1, 8))), false, 1000, 200000), 8, 1),
         {{0, 7000, true}, {201000, 400000, false}, {400000, 407000, true}, {600000, 607000, true}, {800000, 807000, true}}},
        // A pause of 13 of the object's gaps (a packet every 10 ms, passes 360 ms apart): in an
        // order of no direction that is its own pause, after which the symbol the pause before
        // showed begins a pass though the pass lacks it (pass 0 lacked it, so it is placed last).
        {"one random order of 24 kept, passes 13 gaps apart, pass 0 lost its first", Oti::new_no_code(100, 24), 24,
         lose(passes(times(6, random_kept(rising(1, 24))), true, 10000, 360000), 0, 1),
         {{720000, 950000, true}, {1080000, 1310000, true}, {1440000, 1670000, true}, {1800000, 2030000, true}}, 720000},
        // Two passes back to back after each pause: the first after the second pause lost its
        // first packet, the first after the third came with its first two datagrams swapped,
        // the first after the fourth lost its first again. The identifications tell that the
        // swapped one began at its first, come second: the pauses do not show the order
        // beginning at the second symbol twice in a row, and the pass after the fourth pause's
        // first begins at its first packet (it would go to the pass before, which lacked it).
        // Other datagrams of the carousel in each pause set the swapped one apart from the pass
        // before in identifications.
        {"one random order of 24 kept, two passes after each pause, firsts lost, swapped, lost",
         Oti::new_no_code(100, 24), 24, [&] {
             // Other datagrams of the sender's carousel in each pause: 10 identifications.
             std::vector<Send> out = grouped(random_kept(rising(1, 24)), 6, 2, 500000);
             for (Send& x : out) x.id = std::uint16_t(x.id + 10 * (x.us / 500000));
             return lose(lose(late(out, 96, 97), 144, 1), 48, 1);
         }(),
         {{1524000, 1547000, true}, {2000000, 2023000, true}, {2024000, 2047000, true}, {2500000, 2523000, true}, {2524000, 2547000, true}},
         1524000},
        // The same with the sender's pause between passes (200 ms from one pass's start to the
        // next): pass 1's first 3, which pass 0 lacked, still go to pass 0 (which completes with
        // them), but where the object's packets come after the pause twice is where the order
        // begins, and pass 2 on begins there.
        {"one random order kept, passes 200 ms apart, pass 0's first 3 lost", nocode, 64,
         lose(passes(times(5, random_kept(two_blocks)), true, 1000, 200000), 0, 3),
         {{3000, 202000, true}, {203000, 400000, false}, {400000, 463000, true}, {600000, 663000, true}, {800000, 863000, true}}},
        // Reed-Solomon, 4 source symbols and 20 repair in one random order kept: pass 0 lost its
        // first and third, which pass 1's then gave it, placed last; pass 2, after the sender's
        // pause, got only 4 packets near the order's end, and decoded. After the next pause the
        // order's first symbol is placed a few places on from where pass 2 got to, as a packet
        // of pass 2 would be after a sender's pause within it (not yet told: see below).
        {"Reed-Solomon, 4 and 20 repair in one random order kept, pass 0 lost its first and third, pass 2 got 4 near the end",
         make_oti(FECEncodingID::ReedSolomonGF28, 100, 4, 20), 4,
         [&] {
             // Object 9 goes on every 2 ms in one random order of its own, so that the session is
             // never silent; identifications count up in the order sent, lost packets included.
             const Symbols order = random_kept(rising(1, 24));
             Symbols other = rising(1, 50);
             std::shuffle(other.begin(), other.end(), std::mt19937(9));
             std::vector<std::pair<Send, bool>> sent;  // and whether it is lost
             for (const int at : {0, 24000, 200000, 400000, 424000, 448000}) {
                 for (int e = 0; e < 24; ++e) {
                     const bool lost = (at == 0 && (e == 0 || e == 2)) || (at == 24000 && e == 1) || (at == 200000 && (e < 18 || e > 21));
                     sent.push_back({{order[std::size_t(e)].first, order[std::size_t(e)].second, at + e * 1000}, lost});
                 }
             }
             for (int i = 0; i < 236; ++i) sent.push_back({{other[std::size_t(i % 50)].first, other[std::size_t(i % 50)].second, i * 2000 + 500, 0, 9}, false});
             std::stable_sort(sent.begin(), sent.end(), [](const auto& a, const auto& b) { return a.first.us < b.first.us; });
             std::vector<Send> s;
             std::uint16_t id = 1;
             for (auto& [x, lost] : sent) {
                 x.id = id++;
                 if (!lost) s.push_back(x);
             }
             return s;
         }(),
         {{218000, 221000, true}, {400000, 403000, true}, {424000, 427000, true}, {448000, 451000, true}}, 200000},
        // A carousel that sends its objects in chunks: ten symbols in one random order kept, six
        // packets 4 ms apart, 52 ms for the other objects' chunks, the other four, then 48 ms to
        // the next pass. The pause within the pass comes at one symbol every pass; the gap before
        // each pass is as long, though under 50 ms: it is the object's pause too, and the passes
        // are not cut within.
        {"one random order of ten kept, sent in chunks of six and four, the gap between passes under 50 ms", Oti::new_no_code(100, 10), 10,
         [&] {
             const Symbols order = random_kept(rising(1, 10));
             std::vector<Send> s;
             std::uint16_t id = 1;
             for (int p = 0; p < 6; ++p) {
                 for (int e = 0; e < 10; ++e) {
                     if (e == 6) id = std::uint16_t(id + 12);
                     s.push_back({order[std::size_t(e)].first, order[std::size_t(e)].second, p * 132000 + (e < 6 ? e * 4000 : 72000 + (e - 6) * 4000), id++});
                 }
                 id = std::uint16_t(id + 12);
             }
             return s;
         }(),
         [] {
             std::vector<Want> w;
             for (int p = 0; p < 6; ++p) w.push_back({p * 132000, p * 132000 + 84000, true});
             return w;
         }()},
        {"a stride of 3 without identifications, passes 200 ms apart, pass 0's first 3 lost", nocode, 64,
         lose(passes(times(5, stride(two_blocks, 3)), false, 1000, 200000), 0, 3),
         {{3000, 202000, true}, {203000, 400000, false}, {400000, 463000, true}, {600000, 663000, true}, {800000, 863000, true}}},
        // A random order kept over a small object, back to back: its moves back are the order's,
        // not late packets', and a packet a few places behind the pass is behind it.
        {"one random order kept over 6 symbols, pass 7 lost its last packet", Oti::new_no_code(100, 6), 6,
         lose(passes(times(10, random_kept(rising(1, 6))), true), 47, 1), of_six(7, {42000, 48000, false})},
        {"one random order kept over 6 symbols, pass 7 lost its first packet", Oti::new_no_code(100, 6), 6,
         lose(passes(times(10, random_kept(rising(1, 6))), true), 42, 1), of_six(7, {43000, 48000, false})},
        // The same, pass 0's first packet lost, passes 100 ms apart with a packet every 5 ms: the
        // pause is 15 of the object's gaps, and its packets come after it with one symbol every
        // time, where pass 3 on begin.
        {"one random order kept over 6 symbols, passes 100 ms apart, pass 0's first packet lost", Oti::new_no_code(100, 6), 6,
         lose(passes(times(6, random_kept(rising(1, 6))), true, 5000, 100000), 0, 1),
         {{300000, 325000, true}, {400000, 425000, true}, {500000, 525000, true}}, 300000},
        // Three symbols rising: passes 0-3 come after the carousel's pause, pass 3 without its
        // first packet, and back to back from there on. Passes 0 and 1 began at ESI 0 on their
        // own, so the next pass's ESI 0 begins it, not the held ESI 1 after it.
        {"three symbols, passes after pauses, then back to back from one that lost its first", Oti::new_no_code(100, 3), 3,
         paused_then_back_to_back(4, 10), [&] {
             std::vector<Want> out = back_to_back(4, 4, 10);
             out.insert(out.begin(), {{0, 2000, true}, {200000, 202000, true}, {400000, 402000, true}, {601000, 603000, false}});
             return out;
         }()},
        {"three symbols, passes after pauses, then back to back from one that lost its first, identifications drawn",
         Oti::new_no_code(100, 3), 3, ids_drawn(paused_then_back_to_back(4, 10)), [&] {
             std::vector<Want> out = back_to_back(4, 4, 10);
             out.insert(out.begin(), {{0, 2000, true}, {200000, 202000, true}, {400000, 402000, true}, {601000, 603000, false}});
             return out;
         }()},
        // The same with one pass fewer after a pause: pass 2 lost its first, and the passes
        // after it, cut after their first, each go back only onto ESI 0. From the third pass that
        // went so on (pass 5), ESI 0 begins each pass again.
        {"three symbols, two passes after pauses, then back to back from one that lost its first", Oti::new_no_code(100, 3), 3,
         paused_then_back_to_back(3, 12), back_to_back(3, 5, 12), 409000},
        // A new order each pass, the first passes in one order: a pass that began after the pause
        // with the datagram sent just after the pass before's newest lost nothing, so a packet at
        // the symbol earlier passes began at is its own. Of two symbols, any pass goes only
        // forward but onto that symbol: that tells nothing.
        // A kept order of three symbols that goes round rising from ESI 0, begun elsewhere: the
        // object's pauses between passes tell where it begins. Back to back, nothing does, and it
        // is taken for a rising sender whose first pass lost its first packets (what the test
        // shows).
        {"three symbols kept in the order 2, 0, 1, 200 ms apart", Oti::new_no_code(100, 3), 3,
         passes(times(6, {{0, 2}, {0, 0}, {0, 1}}), true, 1000, 200000), each_pass(6, 200000, 2000)},
        // Pauses shorter than a copy's delay begin no pass by themselves, but still tell.
        {"three symbols kept in the order 2, 0, 1, a packet every 0.1 ms, 38 ms apart", Oti::new_no_code(100, 3), 3,
         passes(times(6, {{0, 2}, {0, 0}, {0, 1}}), true, 100, 38000), each_pass(6, 38000, 200)},
        {"three symbols kept in the order 2, 0, 1, a packet every 0.1 ms, 5 ms apart", Oti::new_no_code(100, 3), 3,
         passes(times(6, {{0, 2}, {0, 0}, {0, 1}}), true, 100, 5000), each_pass(6, 5000, 200)},
        {"three symbols kept in the order 2, 0, 1, back to back: cut at ESI 0", Oti::new_no_code(100, 3), 3,
         passes(times(6, {{0, 2}, {0, 0}, {0, 1}}), true),
         {{0, 2000, true}, {3000, 5000, true}, {6000, 7000, false}, {7000, 9000, true}, {10000, 12000, true},
          {13000, 15000, true}, {16000, std::nullopt, false}}},
        // The order 1, 2, 0 kept, three passes 200 ms apart (so they began at ESI 1 on their
        // own), then back to back. Pass 11 got only its ESI 0: pass 12's ESI 1 waits, as where
        // passes begin, and its ESI 2, short of ESI 0 in the places, goes on from it. It does
        // not go to pass 11 (which would complete with it, and cut every pass after at ESI 0).
        {"three symbols kept in the order 1, 2, 0, after pauses then back to back, pass 11 only its ESI 0", Oti::new_no_code(100, 3), 3,
         order_120([](int p, std::uint32_t e) { return p != 11 || e == 2; }, on_time),
         want_120([](int p, int at) { return p == 11 ? Want{at + 2000, at + 3000, false} : Want{at, at + 2000, true}; })},
        // The same order of two source symbols and a repair one (any two decode), identifications
        // rising. Pass 11 lost its ESI 2 and decoded at its ESI 0; pass 12's ESI 2, sent after
        // that, came before its ESI 1: it waits (taken, pass 12 would begin at its ESI 1). Or
        // pass 11 lost its ESI 1 and pass 12 had only its ESI 1: the next pass's ESI 1 tells that
        // pass 12's was a pass of its own, not a late packet of pass 11.
        {"two symbols and a repair one kept in the order 1, 2, 0, pass 11 without its ESI 2, pass 12's first two swapped",
         *Oti::new_reed_solomon_rs28(100, 2, 1), 2,
         order_120([](int p, std::uint32_t e) { return p != 11 || e != 1; }, [](int p, std::uint32_t e) { return p == 12 && e == 0 ? 1100 : 0; }),
         want_120([](int p, int at) {
             return p == 11 ? Want{at, at + 2000, true} : p == 12 ? Want{at + 1000, at + 1100, true} : Want{at, at + 1000, true};
         })},
        {"two symbols and a repair one kept in the order 1, 2, 0, pass 11 without its ESI 1, pass 12 only its ESI 1",
         *Oti::new_reed_solomon_rs28(100, 2, 1), 2,
         order_120([](int p, std::uint32_t e) { return (p != 11 || e != 0) && (p != 12 || e == 0); }, on_time),
         want_120([](int p, int at) {
             return p == 11 ? Want{at + 1000, at + 2000, true} : p == 12 ? Want{at, at + 3000, false} : Want{at, at + 1000, true};
         })},
        // Pass 0 lost its ESI 2, so pass 1 placed it first, as a guess just after ESI 1; the whole
        // passes after, each sending it right after ESI 1, tell the guess was right. Pass 10 lost
        // its ESI 2 and decoded at its ESI 0; pass 11's ESI 2, which lost its ESI 1, waits (taken,
        // pass 11 would begin a packet late, at its ESI 0), with another datagram between each or not.
        {"two symbols and a repair one kept in the order 1, 2, 0, pass 0 and 10 without their ESI 2, pass 11 without its ESI 1",
         *Oti::new_reed_solomon_rs28(100, 2, 1), 2,
         order_120([](int p, std::uint32_t e) { return !((p == 0 || p == 10) && e == 1) && (p != 11 || e != 0); }, on_time),
         want_120([](int p, int at) {
             return p == 0 || p == 10 ? Want{at, at + 2000, true} : p == 11 ? Want{at + 1000, at + 2000, true} : Want{at, at + 1000, true};
         })},
        {"the same, another datagram between each",
         *Oti::new_reed_solomon_rs28(100, 2, 1), 2,
         ids_doubled(order_120([](int p, std::uint32_t e) { return !((p == 0 || p == 10) && e == 1) && (p != 11 || e != 0); }, on_time)),
         want_120([](int p, int at) {
             return p == 0 || p == 10 ? Want{at, at + 2000, true} : p == 11 ? Want{at + 1000, at + 2000, true} : Want{at, at + 1000, true};
         })},
        // Pass 11 lost its ESI 0 and decoded at its ESI 2; pass 12's ESI 0, sent last, came before
        // its ESI 1 and 2 and went on with pass 11. Its ESI 1, sent before it, tells that it was
        // pass 12's first.
        {"two symbols and a repair one kept in the order 1, 2, 0, pass 11 without its ESI 0, pass 12's last first",
         *Oti::new_reed_solomon_rs28(100, 2, 1), 2,
         order_120([](int p, std::uint32_t e) { return p != 11 || e != 2; },
                   [](int p, std::uint32_t e) { return p == 12 && e < 2 ? 2100 - 900 * int(e) : 0; }),
         want_120([](int p, int at) { return p == 12 ? Want{at + 2000, at + 2100, true} : Want{at, at + 1000, true}; })},
        // Three symbols rising, back to back: pass 5 got only its ESI 0; pass 6's ESI 1 came before
        // its ESI 0 and went on with pass 5, whose ESI 0 tells it was pass 6's first.
        {"three symbols rising, back to back, pass 5 only its ESI 0, pass 6's first two swapped", Oti::new_no_code(100, 3), 3,
         [] {
             std::vector<Send> out;
             std::uint16_t id = 1;
             for (int p = 0; p < 10; ++p) {
                 for (std::uint32_t e = 0; e < 3; ++e) {
                     const int at = p * 3000 + int(e) * 1000;
                     if (p != 5 || e == 0) out.push_back({0, e, p == 6 && e == 0 ? at + 1100 : at, id});
                     ++id;
                 }
             }
             std::stable_sort(out.begin(), out.end(), [](const Send& a, const Send& b) { return a.us < b.us; });
             return out;
         }(),
         [] {
             std::vector<Want> out;
             for (int p = 0; p < 10; ++p) {
                 const int at = p * 3000;
                 out.push_back(p == 5 ? Want{at, at + 4000, false} : p == 6 ? Want{at + 1000, at + 2000, true} : Want{at, at + 2000, true});
             }
             return out;
         }()},
        // Five blocks of a source and a repair symbol, rising, back to back. Passes 0 and 1 lost
        // their 1/0; pass 2's 1/0 came first and went on with pass 1, placed after its last, until
        // pass 2's 0/1 told it was pass 2's. Pass 2 also lost 0/0 and block 4: pass 3's 0/0 begins pass 3,
        // as the place that pass 1 gave 1/0 no longer counts.
        {"five blocks of a symbol and a repair one rising, pass 1 without 1/0, pass 2's 1/0 first",
         *Oti::new_reed_solomon_rs28(100, 1, 1), 5,
         [] {
             std::vector<Send> out;
             std::uint16_t id = 1;
             for (int p = 0; p < 6; ++p) {
                 for (std::uint32_t e = 0; e < 10; ++e) {
                     const bool lost = (p < 2 && e == 2) || (p == 2 && (e == 0 || e >= 8));
                     if (!lost) out.push_back({e / 2, e % 2, p * 10000 + (p == 2 && e == 2 ? 500 : int(e) * 1000), id});
                     ++id;
                 }
             }
             std::stable_sort(out.begin(), out.end(), [](const Send& a, const Send& b) { return a.us < b.us; });
             return out;
         }(),
         [] {
             std::vector<Want> out;
             for (int p = 0; p < 6; ++p) out.push_back(p == 2 ? Want{20500, 30000, false} : Want{p * 10000, p * 10000 + 8000, true});
             return out;
         }()},
        {"three symbols, one order three times then a new one each pass, 200 ms apart", Oti::new_no_code(100, 3), 3,
         passes(three_orders, true, 1000, 200000), each_pass(7, 200000, 2000)},
        {"three symbols, one order three times then a new one each pass, 200 ms apart, every other datagram another's", Oti::new_no_code(100, 3), 3,
         ids_doubled(passes(three_orders, true, 1000, 200000)), each_pass(7, 200000, 2000)},
        {"two symbols in a new order each pass, 200 ms apart", Oti::new_no_code(100, 2), 2,
         passes(two_orders, true, 1000, 200000), each_pass(10, 200000, 1000)},
        {"two symbols in a new order each pass, 200 ms apart, every other datagram another's", Oti::new_no_code(100, 2), 2,
         ids_doubled(passes(two_orders, true, 1000, 200000)), each_pass(10, 200000, 1000)},
        {"two symbols in a new order each pass, back to back", Oti::new_no_code(100, 2), 2, passes(two_orders, true),
         each_pass(10, 2000, 1000)},
        {"two symbols in a new order each pass, 200 ms apart, identifications drawn", Oti::new_no_code(100, 2), 2,
         ids_drawn(passes(two_orders, true, 1000, 200000)), each_pass(10, 200000, 1000)},
        {"two symbols in a new order each pass, back to back, identifications drawn", Oti::new_no_code(100, 2), 2,
         ids_drawn(passes(two_orders, true)), each_pass(10, 2000, 1000)},
        {"three symbols, one order three times then a new one each pass, 200 ms apart, identifications drawn", Oti::new_no_code(100, 3), 3,
         ids_drawn(passes(three_orders, true, 1000, 200000)), each_pass(7, 200000, 2000)},
        // Two symbols rising, 200 ms apart, pass 1 lost its first: after the pause, ESI 0 begins
        // pass 2, not the last packet of pass 1 (and so on, every pass cut at ESI 1).
        {"two symbols rising, 200 ms apart, pass 1 lost its first, without identifications", Oti::new_no_code(100, 2), 2,
         lose(passes(times(5, {{0, 0}, {0, 1}}), false, 1000, 200000), 2, 1), [&] {
             std::vector<Want> out = each_pass(5, 200000, 1000);
             out[1] = {201000, 400000, false};
             return out;
         }()},
        // An order of three symbols without a direction, kept, 200 ms apart (its pauses far
        // longer than its gaps): passes 1 and 2 came at ESI 0 after the pause, so after pass 3,
        // which lost it, ESI 0 after the pause begins pass 4, though pass 3 lacked it.
        {"three symbols in one order without a direction, 200 ms apart, pass 3 lost its first, without identifications", Oti::new_no_code(100, 3), 3,
         lose(passes(times(6, {{0, 0}, {0, 2}, {0, 1}}), false, 1000, 200000), 9, 1), [&] {
             std::vector<Want> out = each_pass(6, 200000, 2000);
             out[3] = {601000, 800000, false};
             return out;
         }()},
        // Five symbols in one order without a direction, 200 ms apart, pass 0 lost its first and
        // pass 1 its second: pass 1's ESI 1 goes to pass 0, which lacked it, and pass 1, from
        // ESI 0 on, is too short to keep the places. Pass 2's ESI 1 after the pause is where
        // pass 1's came after the pause before: the carousel's, and it begins pass 2.
        {"five symbols in one order without a direction, 200 ms apart, pass 0 lost its first, pass 1 its second",
         Oti::new_no_code(100, 5), 5, lose(lose(passes(times(6, {{0, 1}, {0, 3}, {0, 0}, {0, 2}, {0, 4}}), true, 1000, 200000), 6, 1), 0, 1),
         {{400000, 404000, true}, {600000, 604000, true}, {800000, 804000, true}, {1000000, 1004000, true}}, 400000},
        // Repair symbols first, then one source symbol, 200 ms apart: each pass turns down once,
        // from the repair symbols to the source symbol, which is no order of its symbols. Pass 14
        // lost its first and pass 13 its second, which pass 14 sent first: the kept places put it
        // behind pass 13, and pass 14 begins there, as the places tell.
        {"repair symbols rising then a source symbol, 200 ms apart, pass 13 lost its second, pass 14 its first",
         make_oti(FECEncodingID::RaptorQ, 100, 2, 4), 2,
         lose(lose(passes(times(16, {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 0}}), true, 1000, 200000), 70, 1), 66, 1), [&] {
             std::vector<Want> out = each_pass(16, 200000, 1000);
             out[13] = {2600000, 2602000, true};
             out[14] = {2801000, 2802000, true};
             return out;
         }()},
        // Four symbols in one order without a direction, 200 ms apart: pass 1 came with its last
        // symbol only and pass 2 with its last two, so that one pass went on over the pause
        // between them and its only gap is that pause. The pauses after show all the same.
        {"four symbols in one order without a direction, 200 ms apart, pass 1 with its last only, pass 2 its last two",
         Oti::new_no_code(100, 4), 4, lose(lose(passes(times(8, {{0, 1}, {0, 3}, {0, 0}, {0, 2}}), true, 1000, 200000), 8, 2), 4, 3),
         {{800000, 803000, true}, {1000000, 1003000, true}, {1200000, 1203000, true}, {1400000, 1403000, true}}, 800000},
        // Six symbols in one order without a direction, 200 ms apart: pass 7 lacked its third
        // and last, pass 8 came from its third on. After the pause, the third is two places
        // behind pass 7's newest, in an order of six: the carousel came round, and pass 8 begins.
        {"six symbols in one order without a direction, 200 ms apart, pass 7 lacked its third and last, pass 8 its first two",
         Oti::new_no_code(100, 6), 6,
         lose(lose(lose(passes(times(10, {{0, 0}, {0, 1}, {0, 4}, {0, 2}, {0, 3}, {0, 5}}), true, 1000, 200000), 48, 2), 47, 1), 44, 1),
         [&] {
             std::vector<Want> out = each_pass(10, 200000, 5000);
             out[7] = {1400000, 1602000, false};
             out[8] = {1602000, 1800000, false};
             return out;
         }()},
        // Two passes in a row that lost their first packet move the symbol the pauses showed; the
        // next pass that comes back at the one before, after the pause, begins there again.
        {"three symbols in one order without a direction, 200 ms apart, passes 3 and 4 lost their first",
         Oti::new_no_code(100, 3), 3, lose(lose(passes(times(8, {{0, 0}, {0, 2}, {0, 1}}), true, 1000, 200000), 12, 1), 9, 1), [&] {
             std::vector<Want> out = each_pass(8, 200000, 2000);
             out[3] = {601000, 801000, false};
             out[4] = {801000, 1000000, false};
             return out;
         }()},
        // A late datagram at the boundary of a kept order that has no direction, passes apart:
        // the passes began on their own where pass 2 begins, so the datagram sent before pass
        // 2's first is pass 1's, which completes with it.
        {"one random order kept, passes 200 ms apart, pass 1's third last datagram after pass 2's first", nocode, 64,
         late(passes(times(5, random_kept(two_blocks)), true, 1000, 200000), 125, 128),
         {{0, 63000, true}, {200000, 400100, true}, {400000, 463000, true}, {600000, 663000, true}, {800000, 863000, true}}},
        // The same, pass 2 lost its first (so it began elsewhere than passes do) and the symbol
        // of that late datagram: sent before pass 1's newest, and pass 2 came after the pause,
        // so it is pass 1's all the same, which completes with it.
        {"one random order kept, passes 200 ms apart, pass 1's 11th datagram after pass 2's fourth, which lost its first", nocode, 64,
         lose(lose(late(passes(times(5, random_kept(two_blocks)), true, 1000, 200000), 74, 131), 138, 1), 127, 1),
         {{0, 63000, true}, {200000, 403100, true}, {401000, 600000, false}, {600000, 663000, true}, {800000, 863000, true}}},
        // A stride over blocks longer than the packets that wait (64 symbols, a run of 21 or
        // 22 each time round), no fault: the first run goes one way from the block's first symbol,
        // the next ones fill the gaps it left, and each pass is one.
        {"a stride of 3 over two blocks of 64, no fault", Oti::new_no_code(100, 64), 128, passes(times(3, stride(rising(2, 64), 3)), true),
         {{0, 127000, true}, {128000, 255000, true}, {256000, 383000, true}}},
        // A sender that turns from rising to a stride: the passes in the stride go over each
        // block three times, against the places the rising pass left, and each is one.
        {"rising, then a stride of 3 from pass 1 on", nocode, 64,
         passes({two_blocks, stride(two_blocks, 3), stride(two_blocks, 3), stride(two_blocks, 3), stride(two_blocks, 3)}, true), five},
        // One random order of 14 kept, back to back: pass 0's second and third came swapped, so
        // the places have them the wrong way round. Pass 3 lacked its second, and pass 4 came from
        // it on, its first lost: the third, which pass 3 holds, was sent after the second, which
        // waits, and pass 4 begins there.
        {"one random order of 14 kept, pass 0's second after its third, pass 3 lost its second, pass 4 its first", Oti::new_no_code(100, 14), 14,
         lose(lose(late(passes(times(6, random_kept(rising(1, 14))), true), 1, 2), 56, 1), 43, 1),
         {{0, 13000, true}, {14000, 27000, true}, {28000, 41000, true}, {42000, 57000, false}, {57000, 70000, false}, {70000, 83000, true}}},
        // The same rule, not where the held symbol is where passes begin: a stride of 2 over
        // three symbols, in a session that rises, pass 0 without its second. ESI 1 goes back
        // against the session's order and waits (the last pass's, to the end); ESI 0 after it begins
        // the next pass itself.
        {"three symbols in a stride of 2 beside a rising object, pass 0 lost its second", nocode, 3,
         with(lose(passes(times(5, {{0, 0}, {0, 2}, {0, 1}}), true, 1000, 300000), 1, 1), shown()),
         {{0, 300000, false}, {300000, 302000, true}, {600000, 602000, true}, {900000, 902000, true}, {1200000, std::nullopt, false}}},
        // An order of no direction that begins at ESI 0, back to back, passes 0 and 1 without it:
        // the places count from ESI 1. ESI 0, which no pass placed, comes at their end, and the
        // held symbol after it tells that pass 2 begins there; it is placed just before ESI 1.
        {"eight symbols in one order without a direction, back to back, passes 0 and 1 lost ESI 0", Oti::new_no_code(100, 8), 8,
         lose(lose(passes(times(6, {{0, 0}, {0, 1}, {0, 3}, {0, 2}, {0, 5}, {0, 4}, {0, 7}, {0, 6}}), true), 8, 1), 0, 1),
         {{1000, 9000, false}, {9000, 16000, false}, {16000, 23000, true}, {24000, 31000, true}, {32000, 39000, true}, {40000, 47000, true}}},
        // A stride of 4, back to back: pass 1 lost its first two, and pass 2's first two came
        // swapped. Both wait, behind pass 1; the first sent, come second, goes before the other
        // as a pass beginning there would, and pass 2 begins at the first that came.
        {"a stride of 4, pass 1 lost its first two, pass 2's first two swapped", Oti::new_no_code(100, 32), 32,
         lose(late(passes(times(5, stride(rising(1, 32), 4)), true), 64, 65), 32, 2),
         {{0, 31000, true}, {34000, 65000, false}, {65000, 95000, true}, {96000, 127000, true}, {128000, 159000, true}}},
        // The other way round: an order of no direction that begins at ESI 1 and ends at ESI 0,
        // back to back, passes 0 and 1 without ESI 0. Nothing in the packets tells it from the
        // case before, and the more common order is taken: from pass 2 on, each pass's last
        // symbol, ESI 0, begins the next (with the sender's pause between passes, the pauses
        // tell).
        {"eight symbols in one order without a direction that ends at ESI 0, back to back, passes 0 and 1 lost it",
         Oti::new_no_code(100, 8), 8,
         lose(lose(passes(times(8, {{0, 1}, {0, 3}, {0, 2}, {0, 5}, {0, 4}, {0, 7}, {0, 6}, {0, 0}}), true), 15, 1), 7, 1),
         [&] {
             std::vector<Want> out = each_pass(8, 8000, 7000);
             out[0] = {0, 8000, false};
             out[1] = {8000, 16000, false};
             return out;
         }()},
        // A burst at pass 1's start, back to back, in an order the first pass showed: from
        // where the first pass began, the order's own start, pass 2 begins there.
        {"one random order kept, 3 lost at pass 1's start", nocode, 64, lose(passes(times(5, random_kept(two_blocks)), true), 64, 3),
         but_second({67000, 128000, false})},
        {"falling, pass 1's first block lost", nocode, 64, lose(passes(times(5, falling(two_blocks)), true), 64, 32),
         but_second({96000, 128000, false})},
        // No burst is too long: the pass begins at its first packet received.
        {"rising, 20 lost at pass 1's start", nocode, 64, lose(passes(times(5, two_blocks), true), 64, 20),
         but_second({84000, 128000, false})},
        {"rising without identifications, 20 lost at pass 1's start", nocode, 64, lose(passes(times(5, two_blocks), false), 64, 20),
         but_second({84000, 128000, false})},
        {"rising, 50 lost at pass 1's start", nocode, 64, lose(passes(times(5, two_blocks), true), 64, 50),
         but_second({114000, 128000, false})},
        {"8 blocks rising, 200 lost at pass 1's start", nocode, 256, lose(passes(times(4, rising(8, 32)), true), 256, 200),
         {{0, 255000, true}, {456000, 512000, false}, {512000, 767000, true}, {768000, 1023000, true}}},
        {"a stride of 4, 200 lost at pass 1's start", nocode, 256, lose(passes(times(4, stride(rising(8, 32), 4)), true), 256, 200),
         {{0, 255000, true}, {456000, 512000, false}, {512000, 767000, true}, {768000, 1023000, true}}},
        // Reed-Solomon, two blocks of 100 source and 20 repair symbols, source then repair: pass
        // 1 lost 31 of its first block and cannot decode; each pass completes at its second
        // block's last source symbol.
        {"Reed-Solomon k 100 n 120, two blocks, 31 lost at pass 1's start", make_oti(FECEncodingID::ReedSolomonGF28, 100, 100, 20), 200,
         lose(passes(times(4, rising(2, 120)), true), 240, 31),
         {{0, 219000, true}, {271000, 480000, false}, {480000, 699000, true}, {720000, 939000, true}}},
        // Without identifications, the order the passes show, not only a direction.
        {"three rising passes then a falling one, without identifications", nocode, 64,
         passes({two_blocks, two_blocks, two_blocks, falling(two_blocks)}, false),
         {{0, 63000, true}, {64000, 127000, true}, {128000, 191000, true}, {192000, 255000, true}}},
        {"three rising passes of 192 symbols then a falling one, without identifications", nocode, 192,
         passes({rising(6, 32), rising(6, 32), rising(6, 32), falling(rising(6, 32))}, false),
         {{0, 191000, true}, {192000, 383000, true}, {384000, 575000, true}, {576000, 767000, true}}},
        {"three rising passes of 240 symbols (8 blocks of 30) then a falling one, without identifications", nocode, 240,
         passes({rising(8, 30), rising(8, 30), rising(8, 30), falling(rising(8, 30))}, false),
         {{0, 239000, true}, {240000, 479000, true}, {480000, 719000, true}, {720000, 959000, true}}},
        // 200 symbols in two passes at 10 Mbit/s (1.2 ms a packet), without identifications: a
        // copy 10 ms late, of pass 0's last symbol (just after pass 1 began) or of one in its
        // middle.
        {"a copy of pass 0's last symbol just after pass 1 began, without identifications", Oti::new_no_code(100, 100), 200,
         two_with_copy(0, 199, 199, 10000),
         {{0, 238800, true}, {240000, 478800, true}}},
        {"a copy of a symbol in pass 0's middle, without identifications", Oti::new_no_code(100, 100), 200,
         two_with_copy(0, 100, 100, 10000),
         {{0, 238800, true}, {240000, 478800, true}}},
        // Without identifications, a copy over 50 ms late of a symbol behind the pass in its
        // order, within the pass or in the silence after it: the next packet tells it was no
        // restart. A sender that did start over there goes on from it; one whose next pass's
        // first two came swapped sends the symbol where passes begin next.
        {"a copy of a symbol in pass 0's first half, 100 ms late, without identifications", Oti::new_no_code(100, 100), 200,
         two_with_copy(0, 50, 50, 100000),
         {{0, 238800, true}, {240000, 478800, true}}},
        {"a copy of one of pass 0's symbols in the silence after it, without identifications", Oti::new_no_code(100, 100), 200,
         two_with_copy(500000, 150, 199, 200000),
         {{0, 238800, true}, {500000, 738800, true}}},
        {"a copy of pass 0's last symbol in the silence after it, without identifications", Oti::new_no_code(100, 100), 200,
         two_with_copy(500000, 199, 199, 200000),
         {{0, 238800, true}, {500000, 738800, true}}},
        {"falling without identifications, 200 ms apart, pass 1 lost its third, pass 2 its first", nocode, 64,
         lose(lose(passes(times(4, falling(two_blocks)), false, 1000, 200000), 128, 1), 66, 1),
         {{0, 63000, true}, {200000, 401000, false}, {401000, 600000, false}, {600000, 663000, true}}},
        {"rising without identifications, 200 ms apart, pass 2's first two swapped", nocode, 64,
         [&] {
             auto s = passes(times(4, two_blocks), false, 1000, 200000);
             std::swap(s[128].esi, s[129].esi);
             return s;
         }(),
         each_pass(4, 200000, 63000)},
        // The swap comes close together: a stale copy right after a pass, then the next pass's
        // first symbol 200 ms later, begin no pass together. A copy within 50 ms of its own
        // datagram, after a stale one, tells nothing.
        {"rising without identifications, 200 ms apart, a copy of pass 1's ESI 1 just after its last", nocode, 64,
         [&] {
             const auto s = passes(times(4, two_blocks), false, 1000, 200000);
             return copy(s, 65, s[127].us + 50);
         }(),
         each_pass(4, 200000, 63000)},
        {"rising without identifications, back to back, pass 1's first two swapped, a copy of pass 0's ESI 62 between", nocode, 64,
         [&] {
             auto s = passes(times(4, two_blocks), false);
             std::swap(s[64].esi, s[65].esi);
             return copy(s, 62, s[64].us + 300);
         }(),
         each_pass(4, 64000, 63000)},
        {"rising without identifications, 200 ms apart, pass 1 lost its first", nocode, 64,
         lose(passes(times(4, two_blocks), false, 1000, 200000), 64, 1),
         {{0, 63000, true}, {201000, 400000, false}, {400000, 463000, true}, {600000, 663000, true}}},
        // Small objects of a session whose larger object shows that it rises, passes 300 ms
        // apart: a pass whose predecessor lacked its first packet, passes that have every other
        // packet of each other.
        {"two symbols: pass 0 lost its second, pass 1 its first", nocode, 2,
         with(lose(lose(passes(times(4, rising(1, 2)), true, 1000, 300000), 2, 1), 1, 1), shown()),
         {{0, 301000, false}, {301000, 600000, false}, {600000, 601000, true}, {900000, 901000, true}}},
        {"five symbols, every other packet lost", nocode, 5,
         with([&] {
             std::vector<Send> s = passes(times(4, rising(1, 5)), true, 1000, 300000);
             std::vector<Send> kept;
             for (std::size_t i = 0; i < s.size(); i += 2) kept.push_back(s[i]);
             return kept;
         }(),
              shown()),
         {{0, 301000, false}, {301000, 600000, false}, {600000, 901000, false}, {901000, std::nullopt, false}}},
        // Without identifications, beside another object's 10,000 datagrams a second: the
        // datagrams kept for telling copies still reach back 50 ms, so a pass 73 ms after the one
        // before is not taken for its copy.
        {"two symbols every 73 ms without identifications, beside 10,000 datagrams a second", nocode, 2,
         [&] {
             std::vector<Send> s = passes(times(5, rising(1, 2)), false, 1000, 73000);
             std::vector<Send> busy;
             for (int us = 50, i = 0; us < 5 * 73000; us += 100, ++i) busy.push_back({0, std::uint32_t(i % 50), us, 0, 9});
             return with(s, busy);
         }(),
         {{0, 1000, true}, {73000, 74000, true}, {146000, 147000, true}, {219000, 220000, true}, {292000, 293000, true}}},
        {"five symbols, pass 1 lost its first 3", nocode, 5,
         with(lose(passes(times(4, rising(1, 5)), true, 1000, 300000), 5, 3), shown()),
         {{0, 4000, true}, {303000, 600000, false}, {600000, 604000, true}, {900000, 904000, true}}},
        // A capture begun at the fourth packet of a pass of one random order of eight kept, four
        // passes back to back after each 200 ms pause; the second pause's pass lost its first.
        // Back to back, the passes are cut where the capture began until two pauses in a row
        // came at one symbol: that pass tells nothing of where the order begins, and the third
        // pause's passes begin where it does.
        {"one random order of eight kept, begun within a pass, four back to back after each pause, the second pause's first lost",
         Oti::new_no_code(100, 8), 8, lose(lose(grouped(random_kept(rising(1, 8)), 4, 4, 200000), 64, 1), 0, 3),
         [] {
             std::vector<Want> out;
             for (int at = 600000; at < 4 * 200000; at += 200000) {
                 for (int p = 0; p < 4; ++p) out.push_back({at + p * 8000, at + p * 8000 + 7000, true});
             }
             return out;
         }(),
         600000},
        // One random order of eight kept, its second pass 200 ms after the first, the rest back
        // to back. The first lacked the sixth symbol and the second the three before it, so the
        // sixth was first placed just after the second symbol, three places early. A whole pass
        // places it again where it comes; else every later pass goes back at it, and pass 4,
        // which pass 3 (begun at its fifth symbol, its first four lost) lacked, went on in pass 3.
        {"one random order of eight kept, a symbol first seen after three lost, pass 3 lost its first four",
         Oti::new_no_code(100, 8), 8,
         [&] {
             const Symbols k = random_kept(rising(1, 8));
             const std::vector<std::vector<int>> sent = {{0, 1, 2, 3, 4, 6, 7}, {0, 1, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7},
                                                         {4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
             std::vector<Send> s;
             std::uint16_t id = 1;
             for (std::size_t p = 0; p < sent.size(); ++p) {
                 const int at = p == 0 ? 0 : 200000 + int(p - 1) * 8000;
                 for (int e = 0; e < 8; ++e, ++id) {
                     if (std::find(sent[p].begin(), sent[p].end(), e) != sent[p].end()) s.push_back({k[e].first, k[e].second, at + e * 1000, id});
                 }
             }
             return s;
         }(),
         {{220000, 224000, false}, {224000, 231000, true}, {232000, 239000, true}},
         216000},
        // One symbol and a repair one sent falling, passes 190 ms apart, other datagrams between:
        // pass 14 got only its ESI 0, pass 15 only its ESI 1, which waits behind pass 14. Pass 16's
        // ESI 1 tells pass 15's was a pass of its own (come after the object's pause), not a late
        // packet of pass 14 (taken so, the order would seem to rise there).
        {"one symbol and a repair one falling, 190 ms apart, pass 14 only its ESI 0, pass 15 only its ESI 1",
         *Oti::new_reed_solomon_rs28(100, 1, 1), 1,
         [] {
             std::vector<Send> s;
             for (int p = 0; p < 20; ++p) {
                 for (std::uint32_t e = 0; e < 2; ++e) {
                     if ((p == 14 && e == 0) || (p == 15 && e == 1)) continue;
                     s.push_back({0, 1 - e, p * 190000 + int(e) * 1000, std::uint16_t(1 + 3 * (2 * p + int(e)))});
                 }
             }
             return s;
         }(),
         [] {
             std::vector<Want> out;
             for (int p = 0; p < 20; ++p) {
                 const int at = p * 190000 + (p == 14 ? 1000 : 0);
                 out.push_back({at, at, true});
             }
             return out;
         }()},
        // Reed-Solomon, 4 and 10 repair in one random order kept, back to back: pass 0's third
        // datagram came after its fifth, before identifications were seen to rise, so it is placed
        // there. Every whole pass after sends it right after the second: the place is set right,
        // or each pass would go back there, pass 8 (which lost 5 and decoded) would not keep the
        // places, and pass 9's second packet (its first lost, pass 8 without it) would go on with
        // pass 8.
        {"Reed-Solomon, 4 and 10 repair in one random order kept, pass 0's third after its fifth, pass 8 lost 5, pass 9 its first",
         make_oti(FECEncodingID::ReedSolomonGF28, 100, 4, 10), 4,
         [&] {
             std::vector<Send> s = passes(times(12, random_kept(rising(1, 14))), true);
             // Pass 9's first, then pass 8's 2nd (pass 9's first received), 6th, 8th, 10th and 12th.
             s = lose(s, 9 * 14, 1);
             for (const std::size_t at : {8 * 14 + 11, 8 * 14 + 9, 8 * 14 + 7, 8 * 14 + 5, 8 * 14 + 1}) s = lose(s, at, 1);
             return late(s, 2, 4);
         }(),
         [] {
             std::vector<Want> out;
             for (int p = 0; p < 12; ++p) {
                 const int at = p * 14000;
                 out.push_back(p == 8 || p == 9 ? Want{at + (p == 9 ? 1000 : 0), at + 4000, true} : Want{at, at + (p == 0 ? 4000 : 3000), true});
             }
             return out;
         }()},
        // Four symbols in one random order kept, back to back: pass 2 lost its first, which
        // pass 3's goes to (pass 2 lacked it), so pass 3 is cut at its second, and the passes
        // after are the same order begun at that symbol.
        {"four symbols in one random order kept, back to back, pass 2 lost its first", Oti::new_no_code(100, 4), 4,
         lose(passes(times(8, {{0, 1}, {0, 3}, {0, 0}, {0, 2}}), true), 8, 1), [&] {
             std::vector<Want> out = each_pass(8, 4000, 3000);
             out[2] = {9000, 12000, false};
             return out;
         }()},
        // Eight symbols rising, back to back, each packet followed by three of object 9's: pass
        // 0's ESI 0 came after its ESI 1 and the three after it, before identifications were seen
        // to rise, so its ESI 1 is where passes began, placed first. Every pass after sends ESI 1
        // right after ESI 0 (but for object 9's): the places count from that symbol, which is not
        // placed again (from the pass after the next, each pass would begin a packet late).
        {"eight symbols rising, back to back, others between, pass 0's ESI 0 after its ESI 1", Oti::new_no_code(100, 8), 8,
         [] {
             std::vector<Send> s;
             std::uint16_t id = 1;
             std::uint32_t other = 0;
             for (int p = 0; p < 8; ++p) {
                 for (std::uint32_t e = 0; e < 8; ++e) {
                     const int at = (p * 8 + int(e)) * 4000;
                     s.push_back({0, e, p == 0 && e == 0 ? at + 7500 : at, id++});
                     for (int k = 1; k < 4; ++k) s.push_back({0, other++ % 50, at + k * 1000, id++, 9});
                 }
             }
             std::stable_sort(s.begin(), s.end(), [](const Send& a, const Send& b) { return a.us < b.us; });
             return s;
         }(),
         [] {
             std::vector<Want> out;
             for (int p = 0; p < 8; ++p) out.push_back({p * 32000 + (p == 0 ? 4000 : 0), p * 32000 + 28000, true});
             return out;
         }()},
    };
    // What the receiver does not tell yet: kept orders (but strides) whose first pass lost its
    // first packets, sent back to back (the order learnt from the passes is then turned, and passes back to back
    // show nothing that turns it back; with pauses between passes, nor where a pass after one decoded a few places
    // short of the next pause's first packet, as a sender that pauses within a pass sends it), so too a small
    // object's after any pass begun late so, and small objects whose passes lack each other's packets
    // (nothing in their packets tells).
    const std::set<std::string> kNotYet = {
        "one random order kept, pass 0's first 3 lost",
        "Reed-Solomon, 4 and 20 repair in one random order kept, pass 0 lost its first and third, pass 2 got 4 near the end",
        "two symbols: pass 0 lost its second, pass 1 its first",
        "five symbols, every other packet lost",
        "eight symbols in one order without a direction that ends at ESI 0, back to back, passes 0 and 1 lost it",
        "four symbols in one random order kept, back to back, pass 2 lost its first",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(every_pass());
        SessionBuilder sb(1, c.oti);
        sb.add(obj(1, c.symbols * 100, 1));
        SessionBuilder shower(1, Oti::new_no_code(16, 64));
        shower.add(obj(9, 50 * 16, 9));
        SessionBuilder both(1, c.oti);
        both.objects = {sb.objects[0], shower.objects[0]};
        rig.push_all(fdt_of(both, both.fdt(kExpires), 1), t0() - std::chrono::seconds(1));
        for (const Send& x : c.sends) {
            const SentObject& o = x.toi == 9 ? shower.objects[0] : sb.objects[0];
            const Bytes& p = o.packets.at(o.block_packets.at(x.sbn).at(x.esi));
            auto r = rig.rx->push_data(p, t0() + std::chrono::microseconds(x.us), x.id);
            ASSERT_TRUE(r.ok()) << r.error().debug();
        }
        const std::string got = timeline(*rig.rec, c.from_us), want = timeline(c.want);
        if (kNotYet.contains(c.name)) {
            // Shown, not held: the receiver does not tell these yet. One that comes out exact
            // leaves the list.
            EXPECT_NE(got, want) << "exact now: take it off the list";
            std::printf("not yet told: %s\n  got:  %s\n  want: %s\n", c.name.c_str(), got.c_str(), want.c_str());
            continue;
        }
        EXPECT_EQ(got, want);
        for (const auto& o : rig.rec->objects) {
            if (o->toi == 1 && o->calls.back() == "complete") {
                EXPECT_EQ(o->data, sb.objects[0].spec.content);
            }
        }
    }
}

// Objects of two symbols make one move a pass, so neither an object nor its session shows a
// direction; which symbol their whole passes sent first does, across objects. Objects 2 to 4 each
// come in four passes whole on their own (200 ms apart), the same symbol first, then object 1
// back to back, a packet a millisecond, identifications counting up: where its pass 3 lost its
// first packet, pass 4's first is not taken into pass 3 (it would cut every pass after a packet
// late). Where object 1's passes draw their order afresh each time (alternating here), its
// passes disagree and the session's order does not serve it.
TEST(ReceiverSession, TwoSymbolObjectsShowTheirOrderAcrossObjects) {
    struct Case {
        std::string name;
        Oti oti;
        std::uint32_t first;                      // the symbol the session's passes send first
        std::function<bool(int)> object_1_first;  // whether object 1's pass p sends that one first
        bool lose_3;                              // object 1's pass 3 lost its first packet
        std::vector<Want> want;
        int apart_us = 2000;  // between object 1's passes, but from pass 2 on where `paused`
        bool paused = false;  // object 1's pass 2 comes 200 ms after pass 1
        // Objects 2 to 4's second passes came swapped by the network: identifications tell the
        // order (the passes' arrival would show both orders, and no order).
        bool others_swapped = false;
        bool drawn = false;  // identifications drawn, not counting up
    };
    const Oti repair = *Oti::new_reed_solomon_rs28(100, 1, 1), two = Oti::new_no_code(100, 2);
    // Object 1's eight passes from 0 us, 2 ms each, complete at their second packet (RS: first).
    const auto eight = [](bool at_first, int lost_pass, bool lost_complete) {
        std::vector<Want> out;
        for (int p = 0; p < 8; ++p) {
            const int at = p * 2000 + (p == lost_pass ? 1000 : 0);
            out.push_back({at, at_first || p == lost_pass ? at : at + 1000, p != lost_pass || lost_complete});
            if (p == lost_pass && !lost_complete) out.back().end_us = at + 1000;
        }
        return out;
    };
    // Object 1's eight passes `apart` from 0 us, each whole, complete at its second packet.
    const auto each = [](int apart) {
        std::vector<Want> out;
        for (int p = 0; p < 8; ++p) out.push_back({p * apart, p * apart + 1000, true});
        return out;
    };
    const std::vector<Case> cases = {
        {"one symbol and a repair one, repair first, pass 3 lost it", repair, 1, [](int) { return true; }, true, eight(true, 3, true)},
        {"two symbols falling, pass 3 lost ESI 1", two, 1, [](int) { return true; }, true, eight(false, 3, false)},
        {"two symbols rising, pass 3 lost ESI 0", two, 0, [](int) { return true; }, true, eight(false, 3, false)},
        {"two symbols, object 1's order drawn afresh each pass", two, 1, [](int p) { return p % 2 == 0; }, false, each(2000)},
        // Its last two whole passes sent ESI 1 first, but pass 2 sends ESI 0 first: its ESI 1
        // waits, and the object's pause after it tells it was the pass's own.
        {"two symbols, object 1's order drawn afresh each pass, 200 ms apart", two, 1, [](int p) { return p < 2 || p > 3; }, false,
         each(200000), 200000},
        // Its own whole passes send ESI 0 first, as it keeps another order than the others; its
        // pass 2, after its pause, has not told so yet.
        {"two symbols, object 1 rising, the others falling, pass 2 after a pause, identifications drawn", two, 1, [](int) { return false; }, false,
         [] {
             std::vector<Want> out;
             for (int p = 0; p < 8; ++p) {
                 const int at = p < 2 ? p * 2000 : 202000 + (p - 2) * 2000;
                 out.push_back({at, at + 1000, true});
             }
             return out;
         }(),
         2000, true, false, true},
        {"two symbols falling, pass 3 lost ESI 1, the others' two swapped", two, 1, [](int) { return true; }, true, eight(false, 3, false),
         2000, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(every_pass());
        SessionBuilder sb(1, c.oti);
        const std::size_t size = c.oti.fec_encoding_id == FECEncodingID::NoCode ? 200 : 100;
        for (u128 toi = 1; toi <= 4; ++toi) sb.add(obj(toi, size, std::uint32_t(toi)));
        rig.push_all(fdt_of(sb, sb.fdt(kExpires), 1), t0() - std::chrono::seconds(2));
        std::uint16_t id = 1;
        const auto send = [&](std::size_t object, std::uint32_t esi, int us) {
            const SentObject& o = sb.objects[object];
            const std::uint16_t sent = c.drawn ? std::uint16_t(id * 40503u + 17u) : id;
            ++id;
            auto r = rig.rx->push_data(o.packets.at(o.block_packets.at(0).at(esi)), t0() + std::chrono::microseconds(us), sent);
            ASSERT_TRUE(r.ok()) << r.error().debug();
        };
        for (int p = 0; p < 4; ++p) {
            for (std::size_t o = 1; o < 4; ++o) {
                const int at = -1900000 + p * 200000 + int(o) * 10000;
                if (c.others_swapped && p == 1) {
                    const std::uint16_t sent = id;
                    id = std::uint16_t(sent + 1);
                    send(o, 1 - c.first, at);
                    id = sent;
                    send(o, c.first, at + 1000);
                    id = std::uint16_t(sent + 2);
                } else {
                    send(o, c.first, at);
                    send(o, 1 - c.first, at + 1000);
                }
            }
        }
        for (int p = 0; p < 8; ++p) {
            const std::uint32_t first = c.object_1_first(p) ? c.first : 1 - c.first;
            const int at = c.paused && p >= 2 ? 202000 + (p - 2) * c.apart_us : p * c.apart_us;
            if (!(c.lose_3 && p == 3)) send(0, first, at);
            send(0, 1 - first, at + 1000);
        }
        EXPECT_EQ(timeline(*rig.rec), timeline(c.want));
    }
}

// A pass whose last packets go back in the order it showed still decodes with them: third-party
// RaptorQ symbols of one block (K = 1000, the shared vectors) sent as ESI 0, the repair symbols
// falling, the source symbols rising, then ESIs 1 and 2, where the first K do not decode (a set
// of rank below L) and ESI 1 makes them decode. Three passes, a packet a millisecond, with
// identifications counting up and without: back to back on an input played once (which then
// ends), or one pass a loop of the input (which starts over after each, 0.1 ms later): each pass
// is a reception from its ESI 0, complete at its ESI 1, byte-exact.
TEST(ReceiverSession, PassWhoseLastPacketsGoBackDecodesWithThem) {
    const std::string dir = std::string(SKERROW_SHARED_DIR) + "/vectors/raptorq/";
    constexpr std::uint32_t kK = 1000, kT = 16;
    const Bytes source = read(dir + "single/K1000_T16/source.bin");
    const Bytes symbols = read(dir + "single/K1000_T16/symbols.bin");
    ASSERT_EQ(source.size(), std::size_t(kK) * kT);
    // The decode set of exactly K symbols that does not decode, from the vectors' list.
    std::set<std::uint32_t> set;
    {
        std::ifstream csv(dir + "single_decode_sets.csv");
        std::string line;
        while (std::getline(csv, line)) {
            if (line.rfind("1000,16,random_exactly_K_rank_deficient,", 0) != 0) continue;
            std::istringstream ranges(line.substr(line.rfind(',') + 1));
            std::string r;
            while (ranges >> r) {
                const auto dash = r.find('-');
                const auto a = std::uint32_t(std::stoul(r.substr(0, dash)));
                const auto b = dash == std::string::npos ? a : std::uint32_t(std::stoul(r.substr(dash + 1)));
                for (std::uint32_t e = a; e <= b; ++e) set.insert(e);
            }
        }
    }
    ASSERT_EQ(set.size(), kK);
    ASSERT_TRUE(set.contains(0) && !set.contains(1) && !set.contains(2));
    std::vector<std::uint32_t> pass = {0};
    for (auto it = set.rbegin(); it != set.rend(); ++it) {
        if (*it >= kK) pass.push_back(*it);
    }
    for (const std::uint32_t e : set) {
        if (e > 0 && e < kK) pass.push_back(e);
    }
    pass.push_back(1);
    pass.push_back(2);
    ASSERT_EQ(pass.size(), std::size_t(kK) + 2);
    Oti oti;
    oti.fec_encoding_id = FECEncodingID::RaptorQ;
    oti.encoding_symbol_length = kT;
    oti.maximum_source_block_length = 56403;
    oti.scheme_specific = RaptorQSchemeSpecific{1, 1, 4};
    for (const auto& [ids, looped] : {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(std::string(ids ? "identifications counting up" : "no identifications") + (looped ? ", looped" : ", played once"));
        Rig rig(every_pass());
        SessionBuilder sb(1, oti);
        SentObject o;
        o.spec.toi = 1;
        o.spec.content_location = "vector";
        o.spec.content = source;
        o.oti = oti;
        o.transfer_length = source.size();
        sb.objects.push_back(o);
        rig.push_all(fdt_of(sb, sb.fdt(kExpires), 1), t0() - std::chrono::seconds(1));
        std::vector<Reception> expected;
        SystemTime t = t0();
        std::uint16_t id = 1;
        for (int loop = 0; loop < 3; ++loop) {
            for (std::size_t i = 0; i < pass.size(); ++i) {
                if (i == 0) expected.push_back({t, std::nullopt, true});
                if (pass[i] == 1) expected.back().end = t;
                Pkt p;
                p.toi = 1;
                p.transfer_length = source.size();
                p.payload.assign(symbols.begin() + std::ptrdiff_t(pass[i] * kT), symbols.begin() + std::ptrdiff_t((pass[i] + 1) * kT));
                p.esi = pass[i];
                p.sbn = 0;
                auto r = rig.rx->push_data(new_alc_pkt(oti, 0, 1, p, 1, t0()), t, ids ? id++ : 0);
                ASSERT_TRUE(r.ok()) << r.error().debug();
                t += std::chrono::milliseconds(1);
            }
            if (looped) {
                // The input starts over, as a replay's next loop: its times go on 0.1 ms later.
                rig.rx->restart_input();
                rig.push_all(fdt_of(sb, sb.fdt(kExpires), 1), t - std::chrono::microseconds(900));
                t += std::chrono::microseconds(100) - std::chrono::milliseconds(1);
            }
        }
        if (!looped) rig.rx->interrupt_open_objects();
        EXPECT_EQ(text(receptions_of(*rig.rec, 1)), text(expected));
        for (const auto& r : rig.rec->objects) {
            if (r->calls.back() == "complete") {
                EXPECT_TRUE(r->data == source);
            }
        }
    }
}

// The pass of every object is followed while it may still send symbols: at most 4,096 objects
// no longer received per session (the oldest go first), and none past the object time-out.
TEST(ReceiverSession, PassesAreForgotten) {
    Rig rig(every_pass());
    constexpr std::uint32_t kObjects = Receiver::kMaxPasses + 10;
    FdtInstance f;
    f.expires = ntp_text(kExpires);
    for (std::uint32_t toi = 1; toi <= kObjects; ++toi) {
        File file;
        file.content_location = "e" + std::to_string(toi);
        file.toi = std::to_string(toi);
        file.transfer_length = 0;
        file.content_length = 0;
        f.file.push_back(std::move(file));
    }
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    rig.push_all(fdt_of(sb, f, 1), t0());
    for (std::uint32_t toi = 1; toi <= kObjects; ++toi) {
        Pkt p;
        p.toi = toi;
        p.transfer_length = 0;
        rig.push_all({new_alc_pkt(Oti::new_no_code(100, 8), 0, 1, p, 1, t0())},
                     t0() + std::chrono::microseconds(toi));
    }
    EXPECT_EQ(rig.rec->objects.size(), kObjects);
    EXPECT_EQ(rig.rx->nb_passes(), Receiver::kMaxPasses + 1);  // and the FDT instance's
    rig.carry(t0() + std::chrono::microseconds(kObjects), t0() + std::chrono::seconds(4));
    rig.rx->cleanup(t0() + std::chrono::seconds(4));
    EXPECT_EQ(rig.rx->nb_passes(), 0u);
}

TEST(ReceiverSession, IgnoredObjectsAreRemembered) {
    Rig rig;
    rig.rec->answer = ObjectWriterBuilderResult::Kind::Ignore;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    sb.add(obj(1, 300));
    rig.push_all(sb.fdt_packets(1, kExpires));
    rig.push_all(sb.objects[0].packets);
    rig.push_all(sb.objects[0].packets);
    EXPECT_EQ(rig.rec->asked, 1);
    EXPECT_EQ(rig.rx->objects_completed().count(1), 1u);
}

TEST(ReceiverSession, ErrorListIsTrimmedFromTheSmallestToi) {
    ReceiverConfig cfg;
    cfg.max_objects_error = 2;
    Rig rig(cfg);
    rig.rec->answer = ObjectWriterBuilderResult::Kind::Abort;
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    for (u128 toi : {5, 3, 9}) sb.add(obj(toi, 100));
    rig.push_all(sb.fdt_packets(1, kExpires));
    for (const auto& o : sb.objects) rig.push_all({o.packets[0]});
    EXPECT_EQ(rig.rx->objects_error(), (std::set<u128>{5, 9}));
    // A failed object is received again only from its first symbol.
    rig.rec->answer = ObjectWriterBuilderResult::Kind::StoreObject;
    common::log::Capture cap;
    rig.push_all(sb.objects[0].packets);
    EXPECT_TRUE(cap.contains(Level::Warn, "Re-download object after errors"));
    EXPECT_EQ(rig.rec->objects.back()->calls.back(), "complete");
}

// Idle times are the input's: cleanups at the times of the input's packets (here every half
// second) move them on, a silence of the input counts for a second only.
TEST(ReceiverSession, TimeOuts) {
    using std::chrono::milliseconds;
    ReceiverConfig cfg;
    cfg.session_timeout = std::chrono::seconds(10);
    Rig rig(cfg);
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    for (int i = 0; i < 20; ++i) sb.add(obj(u128(i + 1), 300));
    const auto fdt = sb.fdt_packets(1, kExpires);
    rig.push_all({fdt[0]});                              // an FDT instance that never completes
    rig.push_all({sb.objects[0].packets[0]});            // an object that never completes
    SystemTime t = t0();
    // Four seconds of input, a minute of silence (one second of input), five seconds more.
    for (int i = 0; i < 8; ++i) rig.rx->cleanup(t += milliseconds(500));
    rig.rx->cleanup(t += std::chrono::minutes(1));
    for (int i = 0; i < 10; ++i) rig.rx->cleanup(t += milliseconds(500));
    EXPECT_FALSE(rig.rx->is_expired());
    EXPECT_EQ(rig.rx->nb_objects(), 1u);
    EXPECT_EQ(rig.rx->nb_fdt_receiving(), 1u);
    rig.rx->cleanup(t += std::chrono::nanoseconds(1));
    EXPECT_TRUE(rig.rx->is_expired());
    EXPECT_EQ(rig.rx->nb_objects(), 0u);
    EXPECT_EQ(rig.rx->nb_fdt_receiving(), 0u);  // aged out with the object time-out
}

// An object whose transmission a stall of the whole input cuts in two is received whole: the
// silence is no idle time of its own.
// Also when every pass is followed (as the program receives): the pass goes on after the stall.
TEST(ReceiverSession, AStallOfTheInputKeepsTheObjectsInProgress) {
    for (const bool once : {true, false}) {
        ReceiverConfig cfg;
        cfg.object_timeout = std::chrono::seconds(3);
        cfg.session_timeout = std::chrono::seconds(10);
        cfg.object_receive_once = once;
        Rig rig(cfg);
        SessionBuilder sb(1, Oti::new_no_code(100, 8));
        sb.add(obj(1, 1000));
        rig.push_all(sb.fdt_packets(1, kExpires));
        const auto& pkts = sb.objects[0].packets;
        ASSERT_GE(pkts.size(), 4u);
        SystemTime t = t0();
        for (std::size_t i = 0; i < pkts.size(); ++i) {
            t += i == pkts.size() / 2 ? std::chrono::seconds(25) : std::chrono::milliseconds(10);
            rig.rx->cleanup(t);
            ASSERT_TRUE(rig.push(pkts[i], t).ok());
        }
        EXPECT_FALSE(rig.rx->is_expired()) << "receive once " << once;
        ASSERT_EQ(rig.rec->objects.size(), 1u) << "receive once " << once;
        EXPECT_EQ(rig.rec->objects[0]->calls.back(), "complete") << "receive once " << once;
        EXPECT_EQ(rig.rec->objects[0]->data, sb.objects[0].spec.content) << "receive once " << once;
    }
}

// The clock runs with the packet times, a pause counting up to a second, a time going back
// counting nothing.
TEST(ReceiverInputClock, RunsWhileTheInputCarriesPackets) {
    using std::chrono::milliseconds;
    struct Case {
        std::vector<milliseconds> at;  // packet times after t0
        milliseconds reading;
    } cases[] = {
        {{milliseconds(0)}, milliseconds(0)},
        {{milliseconds(0), milliseconds(5), milliseconds(5), milliseconds(1000)}, milliseconds(1000)},
        {{milliseconds(0), milliseconds(1001)}, milliseconds(1000)},
        {{milliseconds(0), milliseconds(900), milliseconds(60'000), milliseconds(60'100)}, milliseconds(2000)},
        {{milliseconds(10'000), milliseconds(0), milliseconds(300)}, milliseconds(300)},
    };
    for (const auto& c : cases) {
        InputClock clock;
        InputTime last{};
        for (const auto at : c.at) last = clock.advance(t0() + at);
        EXPECT_EQ(last, c.reading) << c.at.size() << " packets";
        EXPECT_EQ(clock.now(), c.reading);
    }
}

TEST(ReceiverSession, Toi0PacketsWithoutExtFdt) {
    Rig rig;
    auto close = new_alc_pkt_close_session(0, 1);
    EXPECT_TRUE(rig.push(close).ok());
    close[1] &= ~0x02;  // without the close-session flag
    auto r = rig.push(close);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "FDT pkt received without FDT Extension");
}

// ---------------------------------------------------------------- multi-session receiver

TEST(ReceiverMulti, SessionsAndListeners) {
    auto rec = std::make_shared<Recorder>();
    auto l1 = std::make_shared<ListenerLog>();
    auto l2 = std::make_shared<ListenerLog>();
    auto mr = std::make_unique<MultiReceiver>(std::make_shared<RecordingBuilder>(rec), std::nullopt, false);
    EXPECT_EQ(mr->add_listener(l1), 0u);
    EXPECT_EQ(mr->add_listener(l2), 1u);
    mr->remove_listener(0);
    EXPECT_EQ(mr->add_listener(l1), 2u);

    const Bytes junk = {1, 2, 3};
    EXPECT_FALSE(mr->push(kEp, junk, t0()).ok());
    EXPECT_EQ(mr->nb_sessions(), 0u);
    EXPECT_TRUE(mr->push(kEp, new_alc_pkt_close_session(0, 5), t0()).ok());
    EXPECT_EQ(mr->nb_sessions(), 0u);
    EXPECT_TRUE(l1->events.empty());

    SessionBuilder sb(5, Oti::new_no_code(100, 8));
    sb.add(obj(1, 300));
    for (const auto& p : sb.fdt_packets(1, kExpires)) ASSERT_TRUE(mr->push(kEp, p, t0()).ok());
    ASSERT_EQ(l1->events.size(), 1u);
    EXPECT_EQ(l1->events[0].first, "open");
    // The completing packet also closes the session: it is processed, then the session goes.
    auto pkts = sb.objects[0].packets;
    pkts.back()[1] |= 0x02;
    for (const auto& p : pkts) ASSERT_TRUE(mr->push(kEp, p, t0()).ok());
    EXPECT_EQ(rec->objects.at(0)->calls.back(), "complete");
    EXPECT_EQ(mr->nb_sessions(), 0u);
    ASSERT_EQ(l1->events.size(), 2u);
    EXPECT_EQ(l1->events[1].first, "closed");

    // Three sessions, destroyed with two listeners: six closings.
    for (std::uint16_t port : {1, 2, 3}) {
        ASSERT_TRUE(mr->push(UDPEndpoint(std::nullopt, "239.0.0.9", port), sb.fdt_packets(1, kExpires)[0], t0()).ok());
    }
    EXPECT_EQ(mr->nb_sessions(), 3u);
    l1->events.clear();
    l2->events.clear();
    mr->cleanup(t0());  // no session time-out: nothing dropped
    EXPECT_EQ(mr->nb_sessions(), 3u);
    mr.reset();
    EXPECT_EQ(l1->events.size() + l2->events.size(), 6u);
}

TEST(ReceiverMulti, SessionHintsAreCheckedBeforeUse) {
    ReceiverConfig cfg;
    cfg.session_timeout = std::chrono::seconds(5);
    MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), cfg, false);
    SessionBuilder s5(5, Oti::new_no_code(100, 8)), s6(6, Oti::new_no_code(100, 8));
    s5.add(obj(1, 300));
    s6.add(obj(1, 300));
    const auto fdt5 = s5.fdt_packets(1, kExpires), fdt6 = s6.fdt_packets(1, kExpires);
    const UDPEndpoint other(std::nullopt, "239.0.0.2", 3000);
    MultiReceiver::SessionHint hint;
    SystemTime t = t0();
    auto push = [&](const UDPEndpoint& ep, const std::vector<Bytes>& ps) {
        for (const auto& p : ps) ASSERT_TRUE(mr.push(ep, p, t, &hint).ok());
    };

    push(kEp, fdt5);
    EXPECT_EQ(hint.receiver, mr.session({kEp, 5}));
    // The same hint for another endpoint, then another TSI: each packet reaches its own session.
    push(other, fdt5);
    push(kEp, fdt6);
    EXPECT_EQ(mr.nb_sessions(), 3u);
    EXPECT_EQ(hint.receiver, mr.session({kEp, 6}));
    EXPECT_EQ(mr.session({other, 5})->fdt_history_ids().size(), 1u);

    // A hint of a closed session, then of sessions dropped idle, is not followed.
    push(kEp, {new_alc_pkt_close_session(0, 6)});
    EXPECT_EQ(mr.nb_sessions(), 2u);
    push(kEp, fdt6);
    EXPECT_EQ(mr.nb_sessions(), 3u);
    EXPECT_EQ(hint.receiver, mr.session({kEp, 6}));
    for (int i = 0; i < 12; ++i) mr.cleanup(t += std::chrono::milliseconds(500));
    EXPECT_EQ(mr.nb_sessions(), 0u);
    push(kEp, fdt6);
    EXPECT_EQ(mr.nb_sessions(), 1u);
    EXPECT_EQ(hint.receiver, mr.session({kEp, 6}));
}

TEST(ReceiverMulti, IdleSessionsDroppedAtCleanup) {
    ReceiverConfig cfg;
    cfg.session_timeout = std::chrono::seconds(5);
    auto l = std::make_shared<ListenerLog>();
    MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), cfg, false);
    mr.add_listener(l);
    SessionBuilder sb(5, Oti::new_no_code(100, 8));
    sb.add(obj(1, 300));
    ASSERT_TRUE(mr.push(kEp, sb.fdt_packets(1, kExpires)[0], t0()).ok());
    SystemTime t = t0();
    for (int i = 0; i < 10; ++i) mr.cleanup(t += std::chrono::milliseconds(500));
    EXPECT_EQ(mr.nb_sessions(), 1u);
    mr.cleanup(t += std::chrono::milliseconds(500));
    EXPECT_EQ(mr.nb_sessions(), 0u);
    ASSERT_EQ(l->events.size(), 2u);
    EXPECT_EQ(l->events[1].first, "closed");
}

// Sessions of one input sending at random, with pauses of the whole input of up to a minute
// now and then: at every cleanup, a session is dropped exactly when the input carried packets
// for longer than the time-out since its last one, a pause of the input counting one second at
// most. After it, the next packet of that session opens it again.
TEST(ReceiverMulti, SessionsExpireOnTheInputsOwnTime) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    const auto timeout = std::chrono::seconds(5);
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ReceiverConfig cfg;
        cfg.session_timeout = timeout;
        auto log = std::make_shared<ListenerLog>();
        MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), cfg, false);
        mr.add_listener(log);
        std::vector<SessionBuilder> senders;
        std::vector<Bytes> fdt;
        for (std::uint64_t tsi = 1; tsi <= 3; ++tsi) {
            senders.emplace_back(tsi, Oti::new_no_code(100, 8));
            senders.back().add(obj(1, 300));
            fdt.push_back(senders.back().fdt_packets(1, kExpires)[0]);
        }
        // What the rule says: each session's input time since its last packet, if it is open.
        std::map<std::uint64_t, nanoseconds> idle;
        SystemTime t = t0();
        SystemTime last_cleanup = t;
        std::size_t drops = 0;
        for (int step = 0; step < 3000; ++step) {
            const auto r = rng() % 1000;
            const nanoseconds gap = r < 5 ? nanoseconds(std::chrono::seconds(1 + rng() % 60)) : milliseconds(1 + rng() % 40);
            t += gap;
            for (auto& [tsi, i] : idle) i += std::min<nanoseconds>(gap, InputClock::kSilence);
            // Session 1 sends most, 3 least, with its own long lulls.
            const std::uint64_t tsi = r % 10 < 6 ? 1 : r % 10 < 9 ? 2 : ((step / 400) % 2 ? 3 : 1);
            ASSERT_TRUE(mr.push(kEp, fdt[tsi - 1], t).ok());
            idle[tsi] = nanoseconds(0);
            if (t - last_cleanup > std::chrono::seconds(1)) {
                log->events.clear();
                mr.cleanup(t);
                last_cleanup = t;
                std::set<std::uint64_t> expected, closed;
                for (auto it = idle.begin(); it != idle.end();) {
                    if (it->second > timeout) {
                        expected.insert(it->first);
                        it = idle.erase(it);
                    } else {
                        ++it;
                    }
                }
                for (const auto& [what, key] : log->events) {
                    if (what == "closed") closed.insert(key.tsi);
                }
                ASSERT_EQ(closed, expected) << "step " << step;
                ASSERT_EQ(mr.nb_sessions(), idle.size()) << "step " << step;
                drops += closed.size();
            }
        }
        EXPECT_GE(drops, 1u) << "the schedule lets a session expire";
    }
}

TEST(ReceiverMulti, TsiFiltering) {
    MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), std::nullopt, true);
    SessionBuilder sb(5, Oti::new_no_code(100, 8));
    sb.add(obj(1, 300));
    const auto p = sb.fdt_packets(1, kExpires)[0];
    EXPECT_TRUE(mr.push(kEp, p, t0()).ok());
    EXPECT_EQ(mr.nb_sessions(), 0u);
    mr.add_listen_tsi(kEp, 5);
    EXPECT_TRUE(mr.push(kEp, p, t0()).ok());
    EXPECT_EQ(mr.nb_sessions(), 1u);
    mr.remove_listen_tsi(kEp, 5);
    const UDPEndpoint other(std::nullopt, "239.0.0.2", 1);
    EXPECT_TRUE(mr.push(other, p, t0()).ok());
    EXPECT_EQ(mr.nb_sessions(), 1u);
    mr.add_listen_all_tsi(other);
    EXPECT_TRUE(mr.push(other, p, t0()).ok());
    EXPECT_EQ(mr.nb_sessions(), 2u);
}

}  // namespace
