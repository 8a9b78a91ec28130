// The writer contract's cache-control rule and the two library writer factories (memory, files).
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "common/src/log.hpp"
#include "flute/src/receiver/writer/objectwriterbuffer.hpp"
#include "flute/src/receiver/writer/objectwriterfs.hpp"
#include "flute/tests/receiver_testkit.hpp"

namespace {

using namespace flute;
using namespace rxtest;
namespace fs = std::filesystem;
using CC = ObjectCacheControl;

// A stored expiry is replaced only when it moves by more than one second in either direction: a
// shift of exactly 1 s is ignored, while 1 s plus 1 ns counts. A change of kind counts even when
// the time is equal, as with expires_at(t) followed by expires_at_hint(t).
TEST(ReceiverWriterContract, ShouldUpdate) {
    const SystemTime t = t0();
    const auto s1 = std::chrono::seconds(1);
    struct Case {
        CC stored, next;
        bool expect;
    };
    const Case cases[] = {
        {CC::expires_at(t), CC::expires_at(t + s1), false},
        {CC::expires_at(t), CC::expires_at(t + s1 + std::chrono::nanoseconds(1)), true},
        {CC::expires_at(t + s1 + std::chrono::nanoseconds(1)), CC::expires_at(t), true},
        {CC::expires_at(t), CC::expires_at_hint(t), true},
        {CC::expires_at_hint(t), CC::expires_at_hint(t - s1), false},
        {CC::max_stale(), CC::max_stale(), false},
        {CC::no_cache(), CC::no_cache(), false},
        {CC::no_cache(), CC::max_stale(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(should_update(c.stored, c.next), c.expect)
            << cache_control_debug(c.stored) << " -> " << cache_control_debug(c.next);
    }
}

// Gives each test its own empty directory and removes it on scope exit. The process id separates
// parallel runs, and the counter separates instances within one process.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("rxf-writers-" + std::to_string(::getpid()) + "-" + std::to_string(n_++));
        // Process ids get reused, so a directory left behind by a run that died early is cleared
        // first.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor,
        // which would end the whole test program.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    static inline int n_ = 0;
};

// A file that cannot be opened reads as an empty string, so comparing with a non-empty payload
// also catches a missing file.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReceiverWriterFS, StoresUnderTheDestination) {
    TempDir dir;
    auto builder = ObjectWriterFSBuilder::make(dir.path(), true);
    ASSERT_TRUE(builder.ok());
    const std::string payload = "hello";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    struct Case {
        const char* location;
        const char* stored;  // relative to dest; nullptr: open fails
    };
    // Only the path part of a location names the file: host, port, query and fragment are dropped,
    // a leading slash is stripped, and %20 stays as written instead of turning into a space.
    const Case cases[] = {
        {"dir/a.xml", "dir/a.xml"},
        {"http://host.example:8080/dir/b.xml?x=1#f", "dir/b.xml"},
        {"/abs/c.xml", "abs/c.xml"},
        {"http://host/with%20space.xml", "with%20space.xml"},
        {"file:///", nullptr},
        {"../escape.xml", nullptr},
        {"http://host/a/../../escape.xml", nullptr},
        {"//etc/passwd", nullptr},
        {"http://host:99999/x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        ObjectMetadata meta;
        meta.content_location = c.location;
        auto r = (*builder)->new_object_writer(UDPEndpoint(), 1, 1, meta, t0());
        // Refused locations get a writer too. The refusal shows up later, as an error from open().
        ASSERT_EQ(r.kind, ObjectWriterBuilderResult::Kind::StoreObject);
        auto& w = *r.writer;
        EXPECT_TRUE(w.enable_md5_check());
        const auto opened = w.open(t0());
        if (!c.stored) {
            EXPECT_FALSE(opened.ok());
            continue;
        }
        ASSERT_TRUE(opened.ok()) << opened.error().debug();
        ASSERT_TRUE(w.write(0, bytes, t0()).ok());
        w.complete(t0());
        EXPECT_EQ(read_file(dir.path() / c.stored), payload);
    }
    // Two of the refused cases climb one level above the destination, so this is where their file
    // would have landed.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.xml"));
}

// Both ways of ending an object early, error() and interrupted(), must remove the bytes already
// written. The second round opens the same location again after the first has failed.
TEST(ReceiverWriterFS, FailedObjectLeavesNoFile) {
    TempDir dir;
    auto builder = *ObjectWriterFSBuilder::make(dir.path(), false);
    for (const bool interrupted : {false, true}) {
        ObjectMetadata meta;
        meta.content_location = "x/failed.bin";
        auto r = builder->new_object_writer(UDPEndpoint(), 1, 1, meta, t0());
        ASSERT_TRUE(r.writer->open(t0()).ok());
        const std::uint8_t b[3] = {1, 2, 3};
        ASSERT_TRUE(r.writer->write(0, b, t0()).ok());
        if (interrupted) r.writer->interrupted(t0());
        else r.writer->error(t0());
        EXPECT_FALSE(fs::exists(dir.path() / "x/failed.bin"));
    }
}

TEST(ReceiverWriterFS, DestinationMustBeADirectory) {
    TempDir dir;
    const auto file = dir.path() / "plain";
    // The unnamed stream is destroyed at the end of this statement, so the file is closed and on
    // disk before the builder looks at it.
    std::ofstream(file) << "x";
    auto r = ObjectWriterFSBuilder::make(file, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, common::debug_quote(file.string()) + " is not a directory");
}

TEST(ReceiverWriterBuffer, RecordsEveryObjectThroughAWholeSession) {
    auto builder = std::make_shared<ObjectWriterBufferBuilder>(true);
    SessionBuilder sb(1, Oti::new_no_code(100, 8));
    ObjectSpec good;
    good.toi = 1;
    good.content_location = "good";
    good.content = random_bytes(900, 1);
    good.with_md5 = true;
    sb.add(good);
    // Same bytes as the good object, so the digest is the only reason for the second one to fail.
    ObjectSpec bad = good;
    bad.toi = 2;
    bad.content_location = "bad";
    bad.wrong_md5 = "AAAAAAAAAAAAAAAAAAAAAA==";
    sb.add(bad);
    {
        // The receiver lives in an inner scope and is gone before the checks. The records survive
        // because the test holds the builder too.
        MultiReceiver mr(builder, std::nullopt, false);
        const UDPEndpoint ep(std::nullopt, "239.0.0.1", 1);
        // The FDT goes in first, at t0, and the object packets one second later, which is why
        // end_time is expected at t0 plus 1 s.
        for (const auto& p : sb.fdt_packets(1, t0() + std::chrono::hours(1))) ASSERT_TRUE(mr.push(ep, p, t0()).ok());
        for (const auto& o : sb.objects) {
            for (const auto& p : o.packets) ASSERT_TRUE(mr.push(ep, p, t0() + std::chrono::seconds(1)).ok());
        }
    }
    // A failed object keeps its record, in the order in which the objects arrived.
    ASSERT_EQ(builder->objects().size(), 2u);
    const auto& a = *builder->objects()[0];
    EXPECT_TRUE(a.complete);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.data, good.content);
    EXPECT_EQ(a.meta.content_location, "good");
    EXPECT_EQ(a.meta.md5, md5_base64(good.content));
    EXPECT_EQ(a.end_time, t0() + std::chrono::seconds(1));
    const auto& b = *builder->objects()[1];
    EXPECT_FALSE(b.complete);
    EXPECT_TRUE(b.error);
}

TEST(ReceiverWriterBuffer, MissingContentLocationReadsFileRoot) {
    // An FDT entry without Content-Location never happens through the reader (it is required),
    // but metadata built before any FDT uses "file:///", which the file writer refuses.
    ObjectMetadata meta;
    EXPECT_EQ(meta.content_location, "file:///");
    TempDir dir;
    auto builder = *ObjectWriterFSBuilder::make(dir.path(), false);
    auto r = builder->new_object_writer(UDPEndpoint(), 1, 1, meta, t0());
    EXPECT_FALSE(r.writer->open(t0()).ok());
}

}  // namespace
