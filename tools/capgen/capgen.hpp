// Capture generator: FLUTE sessions sent by the library's sender, in virtual time, written as
// Ethernet/IPv4/UDP frames to a classic pcap or as IPv4 datagrams in MPE sections to an MPEG-TS
// file. Loss, reordering, copies and jitter are drawn from a seeded generator, so the same
// description gives the same bytes on every run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/cenc.hpp"
#include "flute/src/common/lct.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/tools/ntp.hpp"
#include "common/src/u128.hpp"

namespace skerrow::capgen {

using Duration = std::chrono::microseconds;
using ::flute::SystemTime;

inline constexpr std::string_view kAnnouncementGroup = "224.0.23.14";
inline constexpr std::uint16_t kAnnouncementPort = 3937;
inline constexpr std::string_view kMgcContentType = "application/xml+dvb-mabr-session-configuration";
inline constexpr std::string_view kBootstrapLocation =
    "urn:dvb:metadata:cs:NativeIPMulticastTransportObjectTypeCS:2023:bootstrap";

struct FecSpec {
    ::flute::FECEncodingID scheme = ::flute::FECEncodingID::NoCode;
    std::uint16_t symbol_length = 1400;
    std::uint32_t max_source_block_length = 64;
    std::uint32_t max_parity = 0;
    std::uint16_t sub_blocks = 1;  // Raptor / RaptorQ N
    std::uint8_t alignment = 4;    // Raptor / RaptorQ Al
    // The OTI of the scheme; errors of the OTI constructors (e.g. RS block over 255 symbols).
    common::Result<::flute::Oti> to_oti() const;
};

struct FileSpec {
    std::string location;
    std::string content_type;
    std::vector<std::uint8_t> content;
    bool gateway_configuration = false;  // content = the generated gateway configuration
    ::flute::Cenc cenc = ::flute::Cenc::Null;
    std::uint32_t transfers = 1;          // transfers in a row per cycle
    std::optional<Duration> repeat;       // pause after the end of a transfer; absent: sent once
    std::optional<FecSpec> fec;           // the file's own FEC; absent: the session's
    std::uint32_t priority = 0;
    bool repeat_from_start = false;       // `repeat` counts between the starts of transfers
    bool no_cache = false;                // Cache-Control no-cache in the FDT
    std::optional<Duration> start;        // first sent this long after the capture start
    std::optional<Duration> stop;         // withdrawn from the carousel this long after it
};

struct LossSpec {
    double rate = 0;                   // random drop probability
    std::uint32_t every = 0;           // drop packets every-1, 2*every-1, ... of the session
    std::vector<std::uint64_t> drop;   // packet numbers (0-based, per session) to drop
    // Bursts: [first packet number, length] of the session, each dropped whole.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bursts;
    bool fdt = true;                   // whether FDT packets may be lost
};

// Reordering stays within a pass: what is held back goes out before the next pass of its object
// (and before an object's last packet), and when the session has nothing to send.
struct ReorderSpec {
    double rate = 0;         // probability that a packet is held back
    std::uint32_t depth = 3; // by this many packets of the session
};

// Copies the network makes of a datagram: the same datagram (IPv4 identification included) again,
// after 0 to `after` further datagrams of its session, at the time of the one it follows, and
// `within` its original at the latest when given (a session that pauses does not hold it).
struct CopySpec {
    double rate = 0;
    std::uint32_t after = 3;
    std::optional<Duration> within;
};

// One fault placed at a pass of a file, so that what it does to that pass and to the passes after
// it can be told apart from the rest. `pass` is the sender's transfer of the file (from 0) at
// whose start the fault is; datagrams are counted among those received, in the sender's order.
struct PassFault {
    enum class Kind : std::uint8_t {
        Late,               // the `back`-th last datagram of pass `pass` - 1 comes after the first `depth` of `pass`
        Burst,              // the first `length` datagrams the sender gives in `pass` are lost
        CopyAfterBoundary,  // a copy of the `back`-th last datagram of `pass` - 1 after the first `depth` of `pass`
        CopyAfterPause,     // a copy of the `back`-th last datagram of `pass` after the session's next silence
    };
    Kind kind = Kind::Late;
    std::size_t file = 0;         // index in the session's files
    std::uint64_t pass = 1;
    std::uint32_t back = 1;       // 1: the pass's last datagram
    std::uint32_t depth = 1;      // Late, CopyAfterBoundary: 1-4; CopyAfterPause: datagrams after the silence first (0-4)
    std::uint64_t length = 1;     // Burst
    Duration silence = std::chrono::milliseconds(100);  // CopyAfterPause: the session silent at least this long
};
std::string_view pass_fault_name(PassFault::Kind k);
std::optional<PassFault::Kind> pass_fault_from_name(std::string_view name);

// The order in which a sender sends the packets of each transfer of an object (FDT instances keep
// the sender's own): the sender's (rising, block after block within a window of blocks, their
// symbols interleaved), the whole of it backwards, the last block first with each block rising,
// every block's symbols interleaved from the highest down, each block's repair symbols before its
// source symbols (blocks in turn), a new random order at every transfer, one random order kept
// for every transfer of the object, a stride through each block (its packets 0, s, 2s, ..., then
// 1, 1 + s, ..., blocks in turn, or through the whole object's packets, blocks interleaved; or
// begun at another round, r, r + s, ..., then r + 1, ..., round 0 after round s - 1), each
// block's repair symbols spread among its source symbols
// (one after every few, blocks in turn), another of those orders at every transfer, or the
// blocks in one shuffled order kept for every transfer of the object, each block rising.
enum class SendOrder : std::uint8_t {
    Rising,
    Falling,
    BlocksReversed,
    InterleavedFalling,
    RepairFirst,
    Random,
    RandomKept,
    Stride,
    InterleavedRepair,
    Changing,
    BlocksShuffled,
};
std::string_view send_order_name(SendOrder o);
std::optional<SendOrder> send_order_from_name(std::string_view name);

struct SessionSpec {
    std::string name;
    std::optional<std::string> source;  // capture-level source when absent
    std::string group;
    std::uint16_t port = 0;
    std::uint16_t source_port = 0;      // 0: 40000 + index
    std::uint64_t tsi = 1;
    // The announcement channel: its files go on this session (TSI 0 by default) and a NACI
    // session (TSI `naci_tsi`, same group and port) carries EXT_NACI in every packet.
    bool announcement = false;
    std::uint64_t naci_tsi = 1;
    bool naci = false;                  // this session's packets carry EXT_NACI
    std::uint64_t bitrate = 2'000'000;  // bit/s on the wire
    std::uint64_t announced_bitrate = 0;  // the generated configuration's BitRate (0: `bitrate`)
    FecSpec fec;
    Duration fdt_repeat = std::chrono::seconds(1);
    std::uint32_t parallel_files = 3;
    // Packets of one object the sender gives in a row before it turns to the next of its parallel
    // files (each pass's first `chunk`, then the next `chunk`, ...): 1 takes turns packet by packet.
    std::uint32_t chunk = 1;
    std::uint16_t symbols_per_packet = 1;  // consecutive symbols of a block in one packet
    std::uint8_t block_window = 4;         // blocks whose symbols the sender interleaves at a time
    SendOrder order = SendOrder::Rising;
    std::uint32_t stride = 3;              // the step of the `Stride` order (2 or more)
    bool stride_over_object = false;       // the stride goes through the whole object, not each block
    std::uint32_t stride_from = 0;         // the round the stride begins with: packets r, r + s, ... first
    std::vector<FileSpec> files;
    LossSpec loss;
    ReorderSpec reorder;
    CopySpec copies;
    std::vector<PassFault> pass_faults;  // placed after the other faults, one after another
    // Each gap between two packets of the session is scaled by 1 + a draw in [-jitter, jitter].
    double jitter = 0;
    // The session's FDT instances go out as bursts: all packets of a transfer at one moment.
    bool fdt_burst = false;
    // Datagrams carry IPv4 identifications (in the order they are sent); false: all 0.
    bool ip_identification = true;
    // With identifications: each drawn at random (a sender that does not count them up), not
    // counted up.
    bool random_ip_identification = false;
    // [from, to) after the capture start: the sender sends nothing (the session falls silent),
    // then goes on where it was. An announcement channel's NACI session pauses with it.
    std::vector<std::pair<Duration, Duration>> pauses;
    std::string service_class;          // written in the generated gateway configuration
};

struct NaciSpec {
    std::uint16_t network_id = 1;
    std::uint16_t carrier_id = 1;
    std::uint16_t link_id = 1;
    std::uint16_t service_id = 1;
    std::string provider = "Skerrow sample";
};

// A live DASH presentation (MPD on a number template, one adaptation set per representation,
// each media segment sent once when it becomes available) or an HLS one (master playlist, one
// media playlist per representation with an EXT-X-MAP, segments in the carousel), generated as
// files of the session it names and announced in a MulticastSession of the gateway
// configuration.
struct PresentationSpec {
    enum class Kind : std::uint8_t { Dash, Hls };
    struct Representation {
        std::string id;
        std::string content_type = "video/mp4";
        std::uint64_t bandwidth = 500'000;   // bit/s, as the manifest announces it
        std::uint64_t segment_size = 50'000;  // bytes of each media segment
        std::uint64_t init_size = 600;        // bytes of the initialisation segment
    };
    Kind kind = Kind::Dash;
    std::string session;             // name of the session that carries it
    std::string base;                // absolute URL its files live under, ending in "/"
    std::string manifest_id;
    std::string service_identifier = "tag:skerrow,2026:service";
    Duration segment = std::chrono::seconds(1);
    Duration timeshift = std::chrono::seconds(2);         // DASH @timeShiftBufferDepth
    Duration manifest_offset{};                           // first transfer of the manifest
    Duration manifest_repeat = std::chrono::seconds(1);   // between the starts of its transfers
    std::uint32_t segments = 3;                           // HLS: segments in each media playlist
    std::optional<std::string> availability_offset;      // @contentPlaybackAvailabilityOffset
    std::vector<Representation> representations;

    std::string manifest_location() const;
};

struct CaptureSpec {
    SystemTime start = SystemTime(std::chrono::seconds(1767225600));  // 2026-01-01T00:00:00Z
    Duration duration = std::chrono::seconds(5);
    std::uint64_t seed = 1;
    std::uint16_t first_ip_id = 0;  // the identification the capture's first datagram counts up from
    std::string source_address = "10.10.10.1";
    NaciSpec naci;
    bool close_sessions = true;  // a close-session packet ends every session
    std::vector<SessionSpec> sessions;
    std::vector<PresentationSpec> presentations;  // their files are in their sessions' `files`
};

// One UDP datagram of the capture and what the generator put in it.
struct Datagram {
    SystemTime time;
    std::size_t session = 0;
    std::string source;
    std::string group;
    std::uint16_t source_port = 0;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> payload;  // the ALC packet
    std::uint16_t ip_id = 0;            // IPv4 identification
    std::uint64_t number = 0;           // the packet's number in its session, in the sender's order
    // The sender's transfer of the packet's object (of its FDT instance for TOI 0) it belongs
    // to, from 0: the pass.
    std::uint64_t pass = 0;
    common::u128 toi = 0;
    bool copy = false;  // a copy the network made of an earlier datagram
    // The order its pass was sent in: its session's (for `Changing`, the one that pass took).
    SendOrder order = SendOrder::Rising;
    // The placed fault this datagram is: the late one, the copy, or the first received of a
    // pass whose start a burst took.
    std::optional<PassFault::Kind> fault;
};

struct SessionStats {
    std::uint64_t produced = 0;  // packets the sender gave
    std::uint64_t dropped = 0;
    std::uint64_t reordered = 0;
};

// An object the generator put in a session, under the TOI the sender gave it.
struct SentObject {
    std::size_t session = 0;
    std::string location;
    common::u128 toi = 0;
};

// Where a `PassFault` was placed: its file's TOI, the pass at whose start it is, and the packet
// number (in the session) of the datagram it moved or copied, or of the first one it lost.
struct PlacedFault {
    std::size_t session = 0;
    common::u128 toi = 0;
    std::uint64_t pass = 0;
    PassFault::Kind kind = PassFault::Kind::Late;
    std::uint64_t number = 0;
    std::uint64_t lost = 0;  // Burst: datagrams lost
};

struct Capture {
    SystemTime start{};               // the capture's first moment and how long it runs
    Duration duration{};
    std::vector<Datagram> datagrams;  // in capture order
    std::vector<SentObject> objects;  // in the order they were added
    // Per session: those of the description, then the NACI sessions of announcement channels.
    std::vector<SessionStats> stats;
    std::vector<SessionSpec> sessions;  // every session sent, in that order
    std::vector<PlacedFault> faults;    // the pass faults placed, in the order of the description
};

// The files of a presentation (manifests, initialisation and media segments), timed from the
// capture start; errors when it names no representation or no known session.
common::Result<std::vector<FileSpec>> presentation_files(const PresentationSpec& p, const CaptureSpec& spec);
// The MulticastSession elements that announce the presentations (one per carrying session).
std::string multicast_sessions_xml(const CaptureSpec& spec);

// The generator's own account of one transfer of an object: its first and last datagram.
struct Transfer {
    SystemTime first{};
    SystemTime last{};
};
struct ObjectTransfers {
    std::size_t session = 0;
    std::string location;
    std::vector<Transfer> transfers;  // each pass of the object that has a datagram in the capture
};
std::vector<ObjectTransfers> object_transfers(const Capture& capture);

// The announcement channel (224.0.23.14:3937, TSI 0), with no file yet.
SessionSpec announcement_session();
// The generated gateway configuration as a file, at its bootstrap location.
FileSpec gateway_configuration_file(std::optional<Duration> repeat = std::nullopt);

// `&`, `<`, `>` and `"` escaped for XML text and attribute values.
std::string xml_escape(std::string_view s);

// `size` bytes that do not compress away, the same for the same name.
std::vector<std::uint8_t> filler(std::uint64_t size, std::string_view name);

// Reads a JSON description (format in tools/capgen/README.md). Relative file paths are taken
// from `data_dir`.
common::Result<CaptureSpec> read_description(std::string_view json, const std::filesystem::path& data_dir);

// Runs every session's sender in virtual time.
common::Result<Capture> generate(const CaptureSpec& spec);

// The generated gateway configuration: one transport session per session of the capture, with
// the object carousel of its files.
std::string gateway_configuration_xml(const CaptureSpec& spec);

// EXT_NACI (header extension 68) inserted at the end of the LCT header of an ALC packet.
std::vector<std::uint8_t> add_naci_extension(std::span<const std::uint8_t> alc, const NaciSpec& naci);

// IPv4 + UDP (checksums filled) around a datagram's payload.
std::vector<std::uint8_t> ipv4_udp(const Datagram& d, std::uint16_t ip_id);
// Classic pcap, microsecond timestamps, link type Ethernet.
std::vector<std::uint8_t> pcap_bytes(const Capture& capture);
// A transport stream runs at a constant rate: the lowest rate, in whole 100 kbit/s, at which no
// datagram leaves the stream more than `kTsMaxDelay` after its capture time (see `ts_bytes`).
// The delay is that of the datagram's own packets and of those of the same moment before it;
// it stays well inside the bitrate meter's steps (tens of milliseconds), where a rate that
// carries every coincident burst at once would make the file several times larger.
inline constexpr Duration kTsMaxDelay = std::chrono::milliseconds(10);
std::uint64_t ts_rate(const Capture& capture);
// 188-byte TS packets at `bps` bit/s from the capture's start: one MPE datagram section per IPv4
// datagram on `pid`, its first packet at the packet slot of its capture time (or the first free
// one after it), null packets (PID 0x1FFF) wherever nothing is due, and as many packets as the
// capture's duration holds at that rate, so that a replay at `bps` keeps the capture's timing.
std::vector<std::uint8_t> ts_bytes(const Capture& capture, std::uint64_t bps, std::uint16_t pid = 0x0100);
// One JSON object per line and datagram: frame, session, number, pass, ip_id, copy, its session's
// send order (with its stride, or the order its pass took), the placed fault it is, group, port, length, tsi, toi, cp, flags, sbn, esi, FDT instance id.
std::string manifest_jsonl(const Capture& capture);

common::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// MPEG-2 CRC_32 of a section.
std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> data);

}  // namespace skerrow::capgen
