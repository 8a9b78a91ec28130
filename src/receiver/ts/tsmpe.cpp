#include "src/receiver/ts/tsmpe.hpp"

#include "common/src/log.hpp"
#include "common/src/loglimit.hpp"

namespace skerrow::receiver::ts {

namespace {
constexpr std::string_view kTarget = "skerrow::receiver::ts::tsmpe";
}

void TsMpe::reset() {
    section_.reset();
    locked_pid_.reset();
    pending_.clear();
    cc_known_ = false;
    after_break_ = false;
}

void TsMpe::end_of_input() {
    if (section_) section_->cut();
    section_.reset();
    after_break_ = false;
}

TsMpe::Drops TsMpe::take_drops() {
    const Drops d{faults_.bad_sections, faults_.dropped_bytes};
    faults_.bad_sections = 0;
    faults_.dropped_bytes = 0;
    return d;
}

void TsMpe::harvest() {
    std::vector<std::uint8_t> data = section_->take_assembled();
    const TSSubSection* first = section_->part(0);
    if (data.size() < 4 || first == nullptr || first->header().size() != TSSubSection::kHeaderSize) return;
    const auto& h = first->header();
    // The section carries MAC_address_4..1 after its header and 6, 5 inside it.
    std::array<std::uint8_t, 6> mac{data[3], data[2], data[1], data[0], h[4], h[3]};
    if (h[5] & 0x02) {
        llc_snap_log_.log(common::log::Level::Info, kTarget, "LLC/SNAP");
        return;
    }
    if (pending_.size() >= kMaxPending) return;
    pending_.push_back(Pending{mac, std::move(data)});
}

void TsMpe::on_break(unsigned lost_packets) {
    if (!after_break_) {
        const TSSection::Cut cut = section_ ? section_->cut() : TSSection::Cut{};
        section_.reset();
        after_break_ = true;
        tail_counted_ = cut.section;
        tail_left_ = cut.remaining;
    }
    tail_ff_ = 0;
    // What the lost packets held of the cut section is taken as their whole payload: the rest of
    // it comes after them, or, when it would have ended in them, what follows is another
    // section's, whose start was lost.
    const std::size_t lost = std::size_t(lost_packets) * (TSPkt::kSize - 4);
    if (tail_left_ && *tail_left_ > lost) {
        *tail_left_ -= lost;
    } else if (tail_left_) {
        tail_left_.reset();
        tail_counted_ = false;
    }
}

void TsMpe::count_tail(std::span<const std::uint8_t> bytes, bool up_to_a_start) {
    if (tail_left_) {
        // Past the cut section's end there is only stuffing.
        const std::size_t n = std::min(bytes.size(), *tail_left_);
        *tail_left_ -= n;
        faults_.dropped_bytes += n;
        return;
    }
    // The section's length is not known: a run of 0xFF that ends a packet is stuffing when the
    // next section starts in a later packet, the section's own bytes when more of it follows.
    std::size_t n = bytes.size();
    if (!up_to_a_start) {
        while (n > 0 && bytes[n - 1] == 0xFF) --n;
        if (n == 0) {
            tail_ff_ += bytes.size();
            return;
        }
    }
    if (!tail_counted_) {
        ++faults_.bad_sections;
        tail_counted_ = true;
    }
    faults_.dropped_bytes += tail_ff_ + n;
    tail_ff_ = bytes.size() - n;
}

std::optional<MpeDatagram> TsMpe::push_ts_packet(const TSPkt& pkt) {
    pending_.clear();
    if (locked_pid_ && pkt.pid() != *locked_pid_) return std::nullopt;

    const auto d = pkt.data();
    const std::size_t h = pkt.header_size();
    if (locked_pid_) {
        if (h > d.size()) {
            faults_.header_size.error(kTarget, "Invalid header size {}", h);
            return std::nullopt;
        }
        const std::uint8_t cc = pkt.continuity_counter();
        const std::uint8_t expected = std::uint8_t((last_cc_ + 1) % 16);
        bool copy = false;
        if (cc_known_ && cc != expected) {
            faults_.continuity.error(kTarget, "Discontinuty cc {} != {}", cc, expected);
            // A repeated counter: the packet sent again, nothing lost (its bytes came already).
            copy = cc == last_cc_;
            on_break(copy ? 0u : unsigned((cc - expected) & 0x0f));
        }
        cc_known_ = true;
        last_cc_ = cc;
        if (after_break_) {
            // The bytes up to the next section start are of a section cut by the break.
            const bool start = pkt.payload_unit_start_indicator() && h < d.size();
            const std::size_t from = start ? h + 1 : h;
            const std::size_t to = start ? std::min(d.size(), from + d[h]) : d.size();
            if (!copy && from < to) count_tail(d.subspan(from, to - from), start);
            if (!start) return std::nullopt;
            after_break_ = false;
            tail_ff_ = 0;
        }
    }

    auto start_new = [&]() -> bool {
        section_ = TSSection::create(pkt, kTableId, &faults_, kMacBytes);
        if (!section_) return false;
        if (!locked_pid_) {
            locked_pid_ = pkt.pid();
            cc_known_ = true;
            last_cc_ = pkt.continuity_counter();
            common::log::info(kTarget, "PID {} with MPE found", pkt.pid());
        }
        return true;
    };

    if (!section_ || section_->has_assembled()) {
        if (!start_new()) return std::nullopt;
    }
    auto rest = section_->push_pkt(pkt);
    while (section_->has_assembled()) {
        harvest();
        if (!rest || *rest >= d.size() || d[*rest] != kTableId) break;
        section_ = TSSection::continue_at(pkt, kTableId, &faults_, kMacBytes);
        rest = section_->push_from(pkt, *rest);
    }
    return pop_datagram();
}

std::optional<MpeDatagram> TsMpe::pop_datagram() {
    if (pending_.empty()) return std::nullopt;
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    out_ = std::move(p.bytes);
    return MpeDatagram{p.mac, std::span<const std::uint8_t>(out_).subspan(4)};
}

}  // namespace skerrow::receiver::ts
