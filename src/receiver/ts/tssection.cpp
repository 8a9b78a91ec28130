#include "src/receiver/ts/tssection.hpp"

#include <algorithm>
#include <array>

#include "common/src/log.hpp"
#include "common/src/loglimit.hpp"

namespace skerrow::receiver::ts {

namespace {
constexpr std::string_view kTarget = "skerrow::receiver::ts::tssection";

// Tables for sixteen bytes a step: kCrc[k][b] is the CRC of byte b followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[0][b] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (std::size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    }
    return t;
}
constexpr CrcTables kCrc = make_crc_tables();

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
}  // namespace

std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 16; p += 16, n -= 16) {
        const std::uint32_t hi = crc ^ be32(p);
        crc = kCrc[15][hi >> 24] ^ kCrc[14][(hi >> 16) & 0xff] ^ kCrc[13][(hi >> 8) & 0xff] ^ kCrc[12][hi & 0xff] ^
              kCrc[11][p[4]] ^ kCrc[10][p[5]] ^ kCrc[9][p[6]] ^ kCrc[8][p[7]] ^ kCrc[7][p[8]] ^ kCrc[6][p[9]] ^
              kCrc[5][p[10]] ^ kCrc[4][p[11]] ^ kCrc[3][p[12]] ^ kCrc[2][p[13]] ^ kCrc[1][p[14]] ^ kCrc[0][p[15]];
    }
    for (; n > 0; ++p, --n) crc = (crc << 8) ^ kCrc[0][(crc >> 24) ^ *p];
    return crc;
}

bool TSSubSection::intact() const {
    if (!complete_) return false;
    // Without section_syntax_indicator the last 4 bytes are a checksum whose rule is not checked
    // here: such sections go on as they come.
    if (!(header_[1] & 0x80)) return true;
    const std::uint32_t c = crc32_mpeg2(payload_, crc32_mpeg2(header_));
    return crc32_mpeg2(crc_, c) == 0;
}

std::optional<std::size_t> TSSubSection::total_size() const {
    if (header_.size() < 3) return std::nullopt;
    return 3 + (std::size_t(header_[1] & 0x0f) << 8 | header_[2]);
}

template <class... A>
void TSSection::fault(common::log::Limiter SectionFaultLog::*which, fmt::format_string<A...> f, A&&... a) const {
    if (log_) {
        (log_->*which).error(kTarget, f, std::forward<A>(a)...);
    } else {
        common::log::error(kTarget, f, std::forward<A>(a)...);
    }
}

std::size_t TSSubSection::push(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    auto take = [&](std::vector<std::uint8_t>& into, std::size_t want) {
        const std::size_t n = std::min(want, bytes.size() - taken);
        into.insert(into.end(), bytes.begin() + taken, bytes.begin() + taken + n);
        taken += n;
    };
    if (complete_ || invalid_) return 0;
    if (header_.size() < kHeaderSize) {
        take(header_, kHeaderSize - header_.size());
        if (header_.size() < 3) return taken;
        const std::size_t section_length = std::size_t(header_[1] & 0x0f) << 8 | header_[2];
        if (section_length < 9) {
            invalid_ = true;
            return taken;
        }
        expected_ = section_length - 9;
        if (header_.size() < kHeaderSize) return taken;
    }
    if (payload_.size() < expected_) take(payload_, expected_ - payload_.size());
    if (payload_.size() == expected_ && crc_.size() < 4) take(crc_, 4 - crc_.size());
    complete_ = crc_.size() == 4;
    return taken;
}

std::optional<TSSection> TSSection::create(const TSPkt& pkt, std::uint8_t table_id, SectionFaultLog* log,
                                           std::size_t repeated) {
    if (!pkt.payload_unit_start_indicator()) return std::nullopt;
    const auto d = pkt.data();
    const std::size_t h = pkt.header_size();
    if (h + 2 >= d.size()) return std::nullopt;
    if (d[h] == 0x00 && d[h + 1] == 0x00 && d[h + 2] == 0x01) return std::nullopt;  // PES start code
    // PIDs that carry other well-known streams on the broadcasts this tool meets.
    switch (pkt.pid()) {
        case 0x0034: case 0x0200: case 0x0203: case 0x0207: case 0x0208:
        case 0x0209: case 0x0280: case 0x0282: case 0x0284: case 0x0299:
            return std::nullopt;
        default: break;
    }
    const std::size_t tid_pos = h + 1 + d[h];
    if (tid_pos >= d.size() || d[tid_pos] != table_id) return std::nullopt;
    return TSSection(pkt.pid(), table_id, log, repeated);
}

TSSection TSSection::continue_at(const TSPkt& pkt, std::uint8_t table_id, SectionFaultLog* log,
                                 std::size_t repeated) {
    return TSSection(pkt.pid(), table_id, log, repeated);
}

std::optional<std::size_t> TSSection::push_from(const TSPkt& pkt, std::size_t pos) {
    return collect(pkt.data(), pos, pkt.data().size());
}

std::optional<std::size_t> TSSection::push_pkt(const TSPkt& pkt) {
    if (assembled_ || pkt.pid() != pid_) return std::nullopt;
    const auto d = pkt.data();
    const std::size_t h = pkt.header_size();
    if (h > d.size()) {
        fault(&SectionFaultLog::header_size, "Invalid header size {}", h);
        return std::nullopt;
    }
    if (!pkt.payload_unit_start_indicator()) {
        if (!current_) return std::nullopt;  // between sections: wait for the next start
        return collect(d, h, d.size());
    }
    if (h >= d.size()) {
        fault(&SectionFaultLog::pointer, "Invalid pointer field");
        return std::nullopt;
    }
    const std::size_t start = h + 1 + d[h];
    if (start >= d.size()) {
        fault(&SectionFaultLog::table_id, "Invalid section tid");
        return std::nullopt;
    }
    // The bytes before the pointer's target end the section in progress.
    if (current_) {
        (void)collect(d, h + 1, start);
        if (current_) {
            // The section did not end where the next one starts: bytes of it were lost.
            common::log::debug(kTarget, "Section on PID {} ended early, dropped", pid_);
            if (log_) {
                ++log_->bad_sections;
                log_->dropped_bytes += current_->size();
            }
            current_.reset();
            lose_table();
        }
    }
    if (assembled_) return start;
    if (d[start] != table_id_) {
        fault(&SectionFaultLog::table_id, "Invalid section tid {} != {}", table_id_, d[start]);
        return std::nullopt;
    }
    return collect(d, start, d.size());
}

std::optional<std::size_t> TSSection::collect(std::span<const std::uint8_t> d, std::size_t pos, std::size_t end) {
    while (pos < end) {
        if (!current_) {
            if (d[pos] == 0xff) return std::nullopt;  // stuffing up to the end of the packet
            if (assembled_) return pos;
            if (d[pos] != table_id_) {
                fault(&SectionFaultLog::table_id, "Invalid section tid {} != {}", table_id_, d[pos]);
                return std::nullopt;
            }
            current_.emplace();
        }
        const bool had_header = current_->header_complete();
        pos += current_->push(d.subspan(pos, end - pos));
        if (current_->invalid()) {
            current_.reset();
            return std::nullopt;  // no length to find the next section by; wait for a start
        }
        if (!had_header && current_->header_complete()) last_section_number_ = current_->header()[7];
        if (!current_->complete()) return std::nullopt;
        finish_part();
    }
    return std::nullopt;
}

void TSSection::finish_part() {
    TSSubSection part = std::move(*current_);
    current_.reset();
    if (!part.intact()) {
        if (log_) {
            ++log_->bad_sections;
            log_->dropped_bytes += part.size();
        }
        fault(&SectionFaultLog::check, "Section on PID {} fails its CRC_32, dropped", pid_);
        lose_table();
        return;
    }
    const std::uint8_t number = part.header()[6];
    if (resync_) {
        if (number != 0) {
            if (log_) log_->dropped_bytes += part.size();
            return;
        }
        resync_ = false;
    }
    if (parts_.count(number) != 0) {
        // A section number seen before starts the next table: the previous one lost a section
        // (or announced more than it sent) and will not complete.
        common::log::debug(kTarget, "Incomplete table on PID {} dropped", pid_);
        parts_.clear();
        completed_ = 0;
    }
    parts_.insert_or_assign(number, std::move(part));
    ++completed_;
    if (completed_ != std::uint64_t(last_section_number_) + 1) return;
    if (parts_.size() == 1) {
        assembled_ = std::move(parts_.begin()->second.payload());
        return;
    }
    // Every section after the first repeats the header's own bytes before its share.
    const auto share = [&](std::uint8_t n, const TSSubSection& p) {
        const auto& b = p.payload();
        return std::span<const std::uint8_t>(b).subspan(n == 0 ? 0 : std::min(repeated_, b.size()));
    };
    std::vector<std::uint8_t> all;
    std::size_t total = 0;
    for (const auto& [n, p] : parts_) total += share(n, p).size();
    all.reserve(total);
    for (const auto& [n, p] : parts_) {
        const auto b = share(n, p);
        all.insert(all.end(), b.begin(), b.end());
    }
    assembled_ = std::move(all);
}

TSSection::Cut TSSection::cut() {
    Cut c;
    if (assembled_) return c;  // handed on already: nothing of it was lost
    if (current_ && current_->size() > 0) {
        c.section = true;
        if (const auto total = current_->total_size()) c.remaining = *total - std::min(*total, current_->size());
        if (log_) {
            ++log_->bad_sections;
            log_->dropped_bytes += current_->size();
        }
    }
    current_.reset();
    lose_table();
    return c;
}

void TSSection::lose_table() {
    if (log_) {
        for (const auto& [n, p] : parts_) log_->dropped_bytes += p.size();
    }
    parts_.clear();
    completed_ = 0;
    resync_ = true;
}

std::vector<std::uint8_t> TSSection::take_assembled() {
    std::vector<std::uint8_t> v = assembled_ ? std::move(*assembled_) : std::vector<std::uint8_t>{};
    return v;
}

const TSSubSection* TSSection::part(std::uint8_t section_number) const {
    auto it = parts_.find(section_number);
    return it == parts_.end() ? nullptr : &it->second;
}

}  // namespace skerrow::receiver::ts
