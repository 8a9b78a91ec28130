// Arbitrary packet sequences into the multi-session receiver. Each step either sends raw bytes
// as a datagram or picks a valid packet of a canned session (every FEC scheme, compressed and
// enciphered objects, FDT instances) and mutates a few bytes of it, so the fuzzer reaches the
// object, block and FDT states as well as the parser. Small budgets keep memory bounded; run
// with -malloc_limit_mb to catch any allocation sized by a packet field.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/receiver/multireceiver.hpp"
#include "flute/tests/receiver_testkit.hpp"

namespace {

using namespace flute;

struct Canned {
    std::vector<std::vector<std::uint8_t>> packets;
    std::map<KeyId, EncryptionKey> keys;
};

Canned make_canned() {
    Canned c;
    const FECEncodingID ids[] = {FECEncodingID::NoCode, FECEncodingID::Raptor, FECEncodingID::ReedSolomonGF28,
                                 FECEncodingID::ReedSolomonGF28UnderSpecified, FECEncodingID::RaptorQ};
    std::uint64_t tsi = 1;
    for (const auto id : ids) {
        rxtest::SessionBuilder sb(tsi++, rxtest::make_oti(id, 64, 8, id == FECEncodingID::NoCode ? 0 : 4));
        const Cenc cencs[] = {Cenc::Null, Cenc::Gzip, Cenc::Deflate, Cenc::Zlib};
        for (int i = 0; i < 4; ++i) {
            rxtest::ObjectSpec o;
            o.toi = u128(i + 1);
            o.content_location = "obj" + std::to_string(i);
            o.content = rxtest::random_bytes(300 + 200 * i, std::uint32_t(i));
            o.cenc = cencs[i];
            o.with_md5 = i % 2 == 0;
            if (i == 3) o.encryption = Algorithm::AESGCM128;
            o.inband_fti = i != 2;
            sb.add(o);
        }
        for (auto& p : sb.fdt_packets(1, rxtest::t0() + std::chrono::seconds(30), 64)) c.packets.push_back(p);
        for (auto& o : sb.objects) {
            for (auto& p : o.packets) c.packets.push_back(p);
        }
        for (auto& [k, v] : sb.keys) c.keys.emplace(k, v);
        c.packets.push_back(new_alc_pkt_close_session(0, tsi - 1));
    }
    return c;
}

const Canned& canned() {
    static const Canned c = make_canned();
    return c;
}

class DiscardWriter final : public ObjectWriter {
public:
    common::Result<void> open(SystemTime) override { return common::ok(); }
    common::Result<void> write(std::uint32_t, std::span<const std::uint8_t> d, SystemTime) override {
        bytes_ += d.size();
        return common::ok();
    }
    void complete(SystemTime) override {}
    void error(SystemTime) override {}
    void interrupted(SystemTime) override {}
    bool enable_md5_check() const override { return true; }

private:
    std::size_t bytes_ = 0;
};

class DiscardBuilder final : public ObjectWriterBuilder {
public:
    ObjectWriterBuilderResult new_object_writer(const UDPEndpoint&, std::uint64_t, u128 toi, const ObjectMetadata&,
                                                SystemTime) override {
        if (toi % 7 == 5) return ObjectWriterBuilderResult::ignore();
        return ObjectWriterBuilderResult::store(std::make_unique<DiscardWriter>());
    }
    void update_cache_control(const UDPEndpoint&, std::uint64_t, u128, const ObjectMetadata&, SystemTime) override {}
    void fdt_received(const UDPEndpoint&, std::uint64_t, std::string_view, SystemTime, const ObjectMetadata&,
                      std::chrono::nanoseconds, SystemTime, std::optional<SystemTime>) override {}
    std::optional<EncryptionKey> get_decryption_key(const UDPEndpoint&, std::uint64_t, u128, const EncryptionParams& p,
                                                    SystemTime) override {
        auto it = canned().keys.find(p.key_id);
        if (it == canned().keys.end()) return std::nullopt;
        return it->second;
    }
};

struct Listener final : MultiReceiverListener {
    void on_session_open(const ReceiverEndpoint&) override {}
    void on_session_closed(const ReceiverEndpoint&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    common::log::set_filter("off");
    (void)canned();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReceiverConfig cfg;
    cfg.max_object_cache_size = 64 * 1024;
    cfg.max_objects_error = 4;
    cfg.session_timeout = std::chrono::seconds(60);
    // Also as the program receives: every pass of an object followed as a reception of its own.
    cfg.object_receive_once = size % 4 < 2;
    MultiReceiver mr(std::make_shared<DiscardBuilder>(), cfg, size % 2 == 1);
    mr.add_listener(std::make_shared<Listener>());
    mr.add_listen_all_tsi(UDPEndpoint(std::nullopt, "239.0.0.1", 1));
    const UDPEndpoint eps[2] = {UDPEndpoint(std::nullopt, "239.0.0.1", 1), UDPEndpoint("10.0.0.1", "239.0.0.2", 2)};
    SystemTime now = rxtest::t0();
    const auto& pkts = canned().packets;
    std::size_t i = 0;
    std::vector<std::uint8_t> buf;
    std::uint16_t ip_id = 0;
    while (i + 3 <= size) {
        const std::uint8_t op = data[i];
        const std::size_t arg = std::size_t(data[i + 1]) << 8 | data[i + 2];
        i += 3;
        if (op & 0x40) {
            // A canned packet, then (arg low byte) mutations of (position, value) pairs.
            buf = pkts[arg % pkts.size()];
            std::size_t muts = (op & 0x07);
            while (muts-- > 0 && i + 2 <= size && !buf.empty()) {
                buf[data[i] % buf.size()] ^= data[i + 1];
                i += 2;
            }
        } else {
            const std::size_t len = std::min(arg & 0x7FF, size - i);
            buf.assign(data + i, data + i + len);
            i += len;
        }
        // Datagrams of rising identifications, the same one again now and then (a copy).
        if (!(op & 0x08)) ++ip_id;
        (void)mr.push(eps[(op >> 4) & 1], buf, now, nullptr, ip_id);
        now += std::chrono::milliseconds(op & 0x20 ? 3000 : 1);
        if (op & 0x80) mr.cleanup(now);
    }
    return 0;
}
