/*
 * Turns the packets of one FDT instance into a parsed file table and tells when it has expired.
 * push feeds an ObjectReceiver, whose writer appends to the buffer in the shared FdtWriterInner;
 * complete_fdt then parses that buffer and sets the state FdtReceiver reads back. Once the object
 * completes, the ObjectReceiver is dropped and later packets only refresh the sender's clock
 * offset, on which update_expired_state relies.
 */
#include "flute/src/receiver/fdtreceiver.hpp"

#include "common/src/log.hpp"
#include "common/src/u128.hpp"
#include "common/src/utf8.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {

constexpr std::string_view kTarget = "flute::receiver::fdtreceiver";

void complete_fdt(FdtWriterInner& inner) {
    // Moved into a local so that the link to the older instance is dropped on every path out, a
    // failed parse included; kept, it would hold that instance's bytes and parse in memory.
    const std::shared_ptr<const FdtWriterInner> previous = std::move(inner.previous);
    // An empty document must not match here: an older instance whose bytes were released has empty
    // data too and would compare equal.
    if (previous && previous->parsed && !inner.data.empty() && previous->data == inner.data) {
        inner.parsed = previous->parsed;
        inner.state = FDTState::Complete;
        return;
    }
    auto parsed = FdtInstance::parse(std::span<const std::uint8_t>(inner.data));
    if (!parsed.ok()) {
        inner.state = FDTState::Error;
        return;
    }
    auto p = std::make_shared<ParsedFdt>();
    p->files = std::make_shared<const FdtFiles>(std::move(parsed->file));
    parsed->file.clear();
    p->expires = fdt_expires_time(parsed->expires);
    p->instance = std::move(*parsed);
    inner.parsed = std::move(p);
    inner.state = FDTState::Complete;
}

class FdtWriter final : public ObjectWriter {
public:
    explicit FdtWriter(std::shared_ptr<FdtWriterInner> inner) : inner_(std::move(inner)) {}
    common::Result<void> open(SystemTime) override { return common::ok(); }
    common::Result<void> write(std::uint32_t, std::span<const std::uint8_t> data, SystemTime) override {
        inner_->data.insert(inner_->data.end(), data.begin(), data.end());
        return common::ok();
    }
    void complete(SystemTime) override { complete_fdt(*inner_); }
    void error(SystemTime) override { inner_->state = FDTState::Error; }
    void interrupted(SystemTime) override { inner_->state = FDTState::Error; }
    bool enable_md5_check() const override { return false; }

private:
    std::shared_ptr<FdtWriterInner> inner_;
};

// Answers the object receiver in place of the session's own builder, which is asked only for
// decryption keys; cache and FDT notices about the FDT object itself end here.
class FdtWriterBuilder final : public ObjectWriterBuilder {
public:
    explicit FdtWriterBuilder(std::shared_ptr<FdtWriterInner> inner) : inner_(std::move(inner)) {}
    ObjectWriterBuilderResult new_object_writer(const UDPEndpoint&, std::uint64_t, u128, const ObjectMetadata&,
                                                SystemTime) override {
        return ObjectWriterBuilderResult::store(std::make_unique<FdtWriter>(inner_));
    }
    void update_cache_control(const UDPEndpoint&, std::uint64_t, u128, const ObjectMetadata&, SystemTime) override {}
    void fdt_received(const UDPEndpoint&, std::uint64_t, std::string_view, SystemTime, const ObjectMetadata&,
                      std::chrono::nanoseconds, SystemTime, std::optional<SystemTime>) override {}
    std::optional<EncryptionKey> get_decryption_key(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi,
                                                    const EncryptionParams& params, SystemTime now) override {
        if (!inner_->object_writer_builder) return std::nullopt;
        return inner_->object_writer_builder->get_decryption_key(endpoint, tsi, toi, params, now);
    }

private:
    std::shared_ptr<FdtWriterInner> inner_;
};

}  // namespace

FdtFiles::FdtFiles(std::vector<File> files) : list(std::move(files)) {
    // Done before the index is filled, because it may move the entries and the index keeps
    // pointers to them. For the same reason the list must not change afterwards.
    list.shrink_to_fit();
    index.reserve(list.size());
    for (const auto& f : list) {
        // Only the plain decimal form names a TOI; the first File of a TOI wins.
        const auto v = common::parse_u128(f.toi);
        // An entry written as 007 stays in the list but cannot be found by TOI, as the number 7
        // prints back as 7.
        if (v && u128_to_decimal(*v) == f.toi) index.emplace(*v, &f);
    }
}

std::string_view fdt_state_name(FDTState s) {
    switch (s) {
        case FDTState::Receiving: return "Receiving";
        case FDTState::Complete: return "Complete";
        case FDTState::Error: return "Error";
        case FDTState::Expired: return "Expired";
    }
    return "Error";
}

std::optional<SystemTime> fdt_expires_time(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The bound is checked after every digit, so value is below 2^32 before each
        // multiplication and a text of any length cannot overflow 64 bits.
        value = value * 10 + std::uint64_t(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Keeps the unsigned subtraction below from wrapping; a value of kNtpUnixOffsetSeconds + 60
    // gives 60 s after the epoch.
    if (value < kNtpUnixOffsetSeconds) {
        (void)FluteError::make("Invalid NTP seconds " + std::to_string(value));
        return std::nullopt;
    }
    return SystemTime(std::chrono::seconds(value - kNtpUnixOffsetSeconds));
}

FdtReceiver::FdtReceiver(const UDPEndpoint& endpoint, std::uint64_t tsi, std::uint32_t fdt_id,
                         bool enable_expiration_check, SystemTime now, ObjectWriterBuilderPtr builder,
                         const InputClock* clock)
    : fdt_id_(fdt_id),
      inner_(std::make_shared<FdtWriterInner>()),
      receiver_start_time_(now),
      enable_expiration_check_(enable_expiration_check) {
    inner_->object_writer_builder = std::move(builder);
    // Built here and not in the initializer list: obj_ is declared before inner_, so there it
    // would be initialized while inner_ does not exist yet.
    obj_ = std::make_unique<ObjectReceiver>(endpoint, tsi, 0, fdt_id, std::make_shared<FdtWriterBuilder>(inner_),
                                            kMaxSize, now, clock);
}

FdtReceiver::~FdtReceiver() = default;

void FdtReceiver::push(const AlcPkt& pkt, SystemTime now) {
    auto sct = get_sender_current_time(pkt);
    if (sct.ok() && *sct) {
        const SystemTime sender = **sct;
        sender_current_time_ = sender;
        // The offset is kept as a size and a direction: a sender at 100 s with now at 105 s is 5 s
        // late, which get_server_time subtracts. A packet without a sender time leaves the last
        // offset in force.
        if (sender < now) {
            sender_current_time_late_ = true;
            sender_current_time_offset_ = std::chrono::duration_cast<std::chrono::nanoseconds>(now - sender);
        } else {
            sender_current_time_late_ = false;
            sender_current_time_offset_ = std::chrono::duration_cast<std::chrono::nanoseconds>(sender - now);
        }
    }
    if (!obj_) return;
    obj_->push(pkt, now);
    switch (obj_->state()) {
        case ObjectState::Completed:
            // The metadata comes from the object receiver, so it is taken before the reset. The
            // instance's state may be Error even here, when the bytes arrived but did not parse.
            meta_ = obj_->create_meta();
            obj_.reset();
            break;
        case ObjectState::Interrupted:
        case ObjectState::Error:
            inner_->state = FDTState::Error;
            break;
        case ObjectState::Receiving:
            break;
    }
}

const std::vector<File>& FdtReceiver::files() const {
    static const std::vector<File> kNone;
    return inner_->parsed ? inner_->parsed->files->list : kNone;
}

const File* FdtReceiver::find_file(u128 toi) const {
    if (!inner_->parsed) return nullptr;
    const auto& index = inner_->parsed->files->index;
    const auto it = index.find(toi);
    return it == index.end() ? nullptr : it->second;
}

// Compares by content unless both already hold the same list. The replaced list may be freed, so
// references from files() and pointers from find_file() must not be kept across this call.
void FdtReceiver::share_files(const FdtReceiver& other) {
    if (!inner_->parsed || !other.inner_->parsed) return;
    auto& mine = inner_->parsed->files;
    const auto& theirs = other.inner_->parsed->files;
    if (mine == theirs || mine->list != theirs->list) return;
    mine = theirs;
}

void FdtReceiver::release_xml() {
    inner_->data.clear();
    inner_->data.shrink_to_fit();
}

std::optional<std::string_view> FdtReceiver::fdt_xml_str() const {
    const std::string_view text(reinterpret_cast<const char*>(inner_->data.data()), inner_->data.size());
    if (!common::utf8::is_valid(text)) return std::nullopt;
    return text;
}

SystemTime FdtReceiver::get_server_time(SystemTime now) const {
    if (!sender_current_time_offset_) return now;
    const auto off = std::chrono::duration_cast<SystemTime::duration>(*sender_current_time_offset_);
    return sender_current_time_late_ ? now - off : now + off;
}

// Only a Complete instance can expire. With the check on, a missing or unreadable Expires counts
// as expired at once; at exactly its expiry time an instance is still valid.
void FdtReceiver::update_expired_state(SystemTime now) {
    if (inner_->state != FDTState::Complete || !enable_expiration_check_) return;
    const auto expires = get_expiration_time();
    if (!expires) {
        inner_->state = FDTState::Expired;
        return;
    }
    if (get_server_time(now) > *expires) inner_->state = FDTState::Expired;
}

}  // namespace flute
