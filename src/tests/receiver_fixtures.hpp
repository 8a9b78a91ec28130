// Small writers for the packet-input tests: pcap files, IPv4/UDP datagrams, ALC packets,
// MPE datagram sections and TS packets, and a virtual clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "flute/src/common/alc.hpp"
#include "flute/src/common/oti.hpp"
#include "src/receiver/clock.hpp"

namespace skerrow::receiver::testing {

using Bytes = std::vector<std::uint8_t>;

class FakeClock final : public Clock {
public:
    explicit FakeClock(SystemTime start = SystemTime(std::chrono::seconds(1'700'000'000))) : now_(start) {}
    SystemTime now() override { return now_; }
    void sleep_for(std::chrono::nanoseconds d) override {
        sleeps.push_back(d);
        if (d.count() > 0) now_ += std::chrono::duration_cast<SystemTime::duration>(d);
    }
    void advance(std::chrono::nanoseconds d) { now_ += std::chrono::duration_cast<SystemTime::duration>(d); }
    void set(SystemTime t) { now_ = t; }
    std::chrono::nanoseconds total_sleep() const {
        std::chrono::nanoseconds s{0};
        for (auto d : sleeps) s += d;
        return s;
    }
    std::vector<std::chrono::nanoseconds> sleeps;

private:
    SystemTime now_;
};

inline void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void put32le(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void put32be(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A minimal valid ALC packet (no-code FEC with in-band FTI).
inline Bytes alc_packet(std::uint64_t tsi, std::uint32_t toi = 1, std::size_t payload_len = 32) {
    ::flute::Pkt pkt;
    pkt.toi = toi;
    pkt.transfer_length = payload_len;
    pkt.payload.assign(payload_len, 0xab);
    pkt.fdt_id = toi == 0 ? std::optional<std::uint32_t>(1) : std::nullopt;
    return ::flute::new_alc_pkt(::flute::Oti::new_no_code(std::uint16_t(payload_len), 64), 0, tsi, pkt, 1,
                              SystemTime(std::chrono::seconds(1'700'000'000)));
}

// The ALC packet with an EXT_NACI header extension (type 68) in front of its other extensions.
inline Bytes with_naci(const Bytes& alc, std::uint16_t network, std::uint16_t carrier, std::uint16_t link,
                       std::uint16_t service, const std::string& provider) {
    auto lct = ::flute::parse_lct_header(alc);
    Bytes ext = {68, 0};
    put16(ext, network);
    put16(ext, carrier);
    put16(ext, link);
    put16(ext, service);
    ext.push_back(0);
    ext.push_back(std::uint8_t(provider.size()));
    ext.insert(ext.end(), provider.begin(), provider.end());
    while (ext.size() % 4) ext.push_back(0);
    ext[1] = std::uint8_t(ext.size() / 4);
    Bytes out(alc.begin(), alc.begin() + lct->header_ext_offset);
    out.insert(out.end(), ext.begin(), ext.end());
    out.insert(out.end(), alc.begin() + lct->header_ext_offset, alc.end());
    out[2] = std::uint8_t(out[2] + ext.size() / 4);
    return out;
}

inline std::uint16_t ip_checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) sum += std::uint32_t(p[i] << 8 | p[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return std::uint16_t(~sum);
}

// IPv4 header + UDP header + payload.
inline Bytes ipv4_udp(std::array<std::uint8_t, 4> src, std::array<std::uint8_t, 4> dst, std::uint16_t dport,
                      const Bytes& payload, std::uint8_t protocol = 17, std::uint16_t id = 0x1234) {
    Bytes b;
    const std::uint16_t total = std::uint16_t(20 + 8 + payload.size());
    b.push_back(0x45);
    b.push_back(0);
    put16(b, total);
    put16(b, id);
    put16(b, 0x4000);  // don't fragment
    b.push_back(64);
    b.push_back(protocol);
    put16(b, 0);
    b.insert(b.end(), src.begin(), src.end());
    b.insert(b.end(), dst.begin(), dst.end());
    const auto c = ip_checksum(b.data(), 20);
    b[10] = std::uint8_t(c >> 8);
    b[11] = std::uint8_t(c);
    put16(b, 40000);
    put16(b, dport);
    put16(b, std::uint16_t(8 + payload.size()));
    put16(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes ethernet(const Bytes& ip, std::uint16_t ethertype = 0x0800) {
    Bytes b = {0x01, 0x00, 0x5e, 0x00, 0x17, 0x0e, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    put16(b, ethertype);
    b.insert(b.end(), ip.begin(), ip.end());
    return b;
}

struct PcapRecord {
    PcapRecord(std::uint32_t s, std::uint32_t f, Bytes d, std::optional<std::uint32_t> cl = std::nullopt)
        : sec(s), frac(f), data(std::move(d)), caplen(cl) {}
    std::uint32_t sec = 0;
    std::uint32_t frac = 0;
    Bytes data;
    std::optional<std::uint32_t> caplen;  // written instead of data.size() when set
};

// A classic pcap file image (little-endian unless big_endian).
inline Bytes pcap_file(const std::vector<PcapRecord>& records, std::uint32_t linktype = 1, bool nano = false,
                       bool big_endian = false) {
    Bytes b;
    auto p32 = [&](std::uint32_t v) { big_endian ? put32be(b, v) : put32le(b, v); };
    auto p16 = [&](std::uint16_t v) {
        if (big_endian) {
            b.push_back(std::uint8_t(v >> 8));
            b.push_back(std::uint8_t(v));
        } else {
            b.push_back(std::uint8_t(v));
            b.push_back(std::uint8_t(v >> 8));
        }
    };
    p32(nano ? 0xa1b23c4d : 0xa1b2c3d4);
    p16(2);
    p16(4);
    p32(0);
    p32(0);
    p32(262144);
    p32(linktype);
    for (const auto& r : records) {
        p32(r.sec);
        p32(r.frac);
        p32(r.caplen.value_or(std::uint32_t(r.data.size())));
        p32(std::uint32_t(r.data.size()));
        b.insert(b.end(), r.data.begin(), r.data.end());
    }
    return b;
}

// A file under the test binary's folder, removed when the object goes.
class TempFile {
public:
    TempFile(const std::string& name, const Bytes& content)
        : path_(std::filesystem::temp_directory_path() /
                ("skerrow_rx_" + std::to_string(::getpid()) + "_" + name)) {
        std::ofstream f(path_, std::ios::binary);
        f.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::uint32_t mpeg_crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xffffffff;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint32_t(p[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04c11db7 : crc << 1;
    }
    return crc;
}

// An MPE datagram_section (EN 301 192) carrying `datagram` for `mac`.
inline Bytes mpe_section(const Bytes& datagram, std::array<std::uint8_t, 6> mac = {0x01, 0x00, 0x5e, 0x00, 0x17, 0x0e},
                         std::uint8_t section_number = 0, std::uint8_t last_section_number = 0, bool llc_snap = false) {
    Bytes s;
    const std::size_t section_length = 9 + 4 + datagram.size();  // header tail + MAC 1-4 + data + CRC
    s.push_back(0x3e);
    s.push_back(std::uint8_t(0xb0 | ((section_length >> 8) & 0x0f)));
    s.push_back(std::uint8_t(section_length));
    s.push_back(mac[5]);
    s.push_back(mac[4]);
    s.push_back(std::uint8_t(0xc1 | (llc_snap ? 0x02 : 0)));
    s.push_back(section_number);
    s.push_back(last_section_number);
    s.push_back(mac[3]);
    s.push_back(mac[2]);
    s.push_back(mac[1]);
    s.push_back(mac[0]);
    s.insert(s.end(), datagram.begin(), datagram.end());
    put32be(s, mpeg_crc32(s.data(), s.size()));
    return s;
}

// A datagram carried in datagram_sections of at most `max_section` bytes each (EN 301 192: a
// datagram may take sections 0 to last_section_number; every one has the whole 12-byte header,
// MAC_address_4..1 included, before its share of the datagram, and its own CRC_32).
inline std::vector<Bytes> mpe_sections(const Bytes& datagram, std::size_t max_section,
                                       std::array<std::uint8_t, 6> mac = {0x01, 0x00, 0x5e, 0x00, 0x17, 0x0e}) {
    const std::size_t share = max_section - 16;
    const std::size_t n = (datagram.size() + share - 1) / share;
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < n; ++i) {
        const auto from = datagram.begin() + std::ptrdiff_t(i * share);
        const auto to = datagram.begin() + std::ptrdiff_t(std::min(datagram.size(), (i + 1) * share));
        out.push_back(mpe_section(Bytes(from, to), mac, std::uint8_t(i), std::uint8_t(n - 1)));
    }
    return out;
}

// TS packets carrying the sections on `pid`. Packed: sections back to back, a packet that
// starts one says where with its pointer_field. Not packed: every section starts a packet and
// its last packet is filled with 0xFF.
class TsWriter {
public:
    explicit TsWriter(std::uint16_t pid, std::uint8_t first_cc = 0) : pid_(pid), cc_(first_cc) {}

    Bytes packets(const std::vector<Bytes>& sections, bool packed) {
        Bytes out;
        if (!packed) {
            for (const auto& s : sections) {
                auto p = packetize({s});
                out.insert(out.end(), p.begin(), p.end());
            }
            return out;
        }
        return packetize(sections);
    }
    std::uint8_t next_cc() const { return cc_; }
    // Per packet written, the section bytes it carries: [from, to) of all the sections written,
    // back to back in the order given.
    std::vector<std::pair<std::size_t, std::size_t>> carried;

    // One packet from raw fields, for the edge cases.
    static Bytes raw_packet(std::uint16_t pid, bool pusi, std::uint8_t cc, const Bytes& payload,
                            std::uint8_t afc = 1) {
        Bytes p = {0x47, std::uint8_t((pusi ? 0x40 : 0) | (pid >> 8 & 0x1f)), std::uint8_t(pid),
                   std::uint8_t(afc << 4 | (cc & 0x0f))};
        p.insert(p.end(), payload.begin(), payload.end());
        p.resize(188, 0xff);
        return p;
    }

private:
    Bytes packetize(const std::vector<Bytes>& sections) {
        Bytes stream;
        std::vector<std::size_t> starts;
        for (const auto& s : sections) {
            starts.push_back(stream.size());
            stream.insert(stream.end(), s.begin(), s.end());
        }
        Bytes out;
        std::size_t pos = 0;
        std::size_t next_start = 0;
        while (pos < stream.size()) {
            Bytes payload;
            bool pusi = false;
            if (next_start < starts.size() && starts[next_start] < pos + 183) {
                pusi = true;
                payload.push_back(std::uint8_t(starts[next_start] - pos));
                while (next_start < starts.size() && starts[next_start] < pos + 183) ++next_start;
            }
            std::size_t room = 184 - payload.size();
            // A section that would start in the last byte cannot be pointed at from here: end
            // this packet with stuffing and start it in the next one.
            if (!pusi && next_start < starts.size() && starts[next_start] < pos + room) room = starts[next_start] - pos;
            const std::size_t n = std::min(room, stream.size() - pos);
            payload.insert(payload.end(), stream.begin() + std::ptrdiff_t(pos), stream.begin() + std::ptrdiff_t(pos + n));
            carried.emplace_back(written_ + pos, written_ + pos + n);
            pos += n;
            auto p = raw_packet(pid_, pusi, cc_, payload);
            cc_ = std::uint8_t((cc_ + 1) & 0x0f);
            out.insert(out.end(), p.begin(), p.end());
        }
        written_ += stream.size();
        return out;
    }

    std::uint16_t pid_;
    std::uint8_t cc_;
    std::size_t written_ = 0;
};

// What a framer (TS or raw IPv4) made of a stream fed to it in random pieces of up to
// `max_piece` bytes, as a source queues what it reads, then read out as ended: each unit it
// handed out, in order, the bytes it skipped, and those left queued.
struct Framed {
    std::vector<Bytes> units;
    std::size_t skipped = 0;
    std::size_t left = 0;
    bool overran = false;  // a step beyond what was queued
};
template <class Framer, class Rng>
Framed frame_in_pieces(Framer& framer, const Bytes& stream, Rng& rng, std::size_t max_piece) {
    Framed out;
    Bytes q;
    const auto drain = [&](bool end) {
        for (;;) {
            const auto step = framer.next(q, end);
            if (step.skip == 0 && step.size == 0) return;
            if (step.skip + step.size > q.size()) {
                out.overran = true;
                return;
            }
            out.skipped += step.skip;
            if (step.size > 0) out.units.emplace_back(q.begin() + std::ptrdiff_t(step.skip), q.begin() + std::ptrdiff_t(step.skip + step.size));
            q.erase(q.begin(), q.begin() + std::ptrdiff_t(step.skip + step.size));
        }
    };
    for (std::size_t fed = 0; fed < stream.size() && !out.overran;) {
        const std::size_t piece = std::min<std::size_t>(1 + rng() % max_piece, stream.size() - fed);
        q.insert(q.end(), stream.begin() + std::ptrdiff_t(fed), stream.begin() + std::ptrdiff_t(fed + piece));
        fed += piece;
        drain(false);
    }
    if (!out.overran) drain(true);
    out.left = q.size();
    return out;
}

// Which of `originals` the units are, each found after the one before; none when a unit is
// none of them in that order.
inline std::optional<std::vector<std::size_t>> match_in_order(const std::vector<Bytes>& units,
                                                              const std::vector<Bytes>& originals) {
    std::vector<std::size_t> at;
    std::size_t j = 0;
    for (const auto& u : units) {
        while (j < originals.size() && originals[j] != u) ++j;
        if (j == originals.size()) return std::nullopt;
        at.push_back(j++);
    }
    return at;
}

}  // namespace skerrow::receiver::testing
