#include "flute/src/sender/sendersession.hpp"

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"

namespace flute::sender {

namespace {
constexpr std::string_view kTarget = "flute::sender::sendersession";
}

std::optional<std::vector<std::uint8_t>> SenderSession::run(Fdt& fdt, SystemTime now) {
    for (;;) {
        if (!encoder_) {
            file_ = is_fdt_ ? fdt.get_next_fdt_transfer(now) : fdt.get_next_file_transfer(priority_, now);
            if (file_) {
                auto enc = BlockEncoder::make(file_, window_, file_->is_last_transfer(), symbols_per_packet_);
                if (!enc.ok()) {
                    common::log::error(kTarget, "Fail to open Block Encoder");
                    fdt.transfer_done(file_, now);
                    file_.reset();
                    return std::nullopt;
                }
                encoder_.emplace(std::move(enc).value());
            }
        }
        if (!is_fdt_ && fdt.has_queued_fdt()) return std::nullopt;
        if (!encoder_) return std::nullopt;
        bool force_close = false;
        if (!is_fdt_ && file_->can_transfer_be_stopped() && !fdt.is_added(file_->toi())) {
            common::log::debug(kTarget, "File has already been transferred and is removed from the FDT, stop the transfer {}",
                               file_->object().content_location);
            force_close = true;
        }
        if (const auto next = file_->get_next_transfer_timestamp(); next && *next > now) return std::nullopt;
        if (auto pkt = encoder_->read(force_close)) {
            file_->inc_next_transfer_timestamp();
            return new_alc_pkt(file_->oti(), 0, tsi_, *pkt, legacy_fdt_ ? 1 : 2, now);
        }
        fdt.transfer_done(file_, now);
        file_.reset();
        encoder_.reset();
    }
}

}  // namespace flute::sender
