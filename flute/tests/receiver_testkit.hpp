// Sending side for the reception tests, built from the library's own pieces: content encoding
// (zlib), object encryption, FEC encoders, the FDT writer and the ALC packet builder. A session
// is a list of datagrams; recording writer factories and listeners capture what the receiver
// reports.
#pragma once

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/src/base64.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/common/partition.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/receiver/multireceiver.hpp"
#include "flute/src/tools/ntp.hpp"

namespace rxtest {

using namespace flute;

// The seed fully fixes the output, because the standard defines mt19937's number sequence, so a
// failing test repeats with the same bytes. About one byte in seven spans the full 0 to 255 range
// and the others stay below 16, which leaves plenty for zlib to shrink.
inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(rng() % 7 == 0 ? rng() : (rng() % 16));  // compressible
    return v;
}

// One-shot compression of the whole buffer. With Cenc::Null the input comes back unchanged; with
// the others even empty input gives a non-empty stream, since zlib still writes its final block.
inline std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& in, Cenc cenc) {
    if (cenc == Cenc::Null) return in;
    // zlib picks the container from the window bits: 15 + 16 = 31 writes a gzip header and
    // trailer, -15 writes raw deflate with no wrapper, and 15 writes the zlib format.
    const int bits = cenc == Cenc::Gzip ? 15 + 16 : cenc == Cenc::Deflate ? -15 : 15;
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, so it comes after deflateInit2. The output must
    // hold the entire result, as deflate is called a single time with Z_FINISH and there is no
    // loop to supply more room.
    std::vector<std::uint8_t> out(deflateBound(&zs, in.size()) + 64);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Declared ahead because SessionBuilder::fdt calls it; the definition is at the end of the header.
inline std::string md5_base64(const std::vector<std::uint8_t>& data);

// Fixed clock value that both packet-building paths pass to new_alc_pkt, so packets don't depend
// on when the test runs.
inline SystemTime t0() { return SystemTime(std::chrono::seconds(1'750'000'000)); }

// Decimal NTP seconds, the form an FDT's Expires attribute takes. Fractions of a second are cut
// off before the epoch shift.
inline std::string ntp_text(SystemTime t) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return std::to_string(std::uint64_t(s) + kNtpUnixOffsetSeconds);
}

// What a test asks for. SessionBuilder::add turns it into packets and keeps it in the SentObject,
// where fdt reads it again, so the FDT describes the same content that was sent.
struct ObjectSpec {
    u128 toi = 1;
    std::string content_location;
    std::vector<std::uint8_t> content;
    Cenc cenc = Cenc::Null;
    std::optional<Algorithm> encryption;
    bool inband_fti = true;   // EXT_FTI in the object's packets, else only the FDT carries the OTI
    bool inband_cenc = true;  // EXT_CENC in the object's packets
    bool with_md5 = false;
    // Takes precedence over with_md5: when set, it is announced whatever with_md5 says.
    std::optional<std::string> wrong_md5;  // announce this Content-MD5 instead
    std::string content_type = "application/octet-stream";
};

// The result of coding one ObjectSpec. `packets` is a flat list over all source blocks, and
// block_packets[sbn] holds positions in it: two blocks of three packets each give {0,1,2} and
// {3,4,5}. A test can drop or reorder the packets of a chosen block this way.
struct SentObject {
    ObjectSpec spec;
    Oti oti;
    // Size after compression and encryption, which is what the packets carry; the size before both
    // is spec.content.size().
    std::uint64_t transfer_length = 0;
    std::vector<std::vector<std::uint8_t>> packets;  // per source block: a list of packets follows
    std::vector<std::vector<std::size_t>> block_packets;
    std::optional<EncryptionParams> params;
};

// A scheme with its parameters, for a symbol length E and a block of B source symbols.
inline Oti make_oti(FECEncodingID id, std::uint16_t e, std::uint16_t b, std::uint16_t parity,
                    std::uint8_t sub_blocks = 1) {
    // The factories that can refuse their arguments are dereferenced at once, so callers must pass
    // values the scheme accepts. For ReedSolomonGF28, `b` and `parity` must also fit in one byte.
    // NoCode ignores `parity`, and `sub_blocks` matters to Raptor and RaptorQ alone.
    switch (id) {
        case FECEncodingID::NoCode: return Oti::new_no_code(e, b);
        case FECEncodingID::Raptor: return *Oti::new_raptor(e, b, parity, sub_blocks, 4);
        case FECEncodingID::ReedSolomonGF28: return *Oti::new_reed_solomon_rs28(e, std::uint8_t(b), std::uint8_t(parity));
        case FECEncodingID::ReedSolomonGF28UnderSpecified:
            return *Oti::new_reed_solomon_rs28_under_specified(e, b, parity);
        case FECEncodingID::RaptorQ: return *Oti::new_raptorq(e, b, parity, sub_blocks, 4);
        default: return Oti::new_no_code(e, b);
    }
}

// Call add for each object first, then fdt or fdt_packets: the FDT is rebuilt on each call from
// the objects added so far, so one taken earlier doesn't list later objects. Packets are returned
// or stored, never sent from here.
class SessionBuilder {
public:
    SessionBuilder(std::uint64_t tsi, Oti oti) : tsi_(tsi), oti_(oti) {}

    // Filled by add. RecordingBuilder answers key requests from Recorder::keys, a separate map, so
    // a test that expects decryption has to copy the entries there.
    std::map<KeyId, EncryptionKey> keys;
    std::vector<SentObject> objects;
    std::optional<bool> full_fdt;

    // Compresses, then encrypts, then codes the content into packets. The returned reference
    // points into `objects`, so the next add may reallocate the vector and leave it dangling.
    SentObject& add(ObjectSpec spec) {
        SentObject o;
        o.oti = oti_;
        o.oti.inband_fti = spec.inband_fti;
        std::vector<std::uint8_t> bytes = compress(spec.content, spec.cenc);
        if (spec.encryption) {
            KeyId id{};
            // The key id comes from the low byte of the TOI and the algorithm. TOIs 1 and 257 with
            // the same algorithm therefore share an id, and emplace keeps the first key; give
            // encrypted objects TOIs that differ in their low byte.
            id[0] = std::uint8_t(spec.toi);
            id[1] = std::uint8_t(*spec.encryption);
            auto key = EncryptionKey::make(id, *spec.encryption);
            o.params = EncryptionParams::make(id, *spec.encryption);
            // Runs on the compressed bytes, with the same symbol and block lengths that
            // coded_packets later splits by.
            auto enc = StreamEncryptor::encrypt_buffer(key, *o.params, bytes, o.oti.encoding_symbol_length,
                                                       o.oti.maximum_source_block_length);
            bytes = std::move(*enc);
            keys.emplace(id, key);
        }
        o.transfer_length = bytes.size();
        Pkt proto;
        proto.toi = spec.toi;
        proto.encryption_params = o.params;
        proto.cenc = spec.cenc;
        proto.inband_cenc = spec.inband_cenc;
        // Passes o.oti by reference: for Raptor and RaptorQ the call writes the block count into
        // it, and fdt later announces that updated OTI. It must also come before `spec` is moved
        // away below.
        o.packets = coded_packets(o.oti, bytes, proto, &o.block_packets);
        o.spec = std::move(spec);
        objects.push_back(std::move(o));
        return objects.back();
    }

    FdtInstance fdt(SystemTime expires) const {
        FdtInstance f;
        f.expires = ntp_text(expires);
        f.full_fdt = full_fdt;
        for (const auto& o : objects) {
            File file;
            file.content_location = o.spec.content_location;
            file.toi = u128_to_decimal(o.spec.toi);
            // Length and MD5 describe the original content, while transfer_length describes the
            // coded bytes. With compression or encryption the two lengths usually differ.
            file.content_length = o.spec.content.size();
            file.transfer_length = o.transfer_length;
            file.content_type = o.spec.content_type;
            if (o.spec.cenc != Cenc::Null) file.content_encoding = std::string(cenc_text(o.spec.cenc));
            if (o.spec.wrong_md5) file.content_md5 = o.spec.wrong_md5;
            else if (o.spec.with_md5) file.content_md5 = md5_base64(o.spec.content);
            // The OTI goes into the FDT for each object, whether or not its packets carry EXT_FTI,
            // so an object with inband_fti off can still be decoded.
            const auto a = o.oti.get_attributes();
            file.fec_oti_fec_encoding_id = a.fec_encoding_id;
            file.fec_oti_fec_instance_id = a.fec_instance_id;
            file.fec_oti_maximum_source_block_length = a.maximum_source_block_length;
            file.fec_oti_encoding_symbol_length = a.encoding_symbol_length;
            file.fec_oti_max_number_of_encoding_symbols = a.max_number_of_encoding_symbols;
            file.fec_oti_scheme_specific_info = a.scheme_specific_info;
            if (o.params) file.encryption = Encryption::from_params(*o.params);
            f.file.push_back(std::move(file));
        }
        return f;
    }

    // The FDT instance as no-code packets of `e`-byte symbols.
    std::vector<std::vector<std::uint8_t>> fdt_packets(std::uint32_t fdt_id, SystemTime expires, std::uint16_t e = 200,
                                                       Cenc cenc = Cenc::Null, bool ext_time = false) const {
        // The XML is serialised afresh on each call, so the same builder can give successive
        // instances with different ids or expiry times.
        const std::string xml = *fdt(expires).to_xml();
        return object_packets_for_fdt(std::vector<std::uint8_t>(xml.begin(), xml.end()), fdt_id, e, cenc, ext_time);
    }

    std::vector<std::vector<std::uint8_t>> object_packets_for_fdt(const std::vector<std::uint8_t>& content,
                                                                  std::uint32_t fdt_id, std::uint16_t e, Cenc cenc,
                                                                  bool ext_time) const {
        // Up to 64 symbols a block: with e = 200 a block holds at most 12800 bytes, so a
        // 20000-byte instance needs 100 symbols and two blocks.
        const Oti oti = Oti::new_no_code(e, 64);
        const auto bytes = compress(content, cenc);
        const auto part = block_partitioning(64, bytes.size(), e);
        std::vector<std::vector<std::uint8_t>> out;
        std::uint64_t off = 0;
        for (std::uint32_t sbn = 0; sbn < part.nb_blocks; ++sbn) {
            // Length in bytes, not symbols. `off` adds up the lengths of the blocks before, so the
            // blocks have to be visited in order.
            const auto len = block_length(part, bytes.size(), e, sbn);
            NoCodeEncoder enc(e);
            auto shards = enc.encode(std::span<const std::uint8_t>(bytes).subspan(off, len));
            off += len;
            for (const auto& s : *shards) {
                Pkt p;
                // TOI 0 is reserved for the FDT in FLUTE; `fdt_id` tells instances apart.
                p.toi = 0;
                p.fdt_id = fdt_id;
                // The length after compression, since that is what the receiver has to collect
                // before it can decode the content.
                p.transfer_length = bytes.size();
                p.payload.assign(s->data().begin(), s->data().end());
                p.esi = s->esi();
                p.sbn = sbn;
                p.cenc = cenc;
                p.sender_current_time = ext_time;
                out.push_back(new_alc_pkt(oti, 0, tsi_, p, 1, t0()));
            }
        }
        return out;
    }

    // The FDT instance `content` coded with `oti`: every symbol its encoder makes, source
    // symbols then repair symbols, block after block.
    std::vector<std::vector<std::uint8_t>> coded_fdt_packets(const std::vector<std::uint8_t>& content,
                                                             std::uint32_t fdt_id, Oti oti) const {
        Pkt proto;
        proto.toi = 0;
        proto.fdt_id = fdt_id;
        return coded_packets(oti, content, proto);
    }

    std::uint64_t tsi() const { return tsi_; }

private:
    // `bytes` split in source blocks and coded with `oti` (Raptor and RaptorQ get the block count
    // the sender's partitioning gives), one packet a symbol; `block_packets` gets each block's
    // packet positions.
    std::vector<std::vector<std::uint8_t>> coded_packets(Oti& oti, const std::vector<std::uint8_t>& bytes,
                                                         const Pkt& proto,
                                                         std::vector<std::vector<std::size_t>>* block_packets = nullptr) const {
        // The block count must be in the scheme-specific part before source_blocks and the
        // encoders read the OTI. std::get throws if scheme_specific holds another scheme's
        // alternative, and the count must fit the field: at most 65535 for Raptor and 255 for
        // RaptorQ.
        const auto part = block_partitioning(oti.maximum_source_block_length, bytes.size(), oti.encoding_symbol_length);
        if (oti.fec_encoding_id == FECEncodingID::Raptor) {
            std::get<RaptorSchemeSpecific>(*oti.scheme_specific).source_blocks_length = std::uint16_t(part.nb_blocks);
        } else if (oti.fec_encoding_id == FECEncodingID::RaptorQ) {
            std::get<RaptorQSchemeSpecific>(*oti.scheme_specific).source_blocks_length = std::uint8_t(part.nb_blocks);
        }
        std::vector<std::vector<std::uint8_t>> out;
        auto sb = source_blocks(oti, bytes.size());
        std::uint64_t off = 0;
        // If source_blocks fails, the loop doesn't run: the packet list comes back empty and
        // block_packets gets no entries. The ok() test comes first so that `sb` isn't dereferenced
        // on failure.
        for (std::uint64_t sbn = 0; sb.ok() && sbn < sb->nb_blocks; ++sbn) {
            const std::uint64_t len = sb->block_length(sbn);
            // Blocks can differ in their number of source symbols, so each gets its own encoder
            // and its packets carry its own `k`.
            const std::uint32_t k = std::uint32_t(sb->nb_source_symbols(sbn));
            auto enc = make_fec_encoder(oti, k);
            auto shards = (*enc)->encode(std::span<const std::uint8_t>(bytes).subspan(off, len));
            off += len;
            std::vector<std::size_t> idx;
            for (const auto& s : *shards) {
                // The copy keeps what is common to the object or FDT instance, such as TOI, FDT id
                // and encryption parameters; the lines below fill in what varies by block and
                // symbol.
                Pkt p = proto;
                p.transfer_length = bytes.size();
                p.payload.assign(s->data().begin(), s->data().end());
                p.esi = s->esi();
                p.sbn = std::uint32_t(sbn);
                p.source_block_length = k;
                // Taken before the push_back, when out.size() is still the position the new packet
                // will get.
                idx.push_back(out.size());
                out.push_back(new_alc_pkt(oti, 0, tsi_, p, 1, t0()));
            }
            if (block_packets) block_packets->push_back(std::move(idx));
        }
        return out;
    }

    std::uint64_t tsi_;
    Oti oti_;
};

// Records every factory and writer call.
struct ObjectRecord {
    // Shared by the Recorder and the writer, so a test can still inspect it after the receiver has
    // destroyed the writer.
    std::uint64_t tsi = 0;
    u128 toi = 0;
    ObjectMetadata meta;
    // Holds the bytes of successful writes in call order. A write refused through fail_write adds
    // to `calls` and `write_sbns` but not here.
    std::vector<std::uint8_t> data;
    std::vector<std::string> calls;  // "open", "write", "complete", "error", "interrupted", "md5?"
    std::vector<std::uint32_t> write_sbns;
    // Copied from Recorder::md5_answer when the writer is made; changing the Recorder's value
    // later affects new objects only.
    bool md5_answer = true;
    SystemTime started{};               // the factory's call
    std::optional<SystemTime> ended;  // complete, error or interrupted
};

// State shared between the test and the RecordingBuilder: the test sets the answers and failure
// switches, and the builder and its writers fill in the rest.
struct Recorder {
    std::vector<std::shared_ptr<ObjectRecord>> objects;
    // The four fdt lists grow together in fdt_received, so the same index in each refers to the
    // same reception.
    std::vector<std::string> fdts;
    std::vector<SystemTime> fdt_times;  // of each FDT reception, as fdt_received is told it
    std::vector<std::uint64_t> fdt_tsis;                  // its session
    std::vector<std::chrono::nanoseconds> fdt_durations;  // how long its reception took
    std::vector<std::pair<u128, ObjectCacheControl>> cache_updates;
    std::map<KeyId, EncryptionKey> keys;
    // Counts requests for keys that aren't in `keys` as well.
    int key_requests = 0;
    int asked = 0;  // new_object_writer calls
    bool md5_answer = true;
    // With another kind than StoreObject no writer or ObjectRecord is made, but `asked` still goes
    // up, so a test can tell a refused object from one never offered.
    ObjectWriterBuilderResult::Kind answer = ObjectWriterBuilderResult::Kind::StoreObject;
    // Both switches are read at the time of the call, so a test can flip them partway through a
    // reception.
    bool fail_open = false;
    bool fail_write = false;

    std::shared_ptr<ObjectRecord> find(u128 toi) const {
        // Searches from the newest, so an object received twice gives its latest record. The
        // session isn't compared: with equal TOIs in two sessions, go through `objects` and check
        // tsi.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            if ((*it)->toi == toi) return *it;
        }
        return nullptr;
    }
};

class RecordingWriter final : public ObjectWriter {
public:
    // `owner` is a plain pointer and doesn't keep the Recorder alive; the Recorder must outlive
    // every writer made for it.
    RecordingWriter(std::shared_ptr<ObjectRecord> rec, Recorder* owner) : rec_(std::move(rec)), owner_(owner) {}
    common::Result<void> open(SystemTime) override {
        // Recorded before the failure switch is checked, so a refused open still shows up in
        // `calls`.
        rec_->calls.push_back("open");
        if (owner_->fail_open) return common::IoError::other("no storage");
        return common::ok();
    }
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, SystemTime) override {
        rec_->calls.push_back("write");
        rec_->write_sbns.push_back(sbn);
        if (owner_->fail_write) return common::IoError::other("disk full");
        rec_->data.insert(rec_->data.end(), data.begin(), data.end());
        return common::ok();
    }
    void complete(SystemTime t) override {
        rec_->calls.push_back("complete");
        rec_->ended = t;
    }
    void error(SystemTime t) override {
        rec_->calls.push_back("error");
        rec_->ended = t;
    }
    void interrupted(SystemTime t) override {
        rec_->calls.push_back("interrupted");
        rec_->ended = t;
    }
    bool enable_md5_check() const override {
        // A const method can still log here, because constness covers the shared_ptr and not the
        // record it points to.
        rec_->calls.push_back("md5?");
        return rec_->md5_answer;
    }

private:
    std::shared_ptr<ObjectRecord> rec_;
    Recorder* owner_;
};

class RecordingBuilder final : public ObjectWriterBuilder {
public:
    explicit RecordingBuilder(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
    ObjectWriterBuilderResult new_object_writer(const UDPEndpoint&, std::uint64_t tsi, u128 toi,
                                                const ObjectMetadata& meta, SystemTime now) override {
        ++r_->asked;
        if (r_->answer != ObjectWriterBuilderResult::Kind::StoreObject) return {r_->answer, nullptr};
        auto rec = std::make_shared<ObjectRecord>();
        rec->tsi = tsi;
        rec->toi = toi;
        rec->meta = meta;
        rec->md5_answer = r_->md5_answer;
        rec->started = now;
        // Stored before the writer is handed over, so the record exists even if open then fails.
        r_->objects.push_back(rec);
        return ObjectWriterBuilderResult::store(std::make_unique<RecordingWriter>(rec, r_.get()));
    }
    void update_cache_control(const UDPEndpoint&, std::uint64_t, u128 toi, const ObjectMetadata& meta,
                              SystemTime) override {
        r_->cache_updates.emplace_back(toi, meta.cache_control);
    }
    void fdt_received(const UDPEndpoint&, std::uint64_t tsi, std::string_view xml, SystemTime, const ObjectMetadata&,
                      std::chrono::nanoseconds duration, SystemTime t, std::optional<SystemTime>) override {
        // Makes an owned string from the view, so the text stays valid after the callback returns.
        r_->fdts.emplace_back(xml);
        r_->fdt_times.push_back(t);
        r_->fdt_tsis.push_back(tsi);
        r_->fdt_durations.push_back(duration);
    }
    std::optional<EncryptionKey> get_decryption_key(const UDPEndpoint&, std::uint64_t, u128, const EncryptionParams& p,
                                                    SystemTime) override {
        ++r_->key_requests;
        auto it = r_->keys.find(p.key_id);
        // An unknown key id gives no key, which lets a test play a receiver without the key by
        // leaving Recorder::keys empty.
        if (it == r_->keys.end()) return std::nullopt;
        return it->second;
    }

private:
    std::shared_ptr<Recorder> r_;
};

// Keeps a copy of each endpoint with its event, in the order the callbacks arrive, so opens and
// closes can be checked as one sequence.
struct ListenerLog final : MultiReceiverListener {
    std::vector<std::pair<std::string, ReceiverEndpoint>> events;
    void on_session_open(const ReceiverEndpoint& e) override { events.emplace_back("open", e); }
    void on_session_closed(const ReceiverEndpoint& e) override { events.emplace_back("closed", e); }
};

// Independent of the receiver's own MD5 code.
inline std::string md5_base64(const std::vector<std::uint8_t>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // EVP_Digest sets `len` to the real digest size, 16 bytes for MD5, and only that part of the
    // larger buffer is encoded. Base64 of the raw digest, not of its hex text, is the form
    // Content-MD5 uses.
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    return common::base64::encode(std::span<const std::uint8_t>(digest, len));
}

}  // namespace rxtest
