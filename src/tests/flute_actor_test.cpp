// The FLUTE actor: packets in, file events out; registrations and stop that neither wait for nor
// are lost to a full queue; and the listener mailbox that keeps final events from being crowded
// out by progress.
#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "src/flute/eventmailbox.hpp"
#include "src/flute/fluteactor.hpp"
#include "src/flute/sdpinfo.hpp"
#include "src/tests/flute_fixtures.hpp"

namespace skerrow::flute {
namespace {

using testing::RecordingListener;
using testing::SentFile;
using namespace std::chrono_literals;

const SystemTime kT0 = SystemTime(std::chrono::seconds(1767225600));
const ::flute::UDPEndpoint kEp(std::nullopt, "239.0.0.1", 3000);

const std::vector<SentFile> kFiles = {
    {"file:///big.bin", "application/octet-stream", std::string(3000, 'x')},
    {"file:///s.sdp", "application/sdp",
     "v=0\no=- 1 1 IN IP4 10.0.0.1\ns=s\nc=IN IP4 232.0.0.7\nt=0 0\nm=application 9000 FLUTE/UDP 0\na=flute-tsi:5\n"},
};

TEST(FluteActor, PacketsBecomeFileEventsAndStopRemovesSessions) {
    auto handle = FluteActorHandle::create();
    auto rec = std::make_shared<RecordingListener>();
    EXPECT_EQ(handle.add_listener(rec), 0u);
    for (auto& p : testing::session_packets(kFiles, 4, kT0, false)) handle.push(kEp, std::move(p.payload), p.time);

    ASSERT_TRUE(rec->wait_for([&] {
        int n = 0;
        for (const auto& f : rec->files) n += f.is_final() ? 1 : 0;
        return n == 2;
    }));
    auto finals = rec->finals();
    std::map<std::string, FileEvent> by_loc;
    for (auto& f : finals) by_loc[f.metadata.content_location] = f;
    ASSERT_EQ(by_loc.size(), 2u);
    EXPECT_EQ(by_loc["file:///big.bin"].status, FileStatus::TransferSuccess);
    EXPECT_EQ(by_loc["file:///big.bin"].content_received, 3000u);
    EXPECT_FALSE(by_loc["file:///big.bin"].text);
    const auto* sdp = by_loc["file:///s.sdp"].content ? by_loc["file:///s.sdp"].content->get<SDPInfo>() : nullptr;
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->media_descriptions.at(0).endpoints.at(0),
              (EndpointAddress{std::nullopt, "232.0.0.7", 9000, 5}));
    {
        std::lock_guard lk(rec->mu);
        ASSERT_FALSE(rec->fdts.empty());
        EXPECT_EQ(rec->fdts[0].endpoint, (EndpointAddress{std::nullopt, "239.0.0.1", 3000, 4}));
        // The sender stamps its FDTs with its clock: object events carry a NIP time.
        EXPECT_TRUE(by_loc["file:///s.sdp"].end_nip_time);
        ASSERT_EQ(rec->created.size(), 1u);
        EXPECT_TRUE(rec->removed.empty());
    }
    handle.stop();
    ASSERT_TRUE(handle.wait_finished(10s));
    {
        std::lock_guard lk(rec->mu);
        ASSERT_EQ(rec->removed.size(), 1u);
        EXPECT_EQ(rec->removed[0], (EndpointAddress{std::nullopt, "239.0.0.1", 3000, 4}));
    }
    // After the end: a fresh id all the same, and posting is harmless.
    EXPECT_EQ(handle.add_listener(std::make_shared<RecordingListener>()), 1u);
    handle.push(kEp, {1, 2, 3}, kT0);
}

// The FDT and the first two packets of the big file (TOI 1): a transfer cut short.
std::vector<testing::SentPacket> cut_transfer(const std::vector<testing::SentPacket>& packets) {
    std::vector<testing::SentPacket> out;
    int big_sent = 0;
    for (const auto& p : packets) {
        auto pkt = ::flute::parse_alc_pkt(p.payload);
        if (!pkt.ok() || (pkt->lct.toi == 1 && ++big_sent > 2)) break;
        if (pkt->lct.toi == 0 || pkt->lct.toi == 1) out.push_back(p);
    }
    return out;
}

// Quietly, and interrupted as at the end of a capture played once.
TEST(FluteActor, ObjectsOpenWhenTheInputStartsOverAreDroppedQuietly) {
    FluteActor actor;
    auto packets = testing::session_packets(kFiles, 4, kT0, false);
    // The replay loops in the middle of the big file.
    for (auto& p : cut_transfer(packets)) actor.handle_message(fluteactor::MessagePacket{kEp, p.payload, p.time});
    ASSERT_GT(actor.receiver().nb_objects(), 0u);
    common::log::Capture cap;
    EXPECT_FALSE(actor.handle_message(fluteactor::InputRestarted{}));
    EXPECT_EQ(actor.receiver().nb_objects(), 0u);
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, "Interrupted object"));
    EXPECT_FALSE(cap.contains(common::log::Level::Error, "Drop object"));
    for (const auto& r : cap.records()) EXPECT_LT(r.level, common::log::Level::Warn) << r.message;
    // The next pass receives the objects afresh.
    auto rec = std::make_shared<RecordingListener>();
    actor.handle_message(fluteactor::AddListener{rec, 1});
    // As the receive thread sends them: numbered, and parsed from bytes gone by the time they
    // are handled.
    for (auto& p : packets) {
        fluteactor::MessagePacket m{kEp, p.payload, p.time + 10s, 7};
        {
            const std::vector<std::uint8_t> elsewhere = p.payload;
            m.parsed = *::flute::parse_alc_pkt(elsewhere);
        }
        actor.handle_message(std::move(m));
    }
    bool big = false;
    for (const auto& f : rec->finals()) {
        if (f.metadata.content_location == "file:///big.bin") big = f.status == FileStatus::TransferSuccess;
    }
    EXPECT_TRUE(big);
}

// A lossy pass cut by the input reads the same whether the input ends (played once) or starts
// over (looped): "TransferInterrupted", in every loop. Each loop sends the files twice, 1 s apart,
// the big file's second pass losing its third packet, or its third packet and all after it, so
// that it never completes; a loop's packets come 0.1 ms after the loop before, as a looped replay
// re-bases them, the same datagrams (identifications included, where they have some).
TEST(FluteActor, ALossyPassCutByTheInputReadsInterruptedLoopedOrPlayedOnce) {
    const auto once = testing::session_packets(kFiles, 4, kT0, false);
    for (const bool cut : {false, true}) {
        std::vector<testing::SentPacket> loop_packets = once;
        int big = 0;
        for (auto p : once) {
            auto pkt = ::flute::parse_alc_pkt(p.payload);
            if (pkt.ok() && pkt->lct.toi == 1 && (cut ? ++big >= 3 : ++big == 3)) continue;
            p.time += 1s;
            loop_packets.push_back(std::move(p));
        }
        const auto loop_length = loop_packets.back().time - loop_packets.front().time + 100us;
        for (const auto& [loops, ids] : {std::pair{1, false}, std::pair{3, false}, std::pair{1, true}, std::pair{3, true}}) {
            SCOPED_TRACE(std::string(cut ? "the pass's end lost" : "a packet in the pass lost") +
                         (loops == 1 ? ", played once" : ", looped, three loops") + (ids ? ", identifications counting up" : ""));
            FluteActor actor;
            auto rec = std::make_shared<RecordingListener>();
            actor.handle_message(fluteactor::AddListener{rec, 1});
            for (int loop = 0; loop < loops; ++loop) {
                if (loop > 0) actor.handle_message(fluteactor::InputRestarted{});
                std::uint16_t id = 1;
                for (const auto& p : loop_packets) {
                    fluteactor::MessagePacket m{kEp, p.payload, p.time + loop * loop_length};
                    m.ip_id = ids ? id++ : 0;
                    actor.handle_message(std::move(m));
                }
            }
            actor.handle_message(fluteactor::InputEnded{});
            std::string got, want;
            for (const auto& f : rec->finals()) {
                if (f.metadata.content_location == "file:///big.bin") got += std::string(file_status_name(f.status)) + " ";
            }
            for (int loop = 0; loop < loops; ++loop) want += "TransferSuccess TransferInterrupted ";
            EXPECT_EQ(got, want);
        }
    }
}

// The input's restart and end reach every listener, after the packets before them.
TEST(FluteActor, ListenersHearTheInputRestartAndEnd) {
    struct Notices final : FLUTEListener {
        std::vector<std::string> seen;
        void on_file_event(const FileEvent& e) override {
            if (e.is_final()) seen.push_back(e.metadata.content_location);
        }
        void on_cache_control_changed(const CacheControlEvent&) override {}
        void on_fdt_event(const FileEvent&) override {}
        void on_endpoint_removed(const EndpointAddress&) override {}
        void on_endpoint_created(const EndpointAddress&) override {}
        void on_input_restarted() override { seen.push_back("restarted"); }
        void on_input_ended() override { seen.push_back("ended"); }
    };
    FluteActor actor;
    auto notices = std::make_shared<Notices>();
    actor.handle_message(fluteactor::AddListener{notices, 1});
    actor.handle_message(fluteactor::InputRestarted{});
    for (auto& p : testing::session_packets(kFiles, 4, kT0, false)) actor.handle_message(fluteactor::MessagePacket{kEp, p.payload, p.time});
    EXPECT_FALSE(actor.handle_message(fluteactor::InputEnded{}));
    ASSERT_GE(notices->seen.size(), 3u);
    EXPECT_EQ(notices->seen.front(), "restarted");
    EXPECT_EQ(notices->seen.back(), "ended");
    EXPECT_EQ(std::count(notices->seen.begin(), notices->seen.end(), "ended"), 1);
}

TEST(FluteActor, ObjectsOpenWhenTheActorStopsAreDroppedQuietly) {
    // A context's removal stops its actor in the middle of a transfer: no problem to report.
    auto handle = FluteActorHandle::create();
    for (auto& p : cut_transfer(testing::session_packets(kFiles, 4, kT0, false))) {
        handle.push(kEp, std::move(p.payload), p.time);
    }
    common::log::Capture cap;
    handle.stop();
    ASSERT_TRUE(handle.wait_finished(10s));
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, "Drop object received with state Opened"));
    for (const auto& r : cap.records()) EXPECT_LT(r.level, common::log::Level::Warn) << r.message;
}

// The same for an FDT instance of several packets cut short: quiet when the actor stops; kept
// when the input starts over, as the next pass sends it again.
TEST(FluteActor, FdtInstanceOpenWhenTheInputEndsIsDroppedQuietly) {
    const auto packets = testing::session_packets(kFiles, 4, kT0, false, 100);
    const auto first_fdt = std::find_if(packets.begin(), packets.end(), [](const testing::SentPacket& p) {
        auto pkt = ::flute::parse_alc_pkt(p.payload);
        return pkt.ok() && pkt->lct.toi == 0;
    });
    ASSERT_NE(first_fdt, packets.end());
    {
        FluteActor actor;
        actor.handle_message(fluteactor::MessagePacket{kEp, first_fdt->payload, first_fdt->time});
        common::log::Capture cap;
        actor.handle_message(fluteactor::InputRestarted{});
        EXPECT_FALSE(cap.contains(common::log::Level::Debug, "Drop object"));
        // The next pass's instance is received whole.
        auto rec = std::make_shared<RecordingListener>();
        actor.handle_message(fluteactor::AddListener{rec, 1});
        for (const auto& p : packets) actor.handle_message(fluteactor::MessagePacket{kEp, p.payload, p.time + 10s});
        EXPECT_EQ(rec->finals().size(), kFiles.size());
    }
    auto handle = FluteActorHandle::create();
    handle.push(kEp, std::vector<std::uint8_t>(first_fdt->payload), first_fdt->time);
    common::log::Capture cap;
    handle.stop();
    ASSERT_TRUE(handle.wait_finished(10s));
    for (const auto& r : cap.records()) EXPECT_LT(r.level, common::log::Level::Warn) << r.message;
}

TEST(FluteActor, FdtNumberingStartingOverWithTheInputIsNoGap) {
    // A pass cut in the middle with FDT instance 5, then the capture again from instance 1: a gap
    // worth a warning on a live input, the replay's own doing after the input started over.
    const auto first_pass = cut_transfer(testing::session_packets(kFiles, 4, kT0, false, 500, std::nullopt, 5));
    const auto next_pass = testing::session_packets(kFiles, 4, kT0 + 10s, false);
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted);
        FluteActor actor;
        for (const auto& p : first_pass) actor.handle_message(fluteactor::MessagePacket{kEp, p.payload, p.time});
        if (restarted) actor.handle_message(fluteactor::InputRestarted{});
        common::log::Capture cap;
        for (const auto& p : next_pass) actor.handle_message(fluteactor::MessagePacket{kEp, p.payload, p.time});
        EXPECT_EQ(cap.contains(common::log::Level::Warn, "is there an FDT missing"), !restarted);
        EXPECT_EQ(cap.contains(common::log::Level::Debug, "Previous FDT ID 5 was current is 1"), restarted);
    }
}

TEST(FluteActor, RegistrationsAndStopGoInAtOnceWhilePacketsAreDropped) {
    FluteActorConfig cfg;
    cfg.queue_size = 50;
    auto handle = FluteActorHandle::create(cfg);
    auto blocker = std::make_shared<testing::BlockingListener>();
    handle.add_listener(blocker);
    auto packets = testing::session_packets(kFiles, 4, kT0, false);
    ASSERT_GT(packets.size(), 2u);
    handle.push(kEp, packets[0].payload, packets[0].time);  // opens the session: the actor blocks
    blocker->entered.get_future().wait();
    for (int i = 0; i < 200; ++i) handle.push(kEp, packets[1].payload, packets[1].time);  // fills the queue

    auto late = std::make_shared<RecordingListener>();
    auto gone = std::make_shared<RecordingListener>();
    auto registered = std::async(std::launch::async, [&] {
        handle.remove_listener(handle.add_listener(gone));
        handle.add_listener(late);
        handle.stop();
    });
    // They return while the actor is still held: a wait for room would last until the release
    // (the bound only turns such a wait into a failure rather than a hang).
    const bool at_once = registered.wait_for(60s) == std::future_status::ready;
    blocker->release.set_value();
    registered.get();
    EXPECT_TRUE(at_once);
    ASSERT_TRUE(handle.wait_finished(10s));
    // Nothing was lost to the full queue: the late listener was registered before the stop and
    // heard the session close; the removed one heard nothing.
    std::scoped_lock lk(late->mu, gone->mu);
    EXPECT_EQ(late->removed.size(), 1u);
    EXPECT_TRUE(gone->removed.empty());
    EXPECT_TRUE(gone->created.empty());
}

TEST(FluteActor, BatchesAreCountedPacketByPacketAgainstTheQueue) {
    FluteActorConfig cfg;
    cfg.queue_size = 50;
    auto handle = FluteActorHandle::create(cfg);
    auto blocker = std::make_shared<testing::BlockingListener>();
    handle.add_listener(blocker);
    auto packets = testing::session_packets(kFiles, 4, kT0, false);
    ASSERT_GT(packets.size(), 2u);
    ASSERT_LT(packets.size(), 40u);
    FluteActorHandle::PacketBatch batch;
    batch.push_back({kEp, packets[0].payload, packets[0].time});
    handle.push_batch(batch);  // opens the session: the actor blocks
    EXPECT_TRUE(batch.empty());
    blocker->entered.get_future().wait();
    for (std::size_t i = 1; i < packets.size(); ++i) batch.push_back({kEp, packets[i].payload, packets[i].time});
    const std::size_t rest = batch.size();
    handle.push_batch(batch);
    EXPECT_EQ(handle.queued_packets(), rest);
    for (std::size_t i = 0; i < 50 - rest + 1; ++i) batch.push_back({kEp, packets[1].payload, packets[1].time});
    handle.push_batch(batch);  // one packet more than the room left: dropped whole
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(handle.queued_packets(), rest);

    blocker->release.set_value();
    // Every file of the session arrives through the batch, in order.
    ASSERT_TRUE(blocker->wait_for([&] {
        int n = 0;
        for (const auto& f : blocker->files) n += f.status == FileStatus::TransferSuccess ? 1 : 0;
        return n >= 2;
    }));
    EXPECT_EQ(handle.queued_packets(), 0u);
    handle.stop();
    ASSERT_TRUE(handle.wait_finished(10s));
}

TEST(EventMailbox, ProgressIsCoalescedAndFinalsHaveTheirOwnRoom) {
    EventMailbox box(3);
    FileEvent p;
    p.endpoint = EndpointAddress{std::nullopt, "239.0.0.1", 1, 1};
    p.toi = 1;
    p.metadata.content_location = "a";
    for (int i = 1; i <= 1000; ++i) {
        p.content_received = static_cast<std::uint64_t>(i);
        box.on_file_event(p);
    }
    FileEvent q = p;
    q.toi = 2;
    box.on_file_event(q);
    EXPECT_EQ(box.size(), 2u);  // one pending progress event per object
    FileEvent fin = p;
    fin.status = FileStatus::TransferSuccess;
    box.on_file_event(fin);  // supersedes object 1's progress
    box.on_fdt_event(fin);
    box.on_endpoint_created(p.endpoint);
    box.on_endpoint_removed(p.endpoint);  // no room left: dropped
    EXPECT_EQ(box.dropped(), 1u);

    ASSERT_TRUE(box.wakeups().try_recv());
    auto notices = box.take();
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(std::get<FileNotice>(notices[0]).event.toi, 2u);
    EXPECT_EQ(std::get<FileNotice>(notices[1]).event.status, FileStatus::TransferSuccess);
    EXPECT_TRUE(std::holds_alternative<FDTNotice>(notices[2]));
    EXPECT_TRUE(std::holds_alternative<EndpointCreatedNotice>(notices[3]));
    EXPECT_EQ(box.size(), 0u);
}

}  // namespace
}  // namespace skerrow::flute
