// Reassembly of PSI/private sections (ISO/IEC 13818-1 2.4.4) carried on one PID.
//
// TSSubSection collects one section: its 8-byte long-form header, the payload after it and its
// last 4 bytes, a CRC_32 or, with section_syntax_indicator 0, a checksum (EN 301 192 datagram
// sections allow either). TSSection gathers the sections of one table by section_number and
// concatenates their payloads once every section up to last_section_number is in; a table whose
// every section repeats some bytes of its header after the 8 (a datagram_section's MAC address)
// keeps them from its first section only. A section that fails its CRC_32, or is cut (by a
// continuity break, which the caller finds, or by the next section starting before it ends), is
// dropped with the table it belongs to, and counted: a byte that a slip or a broken packet
// changed never reaches a datagram. The checksum is not checked. Sections may be packed: a
// packet can end one section and start the next (pointer_field > 0), carry several small
// sections, or split a section header across two packets.
//
// Memory: a section is at most 4095 + 3 bytes (12-bit section_length) and a table has at most
// 256 sections, so nothing here grows with the input beyond that.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "common/src/loglimit.hpp"
#include "src/receiver/ts/tspkt.hpp"

namespace skerrow::receiver::ts {

// The CRC_32 of ISO/IEC 13818-1 Annex A (polynomial 0x04C11DB7, most significant bit first,
// register starting at all ones, no final inversion), continued from `crc`. Over a whole section,
// its own CRC_32 included, it is 0.
std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0xFFFFFFFF);

class TSSubSection {
public:
    static constexpr std::size_t kHeaderSize = 8;

    // Takes bytes of this section from `bytes` (header, then payload, then CRC) and returns how
    // many it took; stops once complete or invalid.
    std::size_t push(std::span<const std::uint8_t> bytes);

    bool complete() const { return complete_; }
    // section_length below 9: no room for the long header's tail and the CRC.
    bool invalid() const { return invalid_; }
    bool header_complete() const { return header_.size() == kHeaderSize; }
    const std::vector<std::uint8_t>& header() const { return header_; }
    const std::vector<std::uint8_t>& payload() const { return payload_; }
    std::vector<std::uint8_t>& payload() { return payload_; }
    const std::vector<std::uint8_t>& crc() const { return crc_; }
    std::uint64_t expected_payload_length() const { return expected_; }
    // The section's bytes collected: header, payload and the 4 bytes that end it.
    std::size_t size() const { return header_.size() + payload_.size() + crc_.size(); }
    // The whole section's, once its section_length is in.
    std::optional<std::size_t> total_size() const;
    // A complete section whose CRC_32 over the whole section checks out, or one without
    // section_syntax_indicator (its checksum is not checked).
    bool intact() const;

private:
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> payload_;
    std::vector<std::uint8_t> crc_;
    std::uint64_t expected_ = 0;
    bool complete_ = false;
    bool invalid_ = false;
};

// Where the sections of one input say what is wrong with its packets: a broken stream can fault
// every packet, so each kind of fault is said at most once a second, with the count of those not
// said. Owned by the decapsulator, which outlives its sections; it also counts what the sections
// dropped, for the reader's statistics.
struct SectionFaultLog {
    common::log::Limiter header_size, continuity, pointer, table_id, check;
    std::uint64_t bad_sections = 0;   // sections that failed their CRC_32 or were cut
    std::uint64_t dropped_bytes = 0;  // the bytes of every section dropped for it, with its table
};

class TSSection {
public:
    // A new, empty section for `table_id` if this packet starts one: payload unit start set,
    // pointer_field and the following bytes inside the packet, no PES start code, a PID that
    // is not one of the well-known non-MPE PIDs, and the table id at the pointer's target.
    // Faults go to `log` (none: each is logged). `repeated` bytes after the 8-byte header of
    // every section repeat the table's own (they are taken from section 0 only).
    static std::optional<TSSection> create(const TSPkt& pkt, std::uint8_t table_id, SectionFaultLog* log = nullptr,
                                           std::size_t repeated = 0);

    // Feeds one packet of this PID; the caller has checked its continuity. Returns the offset of
    // a section that begins in this packet after the table was assembled (the caller continues
    // there with a new section).
    std::optional<std::size_t> push_pkt(const TSPkt& pkt);
    // A section packed behind the previous table's last section in a packet already accepted:
    // starts at `pos`.
    static TSSection continue_at(const TSPkt& pkt, std::uint8_t table_id, SectionFaultLog* log = nullptr,
                                 std::size_t repeated = 0);
    std::optional<std::size_t> push_from(const TSPkt& pkt, std::size_t pos);

    // Packets were lost (a continuity break): the section in progress, if any, is broken and
    // dropped with the rest of its table, both counted. Says whether one was, and how many of
    // its bytes were still to come when its section_length was in.
    struct Cut {
        bool section = false;
        std::optional<std::size_t> remaining;
    };
    Cut cut();

    bool has_assembled() const { return assembled_.has_value(); }
    const std::optional<std::vector<std::uint8_t>>& assembled() const { return assembled_; }
    std::vector<std::uint8_t> take_assembled();
    const TSSubSection* part(std::uint8_t section_number) const;
    std::uint16_t pid() const { return pid_; }
    std::uint8_t table_id() const { return table_id_; }

private:
    TSSection(std::uint16_t pid, std::uint8_t table_id, SectionFaultLog* log, std::size_t repeated)
        : log_(log), pid_(pid), table_id_(table_id), repeated_(repeated) {}
    template <class... A>
    void fault(common::log::Limiter SectionFaultLog::*which, fmt::format_string<A...> f, A&&... a) const;
    // Collects section bytes from data[pos, end). At a section boundary it stops at stuffing
    // (0xFF), returns the offset when the table is already assembled, and otherwise requires
    // this table's id.
    std::optional<std::size_t> collect(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end);
    void finish_part();
    // Gives up the parts collected (their bytes counted as dropped) and every later section
    // until a table starts again at section_number 0: a table missing a section must not take
    // that section's number from the next table.
    void lose_table();

    SectionFaultLog* log_;
    std::optional<std::vector<std::uint8_t>> assembled_;
    std::map<std::uint8_t, TSSubSection> parts_;
    std::optional<TSSubSection> current_;  // the section being collected
    std::uint64_t completed_ = 0;
    std::uint16_t pid_ = 0;
    std::uint8_t table_id_ = 0;
    std::size_t repeated_ = 0;
    std::uint8_t last_section_number_ = 0;
    // Sections are taken from a table's section_number 0 on (a table is sent in order): not
    // while a stream is joined inside a table, nor after a section was lost.
    bool resync_ = true;
};

}  // namespace skerrow::receiver::ts
