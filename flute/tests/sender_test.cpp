// FLUTE sender: TOI allocation, carousel timing, block encoding, the FDT and the sender's packet
// order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/sender/blockencoder.hpp"
#include "flute/src/sender/compress.hpp"
#include "flute/src/sender/sender.hpp"

namespace {

using namespace flute;
using namespace flute::sender;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Each test passes its time in explicitly, starting from this fixed whole second, so carousel and
// expiry results do not depend on the real clock.
const SystemTime kT0 = SystemTime(seconds(1767225600));

// Builds an in-memory object with predictable content. The bytes i * 7 repeat every 256 positions,
// which makes larger objects compressible. The location is derived from the size, so two objects
// of equal size share one.
std::unique_ptr<ObjectDesc> object(std::size_t size, std::optional<Oti> oti = std::nullopt, std::uint32_t transfers = 1,
                                   std::optional<CarouselRepeat> repeat = std::nullopt, Cenc cenc = Cenc::Null) {
    std::vector<std::uint8_t> content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    ObjectOptions o;
    o.content_type = "application/octet-stream";
    o.content_location = "http://x/" + std::to_string(size);
    o.max_transfer_count = transfers;
    o.repeat = repeat;
    o.oti = oti;
    o.cenc = cenc;
    auto r = ObjectDesc::create_with_content(std::move(content), std::move(o), nullptr);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
}

// Wraps an object as a file of priority 0. Each call uses its own allocator, so files made with
// the default all carry TOI 5. If the description is refused, the test is marked as failed and the
// result is null.
std::shared_ptr<FileDesc> file_of(std::unique_ptr<ObjectDesc> obj, const Oti& oti, u128 toi = 5) {
    auto alloc = ToiAllocator::make(ToiWidth::Widest, toi);
    obj->set_toi(alloc->allocate().value());
    auto f = FileDesc::make(0, std::move(obj), oti, std::nullopt, false);
    EXPECT_TRUE(f.ok());
    return f.ok() ? std::move(f).value() : nullptr;
}

// Reads until the encoder has nothing more to give. An encoder that failed stops in the same way,
// so a caller who needs to tell the two apart must also ask failed().
std::vector<Pkt> drain(BlockEncoder& e) {
    std::vector<Pkt> out;
    while (auto p = e.read(false)) out.push_back(std::move(*p));
    return out;
}

// --- TOI allocation ---

TEST(SenderToi, WrapsWithinWidthSkippingZeroAndHeld) {
    auto a = ToiAllocator::make(ToiWidth::Bits16, u128(65534));
    auto t1 = a->allocate().value();
    auto t2 = a->allocate().value();
    auto t3 = a->allocate().value();
    EXPECT_EQ(t1->get(), 65534u);
    EXPECT_EQ(t2->get(), 65535u);
    EXPECT_EQ(t3->get(), 1u);  // 0 is skipped

    // A start value is cut to the width before use: 65536 becomes 0 in 16 bits, and since 0 is not
    // handed out here, both starts give 1.
    EXPECT_EQ(ToiAllocator::make(ToiWidth::Bits16, u128(0))->allocate().value()->get(), 1u);
    EXPECT_EQ(ToiAllocator::make(ToiWidth::Bits16, u128(65536))->allocate().value()->get(), 1u);

    // A held TOI is skipped, with a warning; a released one can be handed out again.
    auto b = ToiAllocator::make(ToiWidth::Bits16, u128(1));
    auto h1 = b->allocate().value();
    auto h2 = b->allocate().value();
    // Destroying the handle is what returns its TOI, so only h2 still counts as reserved.
    h1.reset();
    EXPECT_EQ(b->nb_reserved(), 1u);
    auto fdt = b->allocate_toi_fdt();
    fdt.reset();  // dropping TOI 0 changes nothing
    EXPECT_EQ(b->nb_reserved(), 1u);
}

// With every value held, a search for the next free TOI would never end, so allocate() has to
// notice the full space and report it.
TEST(SenderToi, FullSpaceIsAnErrorNotALoop) {
    auto a = ToiAllocator::make(ToiWidth::Bits16, u128(1));
    std::vector<std::unique_ptr<Toi>> held;
    // 16 bits give 65536 values, less the skipped 0. Starting at 1, the handle at index i holds
    // TOI i + 1.
    for (int i = 0; i < 65535; ++i) held.push_back(a->allocate().value());
    auto r = a->allocate();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "TOI space is full");
    held.erase(held.begin() + 100);  // TOI 101 comes free
    // The search has to wrap past the top and step over the held TOIs 1 to 100 before it reaches
    // the single gap.
    auto again = a->allocate();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->get(), 101u);
}

TEST(SenderToi, WidestStaysWithinTheLctField) {
    // All 128 bits are set, so the result shows the cut to 112 bits: 2^112 - 1.
    const u128 wide = ~u128(0);
    EXPECT_EQ(ToiAllocator::make(ToiWidth::Widest, wide)->allocate().value()->get(), (u128(1) << 112) - 1);
    // Without a start value no exact TOI can be expected, so twenty fresh allocators are checked
    // against the bound only.
    for (int i = 0; i < 20; ++i) EXPECT_LT(ToiAllocator::make(ToiWidth::Widest, std::nullopt)->allocate().value()->get(), u128(1) << 112);
}

// --- file descriptions and carousel timing ---

TEST(SenderFileDesc, TransferCountRepeatAndExpiry) {
    const Oti oti = Oti::new_no_code(1000, 10);
    auto twice = file_of(object(10, std::nullopt, 2), oti);
    // Without this call should_transfer_now() refuses the file unless its second argument is true,
    // as the unpublished file below shows.
    twice->set_published();
    // A count of two with no repeat rule allows both transfers at the same instant. Each must be
    // closed with transfer_done() before the next can start.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(twice->should_transfer_now(0, false, kT0));
        twice->transfer_started(kT0);
        EXPECT_FALSE(twice->should_transfer_now(0, false, kT0));  // in transfer
        twice->transfer_done(kT0);
    }
    EXPECT_TRUE(twice->is_expired());

    // The interval runs from start to start. The transfer ends at 1 s, yet the next is due just
    // after 10 s, not 11 s, and at exactly 10 s it is still too early.
    auto every10 = file_of(object(10, std::nullopt, 1, CarouselRepeat::interval_between_starts(seconds(10))), oti);
    every10->set_published();
    every10->transfer_started(kT0);
    every10->transfer_done(kT0 + seconds(1));
    EXPECT_FALSE(every10->should_transfer_now(0, false, kT0 + seconds(10)));
    EXPECT_TRUE(every10->should_transfer_now(0, false, kT0 + seconds(10) + milliseconds(1)));
    // The single allowed transfer is used up, but a file with a repeat rule does not expire.
    EXPECT_FALSE(every10->is_expired());

    auto unpublished = file_of(object(10), oti);
    common::log::Capture logs;
    EXPECT_FALSE(unpublished->should_transfer_now(0, false, kT0));
    // A true second argument lifts the need for publication. The priority must still match the 0
    // that file_of() assigns.
    EXPECT_TRUE(unpublished->should_transfer_now(0, true, kT0));
    EXPECT_FALSE(unpublished->should_transfer_now(1, true, kT0));  // another priority
}

// One million bytes in 1000-byte symbols make 1000 packets. Spread over 10 s, that leaves 10 ms
// between packets. The first is due at the start itself, and each increment moves the time on by
// one step.
TEST(SenderFileDesc, PacingWithin) {
    ObjectOptions o;
    o.content_type = "x";
    o.content_location = "http://x/big";
    o.target_acquisition = TargetAcquisition{TargetAcquisition::Kind::Within, seconds(10), {}};
    auto obj = ObjectDesc::create_with_content(std::vector<std::uint8_t>(1'000'000), std::move(o), nullptr).value();
    auto f = file_of(std::move(obj), Oti::new_no_code(1000, 100));
    f->transfer_started(kT0);
    EXPECT_EQ(f->get_next_transfer_timestamp(), kT0);
    f->inc_next_transfer_timestamp();
    EXPECT_EQ(f->get_next_transfer_timestamp(), kT0 + milliseconds(10));
}

TEST(SenderFileDesc, SchemeLimitsCheckedBeforeEncoding) {
    // RaptorQ addresses 255 blocks; Raptor 65535.
    auto rq = Oti::new_raptorq(100, 10, 2, 1, 4).value();
    // 300 * 10 * 100 bytes fill 300 blocks of ten 100-byte symbols: too many for RaptorQ, well
    // within Raptor's range.
    auto obj = object(300 * 10 * 100);
    // The steps of file_of() are written out here because that helper marks the test as failed
    // when the description is refused, which is the wanted result.
    obj->set_toi(ToiAllocator::make(ToiWidth::Widest, 1)->allocate().value());
    EXPECT_FALSE(FileDesc::make(0, std::move(obj), rq, std::nullopt, false).ok());
    EXPECT_NE(file_of(object(300 * 10 * 100), Oti::new_raptor(100, 10, 2, 1, 4).value()), nullptr);

    // Hand-made OTIs that the codecs cannot encode are refused up front.
    Oti rs = Oti::new_reed_solomon_rs28(100, 200, 50).value_or(Oti{});
    rs.fec_encoding_id = FECEncodingID::ReedSolomonGF28;
    rs.maximum_source_block_length = 200;
    rs.max_number_of_parity_symbols = 100;
    rs.encoding_symbol_length = 100;
    // With symbols of zero length, no number of symbols per object can be worked out.
    Oti zero = Oti::new_no_code(0, 10);
    Oti rq_bad_al = rq;
    // RaptorQ needs a symbol size that is a multiple of the alignment, and 100 is not divisible by
    // 3.
    std::get<RaptorQSchemeSpecific>(*rq_bad_al.scheme_specific).symbol_alignment = 3;
    for (const Oti& bad : {rs, zero, rq_bad_al}) {
        auto o = object(50'000);
        o->set_toi(ToiAllocator::make(ToiWidth::Widest, 1)->allocate().value());
        EXPECT_FALSE(FileDesc::make(0, std::move(o), bad, std::nullopt, false).ok()) << oti_debug(bad);
    }
}

// The block count depends on the object's size, so it cannot be shared by all files. Here 25,000
// bytes give 25 symbols, and at most 10 per block makes 3 blocks.
TEST(SenderFileDesc, RaptorFamiliesCarryTheirBlockCountPerFile) {
    auto rq = file_of(object(25'000), Oti::new_raptorq(1000, 10, 2, 1, 4).value());
    const File x = rq->to_file_xml(kT0);
    ASSERT_TRUE(x.fec_oti_scheme_specific_info);
    EXPECT_EQ(RaptorQSchemeSpecific::decode(*x.fec_oti_scheme_specific_info).value().source_blocks_length, 3);
    auto r = file_of(object(25'000), Oti::new_raptor(1000, 10, 2, 1, 4).value());
    const File y = r->to_file_xml(kT0);
    ASSERT_TRUE(y.fec_oti_scheme_specific_info);
    EXPECT_EQ(RaptorSchemeSpecific::decode(*y.fec_oti_scheme_specific_info).value().source_blocks_length, 3);
    // A no-code file whose object has no OTI of its own leaves the FEC attributes out of its
    // entry.
    EXPECT_EQ(file_of(object(10), Oti::new_no_code(1000, 10))->to_file_xml(kT0).fec_oti_fec_encoding_id, std::nullopt);
}

// --- block encoding ---

TEST(SenderBlockEncoder, NoCodeSymbolsAndClose) {
    // 2500 bytes split into 1000, 1000 and 500. The last symbol goes out short, without padding,
    // and it alone carries the close flag.
    auto f = file_of(object(2500), Oti::new_no_code(1000, 10));
    auto e = BlockEncoder::make(f, 4, true).value();
    const auto pkts = drain(e);
    ASSERT_EQ(pkts.size(), 3u);
    EXPECT_EQ(pkts[0].payload.size(), 1000u);
    EXPECT_EQ(pkts[2].payload.size(), 500u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pkts[i].esi, i);
        EXPECT_EQ(pkts[i].close_object, i == 2);
    }
}

TEST(SenderBlockEncoder, EmptyObjectGivesOneClosingPacket) {
    auto f = file_of(object(0), Oti::new_no_code(1000, 10));
    // The closing flag is expected even though the last argument is false here, since this one
    // packet is all the receiver will ever get for the object.
    auto e = BlockEncoder::make(f, 4, false).value();
    const auto pkts = drain(e);
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_TRUE(pkts[0].payload.empty());
    EXPECT_TRUE(pkts[0].close_object);
}

TEST(SenderBlockEncoder, WindowInterleavesBlocks) {
    auto f = file_of(object(6 * 3 * 100), Oti::new_no_code(100, 3));  // 6 blocks of 3 symbols
    // The window of 4 keeps four blocks open and takes one symbol from each in turn. Sending block
    // after block would begin with 0, 0, 0, 1 instead.
    auto e = BlockEncoder::make(f, 4, false).value();
    const auto pkts = drain(e);
    ASSERT_EQ(pkts.size(), 18u);
    std::vector<std::uint32_t> sbns;
    for (std::size_t i = 0; i < 8; ++i) sbns.push_back(pkts[i].sbn);
    EXPECT_THAT(sbns, ::testing::ElementsAre(0, 1, 2, 3, 0, 1, 2, 3));
}

TEST(SenderBlockEncoder, ForcedCloseGivesOneLastPacket) {
    auto f = file_of(object(5000), Oti::new_no_code(1000, 10));
    auto e = BlockEncoder::make(f, 4, false).value();
    ASSERT_TRUE(e.read(false));
    // Four of the five symbols are still unsent. Passing true gives one more packet with the close
    // flag and drops the rest, so the next read finds nothing.
    auto last = e.read(true);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->close_object);
    EXPECT_FALSE(e.read(false));
}

TEST(SenderBlockEncoder, CloseObjectOnlyOnTheLastPacketWithRepairSymbols) {
    // Interleaved blocks of unequal size with parity: the first block to run out of symbols is
    // not the object's last packet.
    for (const Oti& oti : {Oti::new_reed_solomon_rs28(100, 10, 4).value(), Oti::new_raptorq(100, 10, 4, 1, 4).value()}) {
        // 2150 bytes need 22 symbols. At most 10 per block gives 3 blocks, and 22 divides into 8,
        // 7 and 7, each followed by its parity. The window of 4 holds all three, so the shorter
        // blocks run dry while the longest still has packets to send.
        auto f = file_of(object(2 * 1000 + 150), oti);  // blocks of 8, 7, 7 symbols
        auto e = BlockEncoder::make(f, 4, true).value();
        const auto pkts = drain(e);
        // Guards the loop below, which would prove nothing with only a packet or two.
        ASSERT_GT(pkts.size(), 3u);
        for (std::size_t i = 0; i + 1 < pkts.size(); ++i) EXPECT_FALSE(pkts[i].close_object) << i;
        EXPECT_TRUE(pkts.back().close_object);
    }
}

// A stream whose announced length is a promise it does not keep: seek_end() reports the full size,
// but read() delivers either no bytes or an error. Both must count as a failed read.
class ShortStream final : public ObjectDataStream {
public:
    explicit ShortStream(std::uint64_t announced) : announced_(announced) {}
    common::Result<std::size_t> read(std::span<std::uint8_t>) override {
        if (fail_) return common::IoError::other("disk gone");
        return std::size_t(0);
    }
    common::Result<std::uint64_t> seek(std::uint64_t p) override { return p; }
    common::Result<std::uint64_t> seek_end() override { return announced_; }
    common::Result<std::uint64_t> position() override { return std::uint64_t(0); }
    // Public so that a test can switch the error on after the object has been created.
    bool fail_ = false;

private:
    std::uint64_t announced_;
};

TEST(SenderBlockEncoder, ReadFailureIsNeverSentAsAnEmptyObject) {
    for (bool fail : {false, true}) {
        auto s = std::make_shared<ShortStream>(5000);
        ObjectOptions o;
        o.content_type = "x";
        o.content_location = "http://x/stream";
        // Keeps a digest out of the test, as the stream has no content to compute one from.
        o.md5 = false;
        auto obj = ObjectDesc::create_from_stream(s, std::move(o)).value();
        EXPECT_EQ(obj->transfer_length, 5000u);
        // Set only now, so the failure strikes while encoding and not while the object is being
        // built.
        s->fail_ = fail;
        auto f = file_of(std::move(obj), Oti::new_no_code(1000, 10));
        auto e = BlockEncoder::make(f, 4, true).value();
        // An object that really is empty yields one closing packet. Sending the same here would
        // tell the receiver that a 5000-byte object had ended, so nothing may go out and failed()
        // has to report it.
        EXPECT_TRUE(drain(e).empty());
        EXPECT_TRUE(e.failed());
    }
}

// --- objects, compression ---

TEST(SenderObject, LocationMd5AndEncoding) {
    // Only the file name survives, not its directory, and the space is percent-encoded.
    EXPECT_EQ(file_content_location("/data/a b.txt"), "file:///a%20b.txt");
    auto plain = object(5000);
    auto zipped = object(5000, std::nullopt, 1, std::nullopt, Cenc::Gzip);
    ASSERT_TRUE(plain->md5 && zipped->md5);
    // A 16-byte MD5 digest is always 24 characters in base64, padding included.
    EXPECT_EQ(plain->md5->size(), 24u);
    EXPECT_EQ(*plain->md5, *zipped->md5);  // over the content before encoding
    EXPECT_LT(zipped->transfer_length, zipped->content_length);

    // Asking for compression without naming a method is an error, not a plain copy.
    auto null = compress_buffer(std::vector<std::uint8_t>{1, 2, 3}, Cenc::Null);
    ASSERT_FALSE(null.ok());
    EXPECT_EQ(null.error().message, "Null compression ?");

    const std::string text(20000, 'a');
    for (Cenc c : {Cenc::Zlib, Cenc::Deflate, Cenc::Gzip}) {
        auto z = compress_buffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), c).value();
        z_stream s{};
        // zlib selects the container by window bits: 15 expects a zlib header, a negative value
        // means raw deflate with no header, and 31 is 15 plus 16 for gzip. A mix-up between the
        // formats makes inflate fail.
        const int bits = c == Cenc::Zlib ? 15 : c == Cenc::Deflate ? -15 : 31;
        ASSERT_EQ(inflateInit2(&s, bits), Z_OK);
        // Ten spare bytes let output that is too long show up in the comparison instead of being
        // cut off at the expected size.
        std::string out(text.size() + 10, '\0');
        s.next_in = z.data();
        s.avail_in = static_cast<uInt>(z.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        // With Z_FINISH, Z_STREAM_END is returned only if the whole stream was decoded in this one
        // call, so a missing trailer would be caught too.
        EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
        out.resize(s.total_out);
        inflateEnd(&s);
        EXPECT_EQ(out, text);
    }
}

TEST(SenderObject, FilesAndStreams) {
    // The spaces in the name exercise the percent-encoding of the location, and the process id
    // keeps parallel runs apart.
    const auto path = std::filesystem::temp_directory_path() / ("sender test " + std::to_string(::getpid()) + ".txt");
    const std::string text(50000, 'z');
    std::ofstream(path, std::ios::binary) << text;
    ObjectOptions o;
    o.content_type = "text/plain";
    o.cenc = Cenc::Gzip;
    // The second argument decides whether the content is loaded into memory. With false it stays
    // in the file and is read as it is sent, which cannot be combined with compression; with true
    // the same options are accepted.
    auto refused = ObjectDesc::create_from_file(path, false, o);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Compressed object is not compatible with file path");
    auto kept = ObjectDesc::create_from_file(path, true, o).value();
    EXPECT_EQ(kept->content_location, file_content_location(path));
    EXPECT_EQ(kept->content_length, text.size());
    EXPECT_LT(kept->transfer_length, text.size());
    o.cenc = Cenc::Null;
    auto streamed = ObjectDesc::create_from_file(path, false, o).value();
    ASSERT_TRUE(streamed->source.stream());
    EXPECT_EQ(streamed->transfer_length, text.size());
    // One object is compressed in memory and the other is streamed plain, yet the digests agree
    // because both cover the original content.
    EXPECT_EQ(streamed->md5, kept->md5);
    // A streamed object goes out block by block, whole.
    auto f = file_of(std::move(streamed), Oti::new_no_code(1000, 8));
    // 50,000 bytes make 50 symbols. At most 8 per block means at least 7 blocks, more than the
    // window of 2, so further blocks must be read while earlier ones are being sent.
    auto e = BlockEncoder::make(f, 2, true).value();
    const auto pkts = drain(e);
    std::size_t bytes = 0;
    for (const auto& p : pkts) bytes += p.payload.size();
    EXPECT_EQ(bytes, text.size());
    EXPECT_TRUE(pkts.back().close_object);
    // The file may go only after the last packet has been read, since the object was streaming
    // from it.
    std::filesystem::remove(path);

    std::istringstream in(text);
    std::ostringstream out;
    ASSERT_TRUE(compress_stream(in, out, Cenc::Zlib).ok());
    const auto whole = compress_buffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), Cenc::Zlib).value();
    // Compressing through streams must give the same bytes as compressing the whole buffer at
    // once.
    EXPECT_EQ(out.str(), std::string(whole.begin(), whole.end()));
}

TEST(SenderObject, EncryptionNeedsAnOti) {
    const auto key = EncryptionKey::make(KeyId{}, Algorithm::AESGCM256);
    ObjectOptions o;
    o.content_type = "x";
    o.content_location = "http://x/e";
    // The options leave oti empty, and that alone causes the refusal. A sender's default OTI
    // cannot fill in, as no sender is involved yet.
    auto r = ObjectDesc::create_from_buffer_with_encryption(std::vector<std::uint8_t>(10), o, key);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "OTI is required for encryption");
}

TEST(SenderObject, CacheControlExpiresAfter) {
    const auto cc = create_fdt_cache_control(SendCacheControl{SendCacheControl::Kind::ExpiresAfter, seconds(60), {}}, kT0);
    // An NTP timestamp holds whole seconds in its upper 32 bits, so the shift leaves seconds to
    // which the 60 s lifetime is added.
    const auto s = static_cast<std::uint32_t>(system_time_to_ntp(kT0).value() >> 32);
    EXPECT_EQ(std::get<CacheExpires>(cc.value).value, s + 60);
}

// --- FDT and sender ---

std::unique_ptr<Sender> make_sender(Config cfg = {}, Oti oti = Oti::new_no_code(1000, 64), std::uint64_t tsi = 3) {
    auto s = Sender::make(UDPEndpoint(std::nullopt, "239.0.0.1", 3000), tsi, oti, std::move(cfg));
    EXPECT_TRUE(s.ok());
    return std::move(s).value();
}

// Collects all packets due at one instant. Time stands still here, so a repeating object is not
// sent again and the loop ends once nothing more is due; max bounds it in any case.
std::vector<AlcPktCache> read_all(Sender& s, SystemTime now, std::size_t max = 10000) {
    std::vector<AlcPktCache> out;
    while (out.size() < max) {
        auto p = s.read(now);
        if (!p) break;
        auto parsed = parse_alc_pkt(*p);
        EXPECT_TRUE(parsed.ok());
        AlcPktCache c = parsed->to_cache();
        // Stores the raw packet beside the parsed fields, because p is gone after this round.
        c.data = *p;
        out.push_back(std::move(c));
    }
    return out;
}

TEST(Sender, QueuesTsiAndFirstRead) {
    Config cfg;
    // Queue numbers need not start at 0 or be consecutive. With only queue 5 configured, adding to
    // 7 is refused.
    cfg.queues = {{5, PriorityQueue{0}}};
    auto s = make_sender(cfg);
    EXPECT_TRUE(s->add_object(5, object(10)).ok());
    auto missing = s->add_object(7, object(10));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "Priority queue 7 does not exist");
    // A TSI may use up to 48 bits, so 2^48 is the first value that does not fit.
    EXPECT_FALSE(Sender::make(UDPEndpoint(std::nullopt, "239.0.0.1", 1), 1ull << 48,
                              Oti::new_no_code(1000, 64), Config{}).ok());

    // No FDT published yet: the first read publishes one and gives an FDT packet with EXT_FDT
    // version 2, EXT_CENC 0, EXT_TIME and EXT_FTI.
    auto first = s->read(kT0);
    ASSERT_TRUE(first);
    auto p = parse_alc_pkt(*first).value();
    EXPECT_EQ(p.lct.toi, 0u);
    ASSERT_TRUE(p.fdt_info);
    EXPECT_EQ(p.fdt_info->version, 2u);
    EXPECT_EQ(p.fdt_info->fdt_instance_id, 1u);
    EXPECT_EQ(p.cenc, Cenc::Null);
    EXPECT_TRUE(p.transfer_length);
    EXPECT_TRUE(get_ext(*first, p.lct, kExtTime).value().has_value());
}

TEST(Sender, LowerQueueFirstAndRoundRobinInside) {
    Config cfg;
    // Queue 0 may interleave three files, queue 1 sends one at a time.
    cfg.queues = {{0, PriorityQueue{3}}, {1, PriorityQueue{1}}};
    auto s = make_sender(cfg);
    std::vector<u128> q0;
    for (int i = 0; i < 3; ++i) q0.push_back(s->add_object(0, object(5000)).value());
    const u128 q1 = s->add_object(1, object(5000)).value();
    ASSERT_TRUE(s->publish(kT0).ok());
    auto pkts = read_all(*s, kT0);
    std::vector<u128> order;
    for (const auto& p : pkts) {
        // TOI 0 carries the FDT, which is left out so that only object packets are counted.
        if (p.lct.toi != 0) order.push_back(p.lct.toi);
    }
    // Each object of 5000 bytes gives 5 packets: 15 from the three files of queue 0, then 5 from
    // queue 1.
    ASSERT_GE(order.size(), 20u);
    EXPECT_THAT(std::vector<u128>(order.begin(), order.begin() + 6), ::testing::ElementsAre(q0[0], q0[1], q0[2], q0[0], q0[1], q0[2]));
    EXPECT_EQ(std::count(order.begin(), order.begin() + 15, q1), 0);  // queue 0 first
    EXPECT_EQ(order.back(), q1);
    EXPECT_EQ(s->nb_transfers(q0[0]), std::nullopt);  // sent once, expired and unlisted
    EXPECT_EQ(s->nb_objects(), 0u);
}

// Keeps events in order of arrival so that a test can check both their number and their sequence.
struct Recorder final : Subscriber {
    std::vector<SenderEvent> events;
    void on_sender_event(const SenderEvent& e, SystemTime) override { events.push_back(e); }
};

TEST(Sender, ObserversCarouselAndRemoval) {
    auto s = make_sender();
    auto rec = std::make_shared<Recorder>();
    s->subscribe(rec);
    s->subscribe(rec);
    const u128 toi = s->add_object(0, object(3000, std::nullopt, 1, CarouselRepeat::delay_after_end(seconds(1)))).value();
    ASSERT_TRUE(s->publish(kT0).ok());
    read_all(*s, kT0);
    EXPECT_EQ(s->nb_transfers(toi), 1u);
    // One object transfer gives a start and an end, each delivered twice. The total of 4 also
    // shows that sending the FDT raises no events.
    ASSERT_EQ(rec->events.size(), 4u);  // subscribed twice: every event twice
    EXPECT_EQ(rec->events[0].kind, SenderEvent::Kind::TransferStarted);
    EXPECT_EQ(rec->events[3].kind, SenderEvent::Kind::TransferEnded);
    s->unsubscribe(rec);
    // An unknown TOI is reported by the return value and starts nothing.
    EXPECT_FALSE(s->trigger_transfer_at(999, std::nullopt));

    // Repeated after more than 1 s; then removed mid-transfer it stops with one closing packet.
    EXPECT_TRUE(read_all(*s, kT0 + milliseconds(500)).empty());
    std::optional<std::vector<std::uint8_t>> one;
    // The bound keeps the test from hanging if the object never comes up. An empty read ends the
    // loop as well, and the assertion below then fails.
    for (int i = 0; i < 20; ++i) {  // the FDT instance, repeated too, goes first
        one = s->read(kT0 + milliseconds(1500));
        if (!one || parse_alc_pkt(*one).value().lct.toi == toi) break;
    }
    ASSERT_TRUE(one);
    EXPECT_EQ(parse_alc_pkt(*one).value().lct.toi, toi);
    // The object has 3 packets and only one has been sent, so the removal falls in the middle of
    // the transfer. The next packet must carry the close flag.
    EXPECT_TRUE(s->remove_object(toi));
    auto last = s->read(kT0 + milliseconds(1500));
    ASSERT_TRUE(last);
    auto lp = parse_alc_pkt(*last).value();
    EXPECT_EQ(lp.lct.toi, toi);
    EXPECT_TRUE(lp.lct.close_object);
    EXPECT_EQ(s->nb_transfers(toi), std::nullopt);
}

// Hands out a key of the same kind on each request, which is enough to make the sender encrypt its
// FDT.
class FixedKey final : public FdtKeySource {
public:
    std::optional<EncryptionKey> get_key() override { return EncryptionKey::make(KeyId{}, Algorithm::AESGCM128); }
};

TEST(SenderFdt, InstanceIdsNamespacesAndOti) {
    Config cfg;
    // 1048575 is 2^20 - 1, the largest value of the 20-bit instance ID field, so the second
    // publication has to wrap to 0.
    cfg.first_fdt_instance_id = 1048575;
    auto s = make_sender(cfg);
    ASSERT_TRUE(s->publish(kT0).ok());
    ASSERT_TRUE(s->publish(kT0).ok());
    auto pkts = read_all(*s, kT0, 50);
    std::vector<std::uint32_t> ids;
    for (const auto& p : pkts) {
        // An instance may span several packets or be repeated, so an ID is recorded only when it
        // differs from the last one. Both IDs are expected, meaning the second publication does
        // not push out the first.
        if (p.fdt_info && (ids.empty() || ids.back() != p.fdt_info->fdt_instance_id)) ids.push_back(p.fdt_info->fdt_instance_id);
    }
    EXPECT_THAT(ids, ::testing::ElementsAre(1048575u, 0u));

    // Expires = publication NTP seconds + lifetime; the encryption prefix is declared where used.
    auto rq = make_sender(Config{}, Oti::new_raptorq(1000, 64, 4, 1, 4).value());
    ObjectOptions o;
    o.content_type = "x";
    o.content_location = "http://x/secret";
    // Encryption needs the OTI on the object itself. It matches the sender's own.
    o.oti = Oti::new_raptorq(1000, 64, 4, 1, 4).value();
    auto enc = ObjectDesc::create_from_buffer_with_encryption(std::vector<std::uint8_t>(3000, 1), o,
                                                              EncryptionKey::make(KeyId{}, Algorithm::AESGCM256));
    ASSERT_TRUE(enc.ok()) << enc.error().message;
    ASSERT_TRUE(rq->add_object(0, std::move(enc).value()).ok());
    auto xml = rq->fdt_xml_data(kT0).value();
    auto inst = FdtInstance::parse(std::span<const std::uint8_t>(xml)).value();
    const auto ntp_s = system_time_to_ntp(kT0).value() >> 32;
    // 3600 s is the lifetime that applies when the Config does not set one.
    EXPECT_EQ(inst.expires, std::to_string(ntp_s + 3600));
    EXPECT_FALSE(inst.fec_oti_fec_encoding_id);  // RaptorQ: per File
    ASSERT_EQ(inst.file.size(), 1u);
    // 6 is the FEC Encoding ID assigned to RaptorQ.
    EXPECT_EQ(inst.file[0].fec_oti_fec_encoding_id, 6);
    ASSERT_TRUE(inst.file[0].encryption);
    // The prefix is checked in the raw text, since parsed fields no longer show how the element
    // was written.
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(text.find("xmlns:tarvo2025="), std::string::npos);
    EXPECT_NE(text.find("<tarvo2025:Encryption"), std::string::npos);

    // An encrypted FDT instance carries the encryption extension.
    Config kc;
    kc.fdt_key_source = std::make_shared<FixedKey>();
    auto ks = make_sender(kc, Oti::new_no_code(1000, 64));
    // No publish() is needed, as the first read publishes an instance by itself.
    auto fp = ks->read(kT0);
    ASSERT_TRUE(fp);
    auto parsed = parse_alc_pkt(*fp).value();
    EXPECT_TRUE(parsed.encryption_params);
}

TEST(SenderFdt, ObjectsWaitForPublicationUnlessOnlyActive) {
    auto s = make_sender();
    ASSERT_TRUE(s->publish(kT0).ok());
    const u128 late = s->add_object(0, object(100)).value();
    // The object was added after publication, so the instance being sent does not list it and
    // receivers could not yet interpret its packets.
    for (const auto& p : read_all(*s, kT0)) EXPECT_NE(p.lct.toi, late);

    Config cfg;
    // In this mode the object goes out with no explicit publish() call, unlike in the default mode
    // above.
    cfg.fdt_lists_only_active_files = true;
    auto a = make_sender(cfg);
    const u128 toi = a->add_object(0, object(100)).value();
    bool seen = false;
    for (const auto& p : read_all(*a, kT0)) seen |= p.lct.toi == toi;
    EXPECT_TRUE(seen);
}

}  // namespace
