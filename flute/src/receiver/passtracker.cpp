#include "flute/src/receiver/passtracker.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace flute {

namespace {

// Bits of one tracker at most (128 KiB), whatever its FEC parameters claim.
constexpr std::uint64_t kMaxBits = std::uint64_t(1) << 20;
// Blocks tracked at most; packets of later blocks go on with their pass.
constexpr std::uint64_t kMaxBlocks = 256;

// a was sent before b: serial comparison of 16-bit identifications.
bool precedes(std::uint16_t a, std::uint16_t b) { return a != b && static_cast<std::uint16_t>(b - a) < 0x8000; }

std::uint32_t mark_of(std::uint16_t id, std::uint16_t fingerprint) { return std::uint32_t(id) << 16 | fingerprint; }

bool same_symbol(const PayloadID& a, const PayloadID& b) { return a.sbn == b.sbn && a.esi == b.esi; }

std::uint32_t last_esi(const PayloadID& pid, std::uint32_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(pid.esi) + n - 1, UINT32_MAX));
}

}  // namespace

bool RecentDatagrams::possible_copy(std::uint64_t key, SystemTime now) const {
    for (std::size_t i = 0; i < size_; ++i) {
        const Entry& e = ring_[(next_ + kSize - 1 - i) % kSize];
        if (e.time <= now && now - e.time > kCopyDelay) return false;
        if (e.key == key) return true;
    }
    return size_ == kSize;
}

void SenderOrder::move(bool up, std::uint32_t run, bool from_first, const void* object, bool doubtful) {
    // Across objects a doubtful move that carries on no run says nothing either way.
    if (across_objects_ && run < 2 && doubtful) return;
    std::uint32_t& same = up ? ups_ : downs_;
    std::uint32_t& other = up ? downs_ : ups_;
    bool& went = up ? went_up_ : went_down_;
    // A move the other way since, short or not, breaks the run.
    if (other > 0 || (up ? went_down_ : went_up_)) {
        turned_ = true;
        other = 0;
        (up ? went_down_ : went_up_) = false;
        nb_objects_ = 0;
        best_run_ = 0;
    }
    went = true;
    const Direction way = up ? Direction::Rising : Direction::Falling;
    const bool long_run = !turned_ && from_first && run >= kLongRun;
    if (across_objects_ && run < 2 && !long_run) {
        if (direction_ != way) direction_ = Direction::Unknown;
        return;
    }
    if (same < UINT32_MAX) ++same;
    note_object(objects_, nb_objects_, object);
    best_run_ = std::max(best_run_, run);
    const bool objects = nb_objects_ >= kObjects || (nb_objects_ + 1 >= kObjects && best_run_ >= kPairRun);
    const bool enough = same >= (turned_ ? kSeenAgain : kSeen) && (!across_objects_ || objects);
    if (long_run || enough) {
        direction_ = way;
    } else if (direction_ != way) {
        direction_ = Direction::Unknown;
    }
}

void SenderOrder::pair_pass(bool rising, const void* object) {
    const std::size_t way = rising ? 1 : 0;
    if (pairs_[way] < UINT32_MAX) ++pairs_[way];
    note_object(pair_objects_[way], nb_pair_objects_[way], object);
}

SenderOrder::Direction SenderOrder::pair_direction() const {
    for (std::size_t way = 0; way < 2; ++way) {
        const std::uint64_t same = pairs_[way], other = pairs_[1 - way];
        if (nb_pair_objects_[way] >= kObjects && other * kPairShare <= same) {
            return way == 1 ? Direction::Rising : Direction::Falling;
        }
    }
    return Direction::Unknown;
}

bool RecentDatagrams::seen(std::uint64_t key, SystemTime now) const { return seen_before(key, now, SystemTime::max()); }

bool RecentDatagrams::seen_before(std::uint64_t key, SystemTime now, SystemTime before) const {
    for (std::size_t i = 0; i < size_; ++i) {
        const Entry& e = ring_[(next_ + kSize - 1 - i) % kSize];
        if (e.time <= now && now - e.time > kCopyDelay) return false;
        if (e.key == key && e.time < before) return true;
    }
    return false;
}

void RecentDatagrams::add(std::uint64_t key, SystemTime now) {
    ring_[next_] = Entry{key, now};
    next_ = (next_ + 1) % kSize;
    size_ = std::min(size_ + 1, kSize);
}

void PassTracker::learn(const Oti& oti, std::uint64_t transfer_length) {
    if (learned_) return;
    learned_ = true;
    symbol_length_ = oti.encoding_symbol_length;
    if (auto p = source_blocks(oti, transfer_length); p.ok()) partition_ = *p;
}

std::uint32_t PassTracker::symbols_in(const AlcPkt& pkt) const {
    std::uint64_t e = symbol_length_;
    if (e == 0 && pkt.oti) e = pkt.oti->encoding_symbol_length;
    const std::uint64_t len = pkt.payload().size();
    if (e == 0 || len <= e) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((len + e - 1) / e, UINT32_MAX));
}

std::uint32_t PassTracker::block_limit() const {
    if (learned_ && partition_.nb_blocks > 0) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(partition_.nb_blocks, kMaxBlocks));
    }
    return kUnknownBlocks;
}

std::uint32_t PassTracker::block_cap(std::uint32_t sbn) const {
    if (!learned_ || partition_.nb_blocks == 0) return kUnknownBlockBits;
    // Repair symbols beyond: a sender's parity is not always announced (Raptor and RaptorQ
    // EXT_FTI carry none).
    const std::uint64_t cap = 2 * partition_.nb_source_symbols(sbn) + 64;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cap, kMaxBits));
}

bool PassTracker::held(const PayloadID& pid, std::uint32_t n) const {
    if (pid.sbn >= blocks_.size()) return false;
    const Block& b = blocks_[pid.sbn];
    if (!b.any) return false;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(pid.esi) + n, std::uint64_t(b.bits.size()) * 64);
    for (std::uint64_t i = pid.esi; i < end; ++i) {
        if ((b.bits[i / 64] >> (i % 64)) & 1u) return true;
    }
    return false;
}

bool PassTracker::marked(const PayloadID& pid, std::uint32_t mark) const {
    if (pid.sbn >= blocks_.size()) return false;
    const Block& b = blocks_[pid.sbn];
    return (pid.esi < b.marks.size() && b.marks[pid.esi] == mark) ||
           (pid.esi < b.prev_marks.size() && b.prev_marks[pid.esi] == mark);
}

bool PassTracker::before_took(const PayloadID& pid) const {
    if (pid.sbn >= blocks_.size()) return false;
    const Block& b = blocks_[pid.sbn];
    return pid.esi < b.prev_marks.size() && b.prev_marks[pid.esi] != 0;
}

bool PassTracker::next_of_pass_before(const Arrival& a, bool marks_kept) const {
    if (a.pid.sbn >= blocks_.size()) return false;
    const std::uint32_t r = rank_of(a.pid);
    const bool next = before_rank_ != 0 && r > before_rank_ && r - before_rank_ <= kDepth * kSpacing;
    if (!next || a.time - before_last_ > RecentDatagrams::kCopyDelay) return false;
    if (!marks_kept) return true;
    // Lacked by the pass before: its marks hold the datagrams it took, as far as it went (less
    // where the marks' budget stopped them).
    const Block& b = blocks_[a.pid.sbn];
    if (a.pid.esi < b.prev_marks.size()) return !before_took(a.pid);
    std::uint64_t marks = 0;
    for (const Block& other : blocks_) marks += other.prev_marks.size();
    return marks + (a.pid.esi + 1 - b.prev_marks.size()) <= kMaxMarks;
}

bool PassTracker::has_mark(const PayloadID& pid) const {
    return pid.sbn < blocks_.size() && pid.esi < blocks_[pid.sbn].marks.size() && blocks_[pid.sbn].marks[pid.esi] != 0;
}

bool PassTracker::back(const Arrival& a, SenderOrder::Direction d) const {
    if (a.pid.sbn >= blocks_.size()) return false;
    const Block& b = blocks_[a.pid.sbn];
    if (!b.any) return false;
    if (d == SenderOrder::Direction::Rising) return b.high > last_esi(a.pid, a.n);
    if (d == SenderOrder::Direction::Falling) return b.low < a.pid.esi;
    return false;
}

bool PassTracker::stale_copy_behind(const Arrival& a, const SessionView& s) const {
    const auto d = direction(s);
    if (d == SenderOrder::Direction::Unknown || !waiting_.empty()) return false;
    // Or at the block's furthest symbol, of a block long enough that a pass seldom loses all
    // but its last packet.
    const auto at_end = [&] {
        if (a.pid.sbn >= blocks_.size() || !blocks_[a.pid.sbn].any || !learned_ || a.pid.sbn >= partition_.nb_blocks) return false;
        if (partition_.nb_source_symbols(a.pid.sbn) <= kLargePlaces) return false;
        const Block& b = blocks_[a.pid.sbn];
        return d == SenderOrder::Direction::Rising ? b.high == last_esi(a.pid, a.n) : b.low == a.pid.esi;
    };
    if (!back(a, d) && !at_end()) return false;
    // Where passes begin, the sender starting over is the likelier.
    return !where_passes_begin(a.pid, d);
}

bool PassTracker::where_passes_begin(const PayloadID& pid, SenderOrder::Direction d) const {
    if (same_symbol(start_, pid) || (has_anchor_ && same_symbol(anchor_, pid))) return true;
    return d == SenderOrder::Direction::Rising && pid.sbn == 0 && pid.esi == 0;
}

std::optional<PassTracker::Outcome> PassTracker::after_stale(const AlcPkt& pkt, const Arrival& a, bool held, const SessionView& s) {
    // A held symbol that may be the network's copy (the same bytes within 50 ms) tells nothing.
    if (held && possible_copy(s)) return just(Verdict::Copy);
    if (restarts_at_stale(a, held, s)) return begin_with_waiting(pkt, a, s);
    return std::nullopt;
}

bool PassTracker::restarts_at_stale(const Arrival& a, bool held, const SessionView& s) const {
    // The pass lacks it and it lies behind the pass: the sender went on from the stale one.
    if (!held) return behind(a, s);
    // Held too: the sender sends again, from the stale one, unless this one is where passes
    // begin (the stale one was a copy) far from it (near it, the network swapped the next
    // pass's first two datagrams).
    if (!where_passes_begin(a.pid, direction(s))) return true;
    // The network swaps datagrams sent one after the other: they come close together.
    const Waiting& stale = waiting_.front();
    if (a.time < stale.at.time || a.time - stale.at.time > RecentDatagrams::kCopyDelay) return false;
    const PayloadID& w = stale.at.pid;
    const auto apart = [](std::uint32_t x, std::uint32_t y) { return x > y ? x - y : y - x; };
    // A few places apart, else a few symbols (blocks may be interleaved).
    const std::uint32_t rw = place_of(w), ra = place_of(a.pid);
    if (rw != 0 && ra != 0) return apart(rw, ra) <= kDepth * kSpacing;
    return apart(w.sbn, a.pid.sbn) + apart(w.esi, a.pid.esi) <= kDepth;
}

bool PassTracker::behind_sources(const Arrival& a, const SessionView& s) const {
    if (a.pid.sbn >= blocks_.size() || !blocks_[a.pid.sbn].any) return behind_by_places(a, s);
    const Block& b = blocks_[a.pid.sbn];
    switch (direction(s)) {
        case SenderOrder::Direction::Rising: return b.sources > 0 && b.source_high > last_esi(a.pid, a.n);
        case SenderOrder::Direction::Falling: return b.sources > 0 && b.source_low < a.pid.esi;
        case SenderOrder::Direction::Unknown: return false;
    }
    return false;
}

bool PassTracker::ahead_of_waiting(const Arrival& a, SenderOrder::Direction d) const {
    for (const Waiting& w : waiting_) {
        if (w.at.pid.sbn != a.pid.sbn) continue;
        if (d == SenderOrder::Direction::Rising && a.pid.esi <= last_esi(w.at.pid, w.at.n)) return false;
        if (d == SenderOrder::Direction::Falling && last_esi(a.pid, a.n) >= w.at.pid.esi) return false;
    }
    return true;
}

PassTracker::Outcome PassTracker::push(const AlcPkt& pkt, const PayloadID& pid, std::uint32_t nb_symbols,
                                       const SessionView& s) {
    const Arrival a{pid, std::max<std::uint32_t>(1, nb_symbols), s.now, s.input_now, s.ip_id, s.fingerprint};
    if (!active_) return new_pass(a, s, {}, false);
    // A copy repeats a datagram: where identifications vary, the very one the pass (or the pass
    // before) took, or one waiting.
    if (s.ids_vary && marked(pid, mark_of(s.ip_id, s.fingerprint))) return just(Verdict::Copy);
    // Where they vary without rising, the very datagram a short while ago (of an earlier pass).
    if (s.ids_vary && s.recent && s.recent->seen(s.key, s.now)) return just(Verdict::Copy);
    // Sent before the pass began, where identifications rise (and have not gone on so far since
    // that they may have wrapped): a packet of an earlier pass, whose reception has ended, as
    // passes are sent one after the other.
    // Sent before the pass before began, where identifications rise (and have not gone on so far
    // since that they may have wrapped): a copy of an earlier pass, as passes are sent one after
    // the other. Copies of the pass before are told by their marks.
    if (s.ids_rise && has_before_id_ && precedes(s.ip_id, before_id_) && std::uint16_t(newest_id_ - before_id_) < 0x4000) {
        return just(Verdict::Copy);
    }
    // Sent before this pass began and after the pass before did, where this pass began where the
    // sender's passes begin (the first symbol of a sender that sends them rising, where two
    // passes began on their own, or where the passes kept beginning since one did): a late packet
    // of the pass before, which may still take it. Not of a symbol the pass before took from
    // another datagram: this pass's own first, come after its second.
    // So too, wherever the pass began, for one sent before the pass before's newest where the
    // pass began after the object's pause: it was sent before the pause.
    const auto before_pause = [&] { return begun_.after_pause && has_before_id_ && !precedes(prev_newest_id_, s.ip_id); };
    if (s.ids_long_rise && has_first_id_ && precedes(s.ip_id, first_id_) && std::uint16_t(newest_id_ - first_id_) < 0x4000 &&
        (begins_where_passes_do(pid, s) || before_pause()) && !held(pid, std::max<std::uint32_t>(1, nb_symbols)) && !before_took(pid)) {
        return just(Verdict::Earlier);
    }
    for (const Waiting& w : waiting_) {
        if (s.ids_vary && w.at.pid.sbn == pid.sbn && w.at.pid.esi == pid.esi && w.at.ip_id == s.ip_id &&
            w.at.fingerprint == s.fingerprint) {
            return just(Verdict::Copy);
        }
    }
    age_moves(a, s.order, s.ids_rise);
    const bool restarted = s.now < last_ || (s.object_timeout && s.input_now - last_input_ > *s.object_timeout);
    const bool after_silence = decoded_ && s.silence_end && *s.silence_end > last_;
    // A held symbol after a silence may still be the network's copy, come late: the next packet
    // tells, going on from it where the sender started over there.
    if (after_silence && !restarted && !s.ids_vary) {
        const bool h = held(pid, a.n);
        if (!waiting_.empty() && waiting_.front().stale) {
            if (auto out = after_stale(pkt, a, h, s)) return std::move(*out);
        } else if (h && !possible_copy(s) && stale_copy_behind(a, s)) {
            return wait_stale(pkt, a);
        }
    }
    if (restarted || after_silence) {
        Outcome out;
        out.released = give_back();
        return new_pass(a, s, std::move(out), false);
    }
    if (pid.sbn >= block_limit()) {
        Outcome out;
        out.released = give_back();
        take(a, &s);
        return out;
    }
    const bool h = held(pid, a.n);
    return !waiting_.empty() ? resolve(pkt, a, h, s) : classify(pkt, a, h, s);
}

PassTracker::Outcome PassTracker::classify(const AlcPkt& pkt, const Arrival& a, bool held, const SessionView& s) {
    // SBN 0, ESI 0, which the pass lacks, where the pass keeps the places so far: they form a
    // stride counted from there as they would once the pass ended (the next pass's first packet
    // comes before that).
    if (!held && a.pid.sbn == 0 && a.pid.esi == 0 && has_ranks_ && keeps_places()) anchor_stride(true);
    if (held) {
        // A symbol beyond the marks kept: a copy where it was sent before the pass's newest.
        if (s.ids_vary && !has_mark(a.pid) && s.ids_rise && has_id_ && precedes(a.ip_id, newest_id_)) {
            return just(Verdict::Copy);
        }
        // The sender started over, unless it may be the network's copy of a datagram that is
        // not told by its identification: what follows tells.
        if (s.ids_vary || !possible_copy(s)) {
            // Where identifications rise, sent after the pass's newest but for the one it took last,
            // and before that one (all three a short while apart: not so far on that they may have
            // wrapped): that one was the new pass's, come first.
            if (tail_ && s.ids_rise && tail_first(a)) return begin_with_tail(a, s);
            if (!s.ids_vary && stale_copy_behind(a, s)) return wait_stale(pkt, a);
            return new_pass(a, s, {}, true);
        }
        return wait(pkt, a, true, {});
    }
    // Sent before the newest packet of the pass: late.
    const bool late = s.ids_rise && has_id_ && precedes(a.ip_id, newest_id_);
    // After the object's own pause the sender's carousel comes back to it: at the symbol its
    // order begins with, or at one the pass already went past in that order, a pass begins,
    // wherever the pass before was cut; at the symbol its packets came with after such pauses,
    // after a shorter one too. Where the network's copy may look the same, what follows tells.
    const auto comes_back = [&] {
        // The object's own pause: 8 of its gaps in an order of no direction, else 16 (the
        // direction is asked only after a gap of 8).
        if (after_own_pause(a, kShortPauseGaps) && after_own_pause(a, note_gaps(&s)) && comes_around(a, s)) return true;
        // The rest, in an order of no direction, from the symbol of the pauses.
        if (direction(s) != SenderOrder::Direction::Unknown || !pause_anchor_) return false;
        // At that symbol: after any pause that long, the places kept or not.
        if (same_symbol(anchor_, a.pid)) return after_own_pause(a, kShortPauseGaps);
        // At the one it was at before it moved, in an order of three places or more: the two
        // passes that moved it lost their first packets, and the carousel still begins there.
        // The anchor goes back with it.
        back_to_old_ = has_old_pause_ && same_symbol(old_pause_, a.pid) && placed_at_least(3) && after_own_pause(a);
        return back_to_old_;
    };
    if (!late && comes_back()) {
        if (s.ids_vary || !possible_copy(s)) return new_pass(a, s, {}, false);
        Outcome out = wait(pkt, a, false, {});
        waiting_.back().pause = true;
        return out;
    }
    // Behind the pass in the sender's order: the first packet of a pass whose predecessor lost
    // it, or late, or a symbol placed a few places wrong: what follows tells.
    const bool after_decoded = decoded_ && s.ids_rise && has_id_ && precedes(newest_id_, a.ip_id);
    const auto wait_behind = [&](bool near) {
        Outcome out = wait(pkt, a, false, {});
        waiting_.back().after_decoded = after_decoded;
        waiting_.back().near = near;
        return out;
    };
    if (!late && (behind(a, s) || first_unplaced(a, s))) return wait_behind(false);
    if (!late && pair_first(a, s)) {
        Outcome out = wait_behind(false);
        waiting_.back().pair = true;
        return out;
    }
    // Where identifications rise, one sent after the newest packet of a pass that decoded and
    // placed behind that packet in places kept, however near: the sender went round, unless the
    // places are a little wrong. Taken, it would be the next pass's first; what follows tells.
    // Behind the front, or behind that packet where its place is not a guess; where the packet's
    // own place is a guess (it may be places early), only if other datagrams were sent between.
    if (after_decoded && direction(s) == SenderOrder::Direction::Unknown && (places_serve() || short_kept_ >= kAnchorHits) &&
        placed_at_least(3)) {
        const std::uint32_t r = place_of(a.pid), front = pass_front();
        const bool apart = !guessed(a.pid) || std::uint16_t(a.ip_id - newest_id_) > std::max<std::uint32_t>(1, min_step_);
        if (r != 0 && front != 0 && apart && r < (prev_guessed_ ? front : std::max(front, prev_rank_))) return wait_behind(true);
    }
    // Without identifications, the network's copy of a datagram of the pass before that comes
    // just after this pass began looks like a packet far ahead: what follows tells. Where they
    // do not rise, so does a late packet of the pass before (one that pass lacked, where they are
    // drawn), come within the copies' delay of its newest, a few places on from that: it makes
    // this pass hold the symbol, and its own packet of it would then begin the next pass, and so
    // every pass after.
    if (!s.ids_rise && far_ahead(a)) {
        const bool copy_ahead = !s.ids_vary && s.recent && s.recent->seen_before(s.key, s.now, start_time_);
        const bool late_ahead = taken_ <= kDepth && next_of_pass_before(a, s.ids_vary);
        if (copy_ahead || late_ahead) {
            Outcome out = wait(pkt, a, false, {});
            waiting_.back().ahead = true;
            return out;
        }
    }
    if (s.ids_rise) {
        take_tail(pkt, a, s);
    } else {
        take(a, &s);
    }
    return just(Verdict::Continues);
}

PassTracker::Outcome PassTracker::flush() {
    if (waiting_.empty()) return just(Verdict::Copy);
    Outcome out = just(Verdict::Copy);
    out.released = give_back(nullptr);
    return out;
}

PassTracker::Outcome PassTracker::resolve(const AlcPkt& pkt, const Arrival& a, bool held, const SessionView& s) {
    // The waiting packets were the pass's own where the sender sends one of their symbols again
    // (not its copy: identifications vary), or, where identifications are drawn, where the one
    // waiting at the symbol passes begin at is followed by the object's pause: a pass begun there
    // would have gone on at once (where they rise, they tell whether anything was lost before the
    // pass). So, at any symbol, where the object has 8 places at least and the pause came after
    // the packet waiting: such a pass seldom loses all but its first packet.
    const Waiting& w0 = waiting_.front();
    // After a stale one (see `stale_copy_behind`), this one tells: the sender started over
    // there, or it was a copy.
    if (w0.stale) {
        if (auto out = after_stale(pkt, a, held, s)) return std::move(*out);
        return go_on(pkt, a, s);
    }
    const bool sent_again = s.ids_vary && !held &&
                            std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return !w.held && same_symbol(w.at.pid, a.pid); });
    // The object's pause since the first packet waiting (asked only where it matters).
    const auto paused_since = [&] {
        const auto gap = a.time - w0.at.time;
        return a.time > w0.at.time && gap > RecentDatagrams::kCopyDelay && gap > note_gaps(&s) * usual_gap();
    };
    const bool paused_after = s.ids_vary && !s.ids_rise && waiting_.size() == 1 && !w0.held && !w0.pause && !w0.ahead && has_anchor_ &&
                              (same_symbol(anchor_, w0.at.pid) || (placed_at_least(kLargePlaces) && paused_since())) && after_own_pause(a, note_gaps(&s));
    // The symbol of one waiting sent again, where that one was sent after the newest packet of a
    // pass that decoded, at the symbol where passes began on their own, in an order of three
    // places or more: it was a pass of its own (its other packets lost), and this one begins the
    // next. So too, at any symbol, where it came after the object's own pause, in an order of two
    // places (a pass there often loses all but one packet).
    const bool own_pass = placed_at_least(3) ? has_anchor_ && anchor_votes_ >= 2 && same_symbol(anchor_, w0.at.pid) : w0.own_pause;
    if (sent_again && waiting_.size() == 1 && w0.after_decoded && precedes(w0.at.ip_id, a.ip_id) && own_pass) {
        return new_pass(a, s, begin_at_first_waiting(s), true);
    }
    if (sent_again || paused_after) return go_on(pkt, a, s);
    // The object's pause after the first symbol of an order of two that waits: the pass ended
    // with it (a sender that changes the order), as a pass begun there would have gone on at once.
    if (w0.pair && waiting_.size() == 1 && paused_since()) return go_on(pkt, a, s);
    // A symbol the pass holds, placed before one that waits only as placed behind the newest
    // packet of a pass that decoded and sent after it: that one was the pass's own last (the
    // places were a little wrong), and this one is told afresh.
    if (held && s.ids_rise && std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
            const std::uint32_t r = place_of(a.pid), rw = place_of(w.at.pid);
            return w.near && precedes(w.at.ip_id, a.ip_id) && r != 0 && rw != 0 && r < rw;
        })) {
        return go_on(pkt, a, s);
    }
    if (waiting_.front().pause) {
        // A pass began after the pause where the next packet goes on from it in the order; else
        // it was the network's copy, or a late packet, of the pass.
        if (on_from_first_waiting(a, held)) return begin_with_waiting(pkt, a, s);
        return go_on(pkt, a, s);
    }
    if (waiting_.front().ahead) {
        // The pass got there (the packets between were lost) where the next packet goes on from
        // it; else it was the network's copy, or the pass before's late packet.
        std::vector<Waiting> released;
        if (on_from_first_waiting(a, held)) {
            released = give_back(&s);
        } else {
            released = std::move(waiting_);
            waiting_.clear();
        }
        Outcome out = classify(pkt, a, this->held(a.pid, a.n), s);
        out.released = std::move(released);
        return out;
    }
    // A symbol the pass holds, sent after the pass's newest and before every packet waiting,
    // where identifications rise: the sender started over, and the waiting ones, sent after it,
    // are the new pass's too (its first datagram came after them).
    if (held && s.ids_rise && has_id_ && precedes(newest_id_, a.ip_id) &&
        std::all_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
            return !w.held && precedes(newest_id_, w.at.ip_id) && precedes(a.ip_id, w.at.ip_id);
        })) {
        return begin_with_waiting(pkt, a, s);
    }
    // Whether the packet goes on from the waiting ones as a pass beginning there would: in the
    // sender's order where it is known; after a symbol held that may be a copy, also within the
    // copies' delay (a sender that turned from its order sends again what it sent just before).
    const Waiting& first = waiting_.front();
    const bool by_order = ordered() || direction(s) != SenderOrder::Direction::Unknown;
    // Where identifications rise, one sent after the pass's newest and before every packet
    // waiting, placed before them in an order of no direction: as a pass beginning there would
    // go, its first datagram come second.
    const auto sent_first = [&] {
        if (!s.ids_rise || !has_id_ || !precedes(newest_id_, a.ip_id) || direction(s) != SenderOrder::Direction::Unknown) return false;
        const std::uint32_t r = place_of(a.pid);
        return r != 0 && std::all_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
                   const std::uint32_t rw = place_of(w.at.pid);
                   return precedes(a.ip_id, w.at.ip_id) && rw != 0 && r < rw;
               });
    };
    const bool ahead = by_order && (goes_on_from_waiting(a, s) || sent_first());
    const bool within = a.time >= first.at.time && a.time - first.at.time <= RecentDatagrams::kCopyDelay;
    // Where identifications rise, a symbol the pass holds sent after the first packet waiting
    // (itself sent after the pass's newest, far behind its front in the places) and placed a few
    // places before it, not where passes begin: the places have the two the wrong way round (the
    // network swapped them in the pass they came from), and the sender started over at the one
    // waiting.
    const auto swapped = [&] {
        if (!held || first.held || !s.ids_rise || !precedes(first.at.ip_id, a.ip_id)) return false;
        if (has_anchor_ && same_symbol(anchor_, a.pid)) return false;
        const std::uint32_t r = rank_of(a.pid), rw = rank_of(first.at.pid), front = pass_front();
        return r != 0 && rw != 0 && r < rw && rw - r <= place_margin() && rw < front && front - rw > place_margin();
    };
    const bool goes_on = first.held ? ahead || within : !by_order || ahead || swapped();
    if (held && goes_on) {
        const bool definite = s.ids_vary || !possible_copy(s);
        const auto held_before = std::count_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.held; });
        // A symbol sent again for certain, or three that may be copies in a row (copies seldom
        // come so): the sender started over where the waiting packets begin.
        if (definite || held_before + 1 >= kCopiesInARow || waiting_.size() >= kMaxWaiting) {
            return begin_with_waiting(pkt, a, s);
        }
        return wait(pkt, a, true, {});
    }
    if (!held && goes_on && behind(a, s)) {
        const bool late = s.ids_rise && has_id_ && precedes(a.ip_id, newest_id_);
        if (!late) {
            // Two behind the pass, the second on from the first, in an order the pass keeps: the
            // sender started over at the first.
            // Not where they fill gaps the pass left between symbols it took: the pass goes
            // over its blocks in another order than the places (a stride where a pass rose).
            if (ordered() && direction(s) == SenderOrder::Direction::Unknown && !between_taken(&a)) return begin_with_waiting(pkt, a, s);
            if (waiting_.size() < kMaxWaiting) return wait(pkt, a, false, {});
            // So many behind the pass, each on from the one before in the sender's order, the first
            // behind its block's source symbols too (not only behind repair symbols sent before
            // them): the sender started over at the first, however many its predecessor lost.
            // Unless they fall between symbols the pass took, as a sender's order that goes over
            // a block more than once (a stride) does: a pass begun again fills no such gaps.
            if (by_order && behind_sources(waiting_.front().at, s) && !between_taken(nullptr)) return begin_with_waiting(pkt, a, s);
        }
    }
    // The pass goes on: the waiting packets were late ones of it, or copies.
    return go_on(pkt, a, s);
}

PassTracker::Outcome PassTracker::go_on(const AlcPkt& pkt, const Arrival& a, const SessionView& s) {
    std::vector<Waiting> released = give_back(&s);
    Outcome out = classify(pkt, a, held(a.pid, a.n), s);
    out.released = std::move(released);
    return out;
}

PassTracker::Outcome PassTracker::wait(const AlcPkt& pkt, const Arrival& a, bool held, Outcome out) {
    waiting_.push_back(Waiting{pkt.to_cache(), a, held, false});
    waiting_.back().own_pause = active_ && after_own_pause(a);
    out.verdict = Verdict::Waits;
    return out;
}

PassTracker::Outcome PassTracker::wait_stale(const AlcPkt& pkt, const Arrival& a) {
    Outcome out = wait(pkt, a, true, {});
    waiting_.back().stale = true;
    return out;
}

std::vector<PassTracker::Waiting> PassTracker::give_back(const SessionView* s) {
    std::vector<Waiting> out = std::move(waiting_);
    waiting_.clear();
    for (Waiting& w : out) {
        w.into_pass = !w.held;
        if (w.into_pass) take(w.at, s);
    }
    return out;
}

PassTracker::Outcome PassTracker::begin_at_first_waiting(const SessionView& s) {
    Outcome out;
    out.begins = true;
    out.released = std::move(waiting_);
    waiting_.clear();
    settle_moves(s.order, true);
    start(out.released.front().at, &s);
    out.released.front().into_pass = true;
    return out;
}

PassTracker::Outcome PassTracker::begin_with_waiting(const AlcPkt& pkt, const Arrival& a, const SessionView& s) {
    Outcome out = begin_at_first_waiting(s);
    for (std::size_t i = 1; i < out.released.size(); ++i) {
        Waiting& w = out.released[i];
        // The same symbol twice among them: a copy.
        w.into_pass = !held(w.at.pid, w.at.n);
        if (w.into_pass) take(w.at, &s);
    }
    if (held(a.pid, a.n)) {
        // Held again in the new pass: what follows tells whether it begins the one after.
        waiting_.push_back(Waiting{pkt.to_cache(), a, true, false});
        out.verdict = Verdict::Waits;
    } else {
        take(a, &s);
        out.verdict = Verdict::Continues;
    }
    return out;
}

void PassTracker::take_tail(const AlcPkt& pkt, const Arrival& a, const SessionView& s) {
    // Kept while it is the pass's newest (see `begin_with_tail`).
    const std::uint16_t before_id = newest_id_;
    const bool had_id = has_id_;
    take(a, &s);
    // Only where a datagram may lie between the two (what `tail_first` asks for).
    tail_kept_ = had_id && precedes(before_id, a.ip_id) && std::uint16_t(a.ip_id - before_id) >= 2;
    tail_decoded_ = decoded_;
    if (tail_kept_) {
        if (!tail_) tail_ = std::make_unique<Waiting>();
        pkt.to_cache(tail_->pkt);
        tail_->at = a;
        tail_before_id_ = before_id;
        tail_taken_ = taken_;
    }
}

bool PassTracker::tail_first(const Arrival& a) const {
    // Not where the pass decoded with it: that reception was told complete.
    // Nor where the pass took a packet sent before its first: the symbol may be held only so.
    // Still the pass's last (so its newest), nothing taken since: so never after packets that
    // waited were given back (`go_on` would put them in place of it in the outcome).
    return tail_kept_ && taken_ == tail_taken_ && !took_earlier_ && (tail_decoded_ || !decoded_) && precedes(tail_before_id_, a.ip_id) &&
           precedes(a.ip_id, tail_->at.ip_id) && std::uint16_t(tail_->at.ip_id - tail_before_id_) < 0x4000 &&
           !same_symbol(tail_->at.pid, a.pid);
}

PassTracker::Outcome PassTracker::begin_with_tail(const Arrival& a, const SessionView& s) {
    // As a packet that waited (none wait when a packet is classified).
    waiting_.push_back(std::move(*tail_));
    tail_.reset();
    tail_kept_ = false;
    // The pass before ended at its newest but that one. Placed there first, it was placed as that
    // pass's last: the new pass places it afresh.
    newest_id_ = tail_before_id_;
    if (const PayloadID& t = waiting_.front().at.pid; guessed(t)) {
        blocks_[t.sbn].ranks[t.esi] = 0;
        blocks_[t.sbn].guessed[t.esi] = false;
    }
    Outcome out = begin_at_first_waiting(s);
    take(a, &s);
    // Its first datagram came second.
    if (precedes(a.ip_id, first_id_)) first_id_ = a.ip_id;
    out.verdict = Verdict::Continues;
    return out;
}

PassTracker::Outcome PassTracker::new_pass(const Arrival& a, const SessionView& s, Outcome out, bool held_start) {
    settle_moves(s.order, held_start);
    start(a, &s);
    out.verdict = Verdict::NewPass;
    return out;
}

void PassTracker::begin_at(const PayloadID& pid, const SessionView* s, bool after_pause, bool gap_before, bool anchor_held, bool near_pause) {
    // Where two passes in a row began is where the sender's order begins: a pass begun late (its
    // first packets lost, its predecessor lacking them) seldom begins so twice.
    // An anchor that passes kept beginning at holds against two that began elsewhere (their
    // first packets lost twice in a row), once for each pass that began there, up to 8.
    // Not a pass begun at a held symbol after the pass before took the anchor's symbol: it was cut
    // where the pass before was, which tells nothing of where the order begins. Nor against an
    // anchor that two passes began at on their own (the first, after the carousel's pause).
    const bool at_anchor = has_anchor_ && same_symbol(anchor_, pid);
    const bool on_its_own = !has_start_ || after_pause;
    if (!has_start_) {
        // The first pass received: where a capture that began before the sender's pass has
        // it begin, held as one pass that began there.
        anchor_ = pid;
        has_anchor_ = true;
        anchor_hits_ = 1;
        anchor_votes_ = 1;
    } else if (at_anchor) {
        anchor_hits_ = std::min<std::uint32_t>(anchor_hits_ + 1, kAnchorHits);
        if (on_its_own) anchor_votes_ = std::min<std::uint32_t>(anchor_votes_ + 1, kAnchorHits);
    } else if (same_symbol(start_, pid) && !pause_anchor_ && anchor_votes_ < 2 && !anchor_held) {
        if (anchor_hits_ > 0) {
            --anchor_hits_;
        } else {
            anchor_ = start_;
            has_anchor_ = true;
            anchor_votes_ = start_on_its_own_ ? 1 : 0;
        }
    }
    // Where the object's packets came after its own pause in two passes in a row, wherever the
    // passes were cut: the sender's carousel pauses before it begins the object again.
    // Where identifications vary (no copy looks like the sender's own), before a pass's first
    // packet, under 50 ms too: a sender that sends its objects in chunks pauses within each pass
    // as long, and where only those pauses showed, every pass would be cut there.
    if (after_pause || near_pause) note_pause(pid, s);
    // That tells more than where passes were cut: a pass cut wrong cuts the next one there too.
    if (back_to_old_ && after_pause && same_symbol(old_pause_, pid)) {
        prev_pause_ = pause_ = pid;
        has_prev_pause_ = has_pause_ = true;
    }
    back_to_old_ = false;
    if (has_pause_ && has_prev_pause_ && same_symbol(pause_, prev_pause_)) {
        if (!same_symbol(anchor_, pause_) || !pause_anchor_) anchor_votes_ = 2;
        if (pause_anchor_ && !same_symbol(anchor_, pause_)) {
            // Where it was, for a pass that comes back there (see `classify`).
            old_pause_ = anchor_;
            has_old_pause_ = true;
        }
        anchor_ = pause_;
        has_anchor_ = true;
        pause_anchor_ = true;
        // Not where it is a few places on from where a stride kept begins: those passes lost
        // their first packets (the same check runs when a pass keeps the places, too late for
        // the pass after this pause).
        if (agreed_) anchor_stride(false);
    }
    // Passes cut at the anchor after a gap of the object's pause, however short: where the
    // sender's order begins (see `rises_round_`).
    paused_at_anchor_ = gap_before && at_anchor ? std::min<std::uint32_t>(paused_at_anchor_ + 1, kAnchorHits) : 0;
    start_ = pid;
    start_on_its_own_ = on_its_own;
    has_start_ = true;
    if (has_anchor_ && has_ranks_) anchor_ranks();
    stride_known_ = false;
    if (s) tell_stride(*s);
}

void PassTracker::begin_again(const PayloadID& pid, const SessionView* s) {
    const Begun& b = begun_;
    anchor_ = b.anchor;
    pause_ = b.pause;
    prev_pause_ = b.prev_pause;
    old_pause_ = b.old_pause;
    start_ = b.start;
    anchor_hits_ = b.anchor_hits;
    anchor_votes_ = b.anchor_votes;
    paused_at_anchor_ = b.paused_at_anchor;
    has_anchor_ = b.has_anchor;
    has_pause_ = b.has_pause;
    has_prev_pause_ = b.has_prev_pause;
    pause_anchor_ = b.pause_anchor;
    has_old_pause_ = b.has_old_pause;
    back_to_old_ = b.back_to_old;
    has_start_ = b.has_start;
    start_on_its_own_ = b.start_on_its_own;
    begin_at(pid, s, b.after_pause, b.gap_before, b.anchor_held, b.near_pause);
}

void PassTracker::note_pair(const SessionView* s, SystemTime next) {
    if (!s || !s->order || taken_ != 2 || !two_symbols()) return;
    if (!held(PayloadID{0, 0, std::nullopt}, 1) || !held(PayloadID{0, 1, std::nullopt}, 1)) return;
    // Its two packets far apart, the next pass's first close after: the pass went on after the
    // object's pause, and took the next pass's first packet.
    const auto inside = last_ - start_time_;
    if (inside > RecentDatagrams::kCopyDelay && next > last_ && inside > kShortPauseGaps * (next - last_)) return;
    // Sent first, where identifications rise: the network may have swapped the two.
    const Block& b = blocks_[0];
    bool rising = start_.esi == 0;
    if (s->ids_rise && b.marks.size() >= 2 && b.marks[0] != 0 && b.marks[1] != 0) {
        rising = precedes(static_cast<std::uint16_t>(b.marks[0] >> 16), static_cast<std::uint16_t>(b.marks[1] >> 16));
    }
    pair_kept_ = pair_kept_ > 0 && pair_rising_ == rising ? std::min<std::uint32_t>(pair_kept_ + 1, 2) : 1;
    pair_rising_ = rising;
    // Not a first pass received before the session's FDT: the capture may have begun within it.
    if (!start_on_its_own_ || !fdt_before_start_) return;
    ++own_pairs_[rising ? 1 : 0];
    s->order->pair_pass(rising, this);
}

bool PassTracker::pair_first(const Arrival& a, const SessionView& s) const {
    if (!s.order || taken_ != 1 || a.n != 1 || a.pid.sbn != 0 || a.pid.esi > 1 || pair_kept_ < 2 || !two_symbols()) return false;
    const auto d = s.order->pair_direction();
    const bool rising = d == SenderOrder::Direction::Rising;
    if (d == SenderOrder::Direction::Unknown || a.pid.esi != (rising ? 0u : 1u)) return false;
    if (!held(PayloadID{0, 1 - a.pid.esi, std::nullopt}, 1)) return false;
    // Only where the object's last two whole passes sent that symbol first too.
    if (pair_rising_ != rising) return false;
    // Not for an object whose own passes sent the other first the more often, twice at least
    // (once is as often a pass that lost its first packet and took the next pass's).
    const std::uint32_t same = own_pairs_[rising ? 1 : 0], other = own_pairs_[rising ? 0 : 1];
    return other < 2 || other <= same;
}

void PassTracker::start(const Arrival& a, const SessionView* s) {
    if (active_) {
        settle_order();
        note_pair(s, a.time);
    }
    fdt_before_start_ = s && s->fdt_known;
    const bool after_pause = after_own_pause(a, note_gaps(s));
    const bool near_pause = s && s->ids_vary && after_gaps(a, note_gaps(s));
    const bool gap_before = has_start_ && usual_gap().count() > 0 && after_gaps(a, kPauseGaps);
    const bool anchor_held = active_ && has_anchor_ && held(anchor_, 1);
    // Where identifications rise, the pass's first datagram may come second: what was known
    // before its first packet told where passes begin is kept, to be told afresh then.
    begun_ = Begun{anchor_, pause_, prev_pause_, old_pause_, start_, anchor_hits_, anchor_votes_, paused_at_anchor_,
                   has_anchor_, has_pause_, has_prev_pause_, pause_anchor_, has_old_pause_, back_to_old_, has_start_,
                   start_on_its_own_, after_pause, gap_before, anchor_held, near_pause, s && s->ids_rise};
    begin_at(a.pid, s, after_pause, gap_before, anchor_held, near_pause);
    // A pass all of whose gaps were the object's pauses (one packet each side of a pause) shows
    // no gap of its own: the pause would become the usual gap, and no pause after it would show.
    if (active_ && taken_ > 1 && (mean_gap_.count() == 0 || pauses_ + 1 < taken_)) mean_gap_ = pass_gap();
    before_rank_ = prev_rank_;
    before_last_ = last_;
    next_cur_ = front_rank_ = prev_rank_ = first_rank_ = fwd_ = back_ = far_back_ = back_to_anchor_ = 0;
    went_back_ = false;
    for (Block& b : blocks_) {
        std::fill(b.bits.begin(), b.bits.end(), 0);
        std::fill(b.cur.begin(), b.cur.end(), 0);
        b.marks.swap(b.prev_marks);
        std::fill(b.marks.begin(), b.marks.end(), 0);
        b.high = b.low = b.run = b.sources = 0;
        b.any = b.front = false;
    }
    active_ = true;
    decoded_ = false;
    paused_ = {};
    pauses_ = 0;
    last_ = a.time;
    start_time_ = a.time;
    last_input_ = a.input;
    taken_ = 0;
    tail_kept_ = took_earlier_ = false;
    // Begun on its own no further on in identifications from the pass before's newest than that
    // pass's closest two packets: nothing of it was lost before.
    const std::uint32_t id_gap = std::uint16_t(a.ip_id - newest_id_);
    whole_start_ = start_on_its_own_ && has_id_ && s && s->ids_rise && id_gap >= 1 && id_gap <= std::max<std::uint32_t>(1, min_step_);
    if (min_step_ != 0) prev_min_step_ = min_step_;
    min_step_ = 0;
    prev_newest_id_ = newest_id_;
    has_before_id_ = has_first_id_;
    before_id_ = first_id_;
    first_id_ = a.ip_id;
    has_first_id_ = true;
    has_id_ = false;
    take(a, s);
}

void PassTracker::age_moves(const Arrival& a, SenderOrder* order, bool ids_rise) {
    if (!moves_[0].live && !moves_[1].live && !moves_[2].live && !moves_[3].live) return;
    for (Move& m : moves_) {
        if (!m.live) continue;
        // The next packet of its block went past the block's other end: the move was a late
        // packet's. Where identifications rise, late packets make no move: a sender's order that
        // goes back and forth over a few symbols does.
        const bool passed = m.up ? last_esi(a.pid, a.n) < m.extreme : a.pid.esi > m.extreme;
        if (m.small && !ids_rise && a.pid.sbn == m.sbn && passed) {
            m.live = false;
        } else if (++m.age >= 4) {
            count(m, order);
            m.live = false;
        }
    }
}

void PassTracker::count(const Move& m, SenderOrder* session, bool held_start) {
    own_order_.move(m.up, m.run, m.from_first, this);
    // Between source symbols just before a pass began with a symbol held, a move may be the new
    // pass's first packet taken into the pass before: a small object's pass makes too few moves
    // to outvote it. A sender that turns inside its pass (a stride) turns where the pass goes on.
    if (session) session->move(m.up, m.run, m.from_first, this, m.sources && held_start);
}

void PassTracker::settle_moves(SenderOrder* order, bool held_start) {
    int ups = 0, downs = 0;
    for (const Move& m : moves_) {
        if (m.live) (m.up ? ups : downs) += 1;
    }
    // Oldest first, as they came.
    std::array<Move*, 4> live{};
    std::size_t n = 0;
    for (Move& m : moves_) {
        if (m.live) live[n++] = &m;
    }
    std::sort(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(n),
              [](const Move* a, const Move* b) { return a->age > b->age; });
    for (std::size_t i = 0; i < n; ++i) {
        Move& m = *live[i];
        m.live = false;
        const bool counts = !held_start || (m.up ? ups > downs : downs > ups);
        if (counts) count(m, order, held_start);
    }
}

void PassTracker::record_move(Block& b, const Arrival& a, std::uint32_t top, SenderOrder* session) {
    const std::uint32_t sbn = a.pid.sbn, esi = a.pid.esi;
    const bool up = esi > b.front_esi;
    // Once the order is taken, moves that go with it change nothing: not followed.
    if (b.run > 0 && b.last_up == up && own_order_.settled(up) && session->settled(up)) return;
    // Moves between repair symbols before the block's source symbols say nothing (a sender of
    // repair symbols first, after the block's first symbol or not, goes over them one way, then
    // over the source symbols another).
    const auto k = learned_ && partition_.nb_blocks > sbn ? partition_.nb_source_symbols(sbn) : UINT64_MAX;
    if (esi >= k && b.front_esi >= k && (b.low >= k || (b.sources == 1 && b.first_esi < k))) return;
    const std::uint32_t extreme = up ? b.low : b.high;
    const std::uint64_t span = std::uint64_t(kDepth) * a.n;
    const bool small = up ? esi - extreme <= span : extreme - top <= span;
    Move* slot = &moves_[0];
    for (Move& m : moves_) {
        if (!m.live || m.age > slot->age) slot = &m;
        if (!m.live) break;
    }
    if (slot->live) count(*slot, session);
    const bool same_way = b.run > 0 && b.last_up == up;
    if (b.run > 0 && !same_way) b.whole_run = false;
    b.run = same_way ? b.run + 1 : 1;
    b.last_up = up;
    // A long run shows the order only from the block's first symbol, and rising only from 0 (a
    // sender of repair symbols first rises over them, then again over the source symbols, from 0
    // but not first).
    const bool from_first = b.whole_run && (!up || b.first_esi == 0);
    *slot = Move{up, b.run, from_first, small, esi < k && b.front_esi < k, sbn, extreme, 0, true};
}

bool PassTracker::guessed(const PayloadID& pid) const {
    if (pid.sbn >= blocks_.size()) return false;
    const Block& b = blocks_[pid.sbn];
    return pid.esi < b.guessed.size() && b.guessed[pid.esi];
}

std::uint32_t PassTracker::rank_of(const PayloadID& pid) const {
    if (pid.sbn >= blocks_.size()) return 0;
    const Block& b = blocks_[pid.sbn];
    return pid.esi < b.ranks.size() ? b.ranks[pid.esi] : 0;
}

bool PassTracker::ordered() const {
    // Anchored where two passes began, or from a pass that began at SBN 0, ESI 0.
    if (!agreed_ || !(anchored_ || ranks_from_first_)) return false;
    // A long pass may show some late packets; a short one, none.
    if (fwd_ >= kLongPass) return few_back();
    return fwd_ >= kTrustMoves && back_ == 0;
}

bool PassTracker::behind(const Arrival& a, const SessionView& s) const {
    // A direction seen tells by each block's symbols; the places serve the orders that keep none.
    // Where the pass has nothing of the packet's block, the places tell for those too.
    const auto d = direction(s);
    if (d != SenderOrder::Direction::Unknown) {
        const bool block_seen = a.pid.sbn < blocks_.size() && blocks_[a.pid.sbn].any;
        if (block_seen) return back(a, d);
        if (behind_by_places(a, s)) return true;
        // A symbol no pass placed, on from packets of its block that wait: behind with them (else
        // it would take them into the pass as late ones, and the next pass would begin later).
        const bool block_waits =
            std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return !w.held && w.at.pid.sbn == a.pid.sbn; });
        return block_waits && rank_of(a.pid) == 0 && ahead_of_waiting(a, d);
    }
    if (begins_at_anchor(a, s)) return true;
    // On from a packet that waits there, and short of the pass's front: the sender went on from
    // it, as a pass begun there does.
    if (on_from_anchor_waiting(a)) return true;
    const std::uint32_t front = pass_front();
    if (places_serve() && front != 0) {
        // A symbol first seen where others were lost is placed just after the packet before it,
        // which may be a few places early: that near, the direction of its block tells.
        if (const std::uint32_t r = place_of(a.pid); r != 0) {
            if (r >= front) return false;
            if (front - r > place_margin()) return true;
        }
    }
    return back(a, direction(s));
}

bool PassTracker::begins_at_anchor(const Arrival& a, const SessionView& s) const {
    // Where passes began at a symbol on their own (the first one, those after the carousel's
    // pause) and the short passes since kept the places (two in a row; or three that went back
    // only onto that symbol, as passes cut after it do), a packet at that symbol sent after the
    // pass's newest is the next pass's first: a pass that lost its first packets began later.
    // Where identifications vary without rising, any packet at that symbol: it waits, and the
    // same symbol sent again next tells it was a late packet of the pass. Where they never vary,
    // the network's copy would look the same.
    return s.ids_vary && !whole_start_ && has_anchor_ && anchor_votes_ >= 2 && (agreed_ || short_kept_ >= 2 || short_turned_ >= kTurnedPasses) && back_ == 0 &&
           same_symbol(anchor_, a.pid) && !same_symbol(start_, a.pid);
}

bool PassTracker::on_from_anchor_waiting(const Arrival& a) const {
    // Only where passes began there on their own and the passes since kept the places (a pass
    // kept them, or as many short ones in a row as a random order of a few symbols never keeps).
    if (waiting_.empty() || !has_anchor_ || anchor_votes_ < 2 || !(agreed_ || short_kept_ >= kAnchorHits)) return false;
    if (waiting_.front().held || !same_symbol(waiting_.front().at.pid, anchor_)) return false;
    // In an order of a few places, where any symbol is near the pass's front (in a longer one,
    // the next pass's first ones lie far behind it, and a stride fills gaps near it).
    if (placed_at_least(kLargePlaces)) return false;
    const std::uint32_t r = place_of(a.pid), from = place_of(anchor_), front = pass_front();
    return r != 0 && from != 0 && from < r && r < front;
}

bool PassTracker::passed_in_places(const PayloadID& pid) const {
    const std::uint32_t r = rank_of(pid);
    return r != 0 && (r <= prev_rank_ || r <= front_rank_);
}

bool PassTracker::begins_where_passes_do(const PayloadID& pid, const SessionView& s) const {
    if (!has_anchor_ || !same_symbol(start_, anchor_)) return false;
    if (anchor_.sbn == 0 && anchor_.esi == 0 && direction(s) == SenderOrder::Direction::Rising) return true;
    // Or where one pass began on its own (the first received, or after the pause) and passes
    // began there since, keeping the places counted from it: nothing else tells where a kept
    // order begins, and that cut puts the datagram in the pass before; taken here, the next pass
    // would begin at its symbol, and so every pass after it. Not where this pass went back, nor
    // for a symbol it already went past in the places (they count from the wrong symbol, and
    // it is this pass's own first), nor for SBN 0, ESI 0, where orders that rise begin.
    const bool kept_from_anchor = anchor_votes_ >= 1 && anchor_hits_ >= 2 && anchored_ && (agreed_ || short_kept_ > 0 || fresh_places_) &&
                                  back_ == 0 && !passed_in_places(pid) && !(pid.sbn == 0 && pid.esi == 0);
    // Elsewhere, not for a datagram nearer in identifications to this pass's first than to the
    // pass before's newest: the symbol two passes began at may not be where the order begins,
    // and then that datagram is this pass's own first.
    return (anchor_votes_ >= 2 || kept_from_anchor) && has_before_id_ &&
           (!precedes(prev_newest_id_, s.ip_id) || std::uint16_t(s.ip_id - prev_newest_id_) <= std::uint16_t(first_id_ - s.ip_id));
}

SystemTime::duration PassTracker::usual_gap() const {
    // The longer of the pass's own mean gap and the pass before's: a few packets close together
    // (a late one, a pass just begun) would make any gap look long.
    SystemTime::duration gap = mean_gap_;
    if (taken_ > 1 && last_ > start_time_) gap = std::max(gap, pass_gap());
    return gap;
}

SystemTime::duration PassTracker::pass_gap() const {
    // Where most of its gaps were not pauses (else its packets come that far apart).
    const std::uint32_t gaps = taken_ - 1;
    if (pauses_ == 0 || gaps < 2 * pauses_ + 1 || last_ - start_time_ <= paused_) return (last_ - start_time_) / gaps;
    return (last_ - start_time_ - paused_) / (gaps - pauses_);
}

void PassTracker::note_pause(const PayloadID& pid, const SessionView* s) {
    // In an order of no direction, a pass that lost its first packets comes after the pause a
    // few places on from where the pauses' passes began: it tells nothing of where the order
    // begins, and would part the two pauses in a row that show it.
    if (has_pause_ && agreed_ && s && direction(*s) == SenderOrder::Direction::Unknown && placed_at_least(3) && few_places_on(pause_, pid)) return;
    if (has_pause_) {
        prev_pause_ = pause_;
        has_prev_pause_ = true;
    }
    pause_ = pid;
    has_pause_ = true;
}

bool PassTracker::first_unplaced(const Arrival& a, const SessionView& s) const {
    if (a.pid.sbn != 0 || a.pid.esi != 0 || rank_of(a.pid) != 0 || !counts_from_second() || prev_rank_ == 0) return false;
    if (!(agreed_ || keeps_places()) || !placed_at_least(3) || direction(s) == SenderOrder::Direction::Falling) return false;
    // At the end of the places, where a pass begins again.
    const std::uint32_t high = rank_range().second;
    return prev_rank_ <= high && high - prev_rank_ <= place_margin();
}

bool PassTracker::few_places_on(const PayloadID& from, const PayloadID& pid) const {
    const std::uint32_t ra = rank_of(from), rb = rank_of(pid);
    if (ra == 0 || rb == 0 || ra == rb) return false;
    // Going round the places where `pid` is placed before `from`.
    const std::uint64_t on = rb > ra ? rb - ra : std::uint64_t(rb) + rank_range().second + kSpacing - ra;
    return on <= place_margin();
}

bool PassTracker::between_taken(const Arrival* also) const {
    // Of the waiting packets of the first one's block (and `also`), by ESI: how many have a
    // symbol the pass took between them and the next.
    const std::uint32_t sbn = waiting_.front().at.pid.sbn;
    std::array<std::pair<std::uint32_t, std::uint32_t>, kMaxWaiting + 1> w{};  // ESI, symbols
    std::size_t n = 0;
    for (const Waiting& x : waiting_) {
        if (x.at.pid.sbn == sbn && n < kMaxWaiting) w[n++] = {x.at.pid.esi, x.at.n};
    }
    if (also && also->pid.sbn == sbn) w[n++] = {also->pid.esi, also->n};
    std::sort(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n));
    std::size_t pairs = 0, split = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint64_t from = std::uint64_t(w[i - 1].first) + w[i - 1].second;
        if (from >= w[i].first) continue;
        ++pairs;
        split += held(PayloadID{sbn, static_cast<std::uint32_t>(from), std::nullopt}, static_cast<std::uint32_t>(w[i].first - from));
    }
    return pairs > 0 && 2 * split >= pairs;
}

bool PassTracker::on_from_first_waiting(const Arrival& a, bool held) const {
    const std::uint32_t r = rank_of(a.pid), rw = rank_of(waiting_.front().at.pid);
    return !held && r != 0 && rw != 0 && r > rw;
}

bool PassTracker::after_gaps(const Arrival& a, std::uint32_t gaps) const {
    return taken_ > 0 && a.time > last_ && a.time - last_ > gaps * usual_gap();
}

bool PassTracker::after_own_pause(const Arrival& a, std::uint32_t gaps) const {
    return after_gaps(a, gaps) && a.time - last_ > RecentDatagrams::kCopyDelay;
}

bool PassTracker::comes_around(const Arrival& a, const SessionView& s) const {
    // Of two symbols, no pass confirms the places; SBN 0, ESI 0 all the same, as orders that
    // rise begin there, unless the sender falls (ESI 0 last: a pause within its pass would cut
    // it there). Else a pass that lost its first packet would take the next pass's, and every
    // pass after would be cut so.
    if (a.pid.sbn == 0 && a.pid.esi == 0 && has_ranks_ && direction(s) != SenderOrder::Direction::Falling && !placed_at_least(3)) return true;
    // Where the object's packets came after its pause the time before too: in an order of no
    // direction, the places kept or not (two pauses in a row at one symbol are the carousel's).
    const bool at_pause = has_pause_ && same_symbol(pause_, a.pid);
    if (at_pause && direction(s) == SenderOrder::Direction::Unknown) return true;
    // Kept by a pass, or by this one so far (a pass's keeping counts when it ends).
    if (!agreed_ && !(has_ranks_ && keeps_places())) return false;
    if (at_pause || (has_anchor_ && same_symbol(anchor_, a.pid))) return true;
    // Between the pass's first place and a few places behind its newest (in an order of a few
    // places, a quarter of them: after the pause, nothing the network moves comes so late),
    // going round the order where the pass was cut past its end.
    const std::uint32_t r = rank_of(a.pid);
    if (r == 0 || first_rank_ == 0 || prev_rank_ == 0) return false;
    const std::uint32_t margin = place_margin();
    if (first_rank_ <= prev_rank_) return r >= first_rank_ && r + margin < prev_rank_;
    return r >= first_rank_ || r + margin < prev_rank_;
}

std::uint32_t PassTracker::place_margin() const {
    // A symbol placed just after the packet before it may be a few places early; in an order of
    // a few places, a quarter of them.
    return std::clamp<std::uint32_t>(places_span_ / 4, kSpacing, kDepth * kSpacing);
}

std::uint32_t PassTracker::pass_front() const {
    // A pass of one packet so far is where that packet is.
    return front_rank_ != 0 ? front_rank_ : taken_ == 1 ? prev_rank_ : 0;
}

bool PassTracker::from_first() const { return has_ranks_ && ranks_from_first_ && few_back(); }

bool PassTracker::places_serve() const {
    // A pass of one packet so far (begun on a symbol held) shows nothing of the order yet.
    return ordered() || (taken_ == 1 && agreed_ && (anchored_ || ranks_from_first_));
}

bool PassTracker::far_ahead(const Arrival& a) const {
    if (!(ordered() || from_first()) || prev_rank_ == 0) return false;
    // From where the pass got to: a late packet just before puts the pass no further back.
    const std::uint32_t from = std::max(prev_rank_, pass_front());
    const std::uint32_t r = rank_of(a.pid);
    return r != 0 && r > from && r - from > kDepth * kSpacing;
}

bool PassTracker::behind_by_places(const Arrival& a, const SessionView& s) const {
    // The places of a pass that began at a rising sender's first symbol are its order, before
    // another pass confirms them.
    const bool places = ordered() || (from_first() && direction(s) == SenderOrder::Direction::Rising);
    const std::uint32_t front = pass_front();
    if (!places || front == 0) return false;
    const std::uint32_t r = rank_of(a.pid);
    return r != 0 && r < front && front - r > place_margin();
}

bool PassTracker::goes_on_from_waiting(const Arrival& a, const SessionView& s) const {
    const auto d = direction(s);
    if (d != SenderOrder::Direction::Unknown) return ahead_of_waiting(a, d);
    if (ordered()) {
        if (const std::uint32_t r = place_of(a.pid)) {
            // In the order as it goes from where the places count from: SBN 0, ESI 0 of a stride
            // may have been placed last (a first pass that lacked it took it late).
            const std::uint32_t from = anchored_at_first() ? place_of(anchor_) : 0;
            const auto key = [from](std::uint32_t x) { return std::pair(x < from, x); };
            for (const Waiting& w : waiting_) {
                const std::uint32_t rw = place_of(w.at.pid);
                if (rw != 0 && key(r) <= key(rw)) return false;
            }
            return true;
        }
    }
    return ahead_of_waiting(a, direction(s));
}

void PassTracker::place(Block& b, const Arrival& a, bool next_sent) {
    const std::uint32_t esi = a.pid.esi;
    if (esi >= b.cur.size()) {
        // Within the budget of places, as for the marks.
        std::uint64_t places = 0;
        for (const Block& other : blocks_) places += other.cur.size();
        // As far as the block's bits go (allocated once or twice per block, not symbol by symbol).
        const std::uint64_t want = std::max<std::uint64_t>({std::uint64_t(esi) + 1, 2 * b.cur.size(), std::uint64_t(b.bits.size()) * 64});
        if (places - b.cur.size() + want > kMaxMarks) return;
        b.cur.resize(want, 0);
        b.ranks.resize(want, 0);
        b.guessed.resize(want, false);
        b.went_back.resize(want, false);
    }
    if (b.cur[esi] == 0 && next_cur_ < kMaxMarks) b.cur[esi] = ++next_cur_ * kSpacing;
    std::uint32_t r = b.ranks[esi];
    if (r == 0 && prev_rank_ == 0 && a.pid.sbn == 0 && esi == 0 && counts_from_second()) {
        // SBN 0, ESI 0 first in a pass, where the places count from ESI 1: just before it, and
        // the sender's order begins there (see `first_unplaced`).
        const std::uint32_t ra = rank_of(anchor_);
        if (ra > 1) {
            r = b.ranks[esi] = ra - 1;
            anchor_ = a.pid;
            b.guessed[esi] = true;
            stride_known_ = false;
            if (blocks_.size() == 1) note_round();
        }
    } else if (r == 0 && has_ranks_ && prev_rank_ != 0 && back_ * kBackShare <= fwd_) {
        // First seen now, in a pass that keeps the order: just after the packet before it.
        r = b.ranks[esi] = prev_rank_ + 1;
        b.guessed[esi] = true;
        stride_known_ = false;
        if (blocks_.size() == 1) note_round();
    } else if (r != 0 && r == prev_rank_ + 1 && b.guessed[esi] && next_sent) {
        // Sent next after the packet it was placed just after, nothing between: the place holds.
        // Left a guess, a pass that decoded would take it as the next pass's first, and every
        // pass after would begin a packet late.
        b.guessed[esi] = false;
    } else if (r != 0 && r < prev_rank_ && b.guessed[esi] && keeps_places()) {
        // Placed so where the packets before it were lost, it may be places early: a pass that
        // keeps the order so far and goes back at it places it again, after the packet before it.
        r = b.ranks[esi] = prev_rank_ + 1;
        stride_known_ = false;
    } else if (r != 0 && next_sent && agreed_ && (back_ == 0 || keeps_places())) {
        // Sent right after the packet before it, nothing between, yet placed a little before it,
        // the last time it was so sent too: the places came from a pass the network reordered
        // before identifications were seen to rise. Left so, every pass would go back there, and
        // a pass that keeps the places no longer shows it.
        // Not the anchor: the places count from it, and passes begin there.
        const bool back_now = r < prev_rank_ && prev_rank_ - r <= place_margin() && !(has_anchor_ && same_symbol(anchor_, a.pid));
        const bool again = back_now && b.went_back[esi];
        if (again) {
            r = b.ranks[esi] = prev_rank_ + 1;
            stride_known_ = false;
        }
        b.went_back[esi] = back_now && !again;
    }
    if (r == 0) return;
    if (first_rank_ == 0) first_rank_ = r;
    if (prev_rank_ != 0) {
        if (r > prev_rank_) ++fwd_;
        if (r < prev_rank_) {
            ++back_;
            if (prev_rank_ - r > kNetworkBack) ++far_back_;
            if (has_anchor_ && same_symbol(a.pid, anchor_) && !same_symbol(start_, anchor_)) ++back_to_anchor_;
        }
    }
    // The front is where the pass got to, as the packet after confirms: a symbol placed wrong
    // does not move it.
    // After a move back, the run that goes on from there is where the pass is (those before it
    // were placed wrong).
    // Not where the packet after jumps far past it: that one was placed wrong.
    if (prev_rank_ != 0 && r > prev_rank_) {
        front_rank_ = went_back_ && r - prev_rank_ <= kDepth * kSpacing ? prev_rank_ : std::max(front_rank_, prev_rank_);
    }
    went_back_ = prev_rank_ != 0 && r < prev_rank_;
    prev_rank_ = r;
    prev_guessed_ = b.guessed[esi];
    // A long pass in the places kept shows the order without waiting for its end.
    if (fwd_ >= kAgreeInPass && back_ * kBackShareInPass <= fwd_) agreed_ = true;
}

void PassTracker::anchor_ranks() {
    anchored_ = false;
    const std::uint32_t ra = rank_of(anchor_);
    if (ra == 0) return;
    const auto [low, high] = rank_range();
    anchored_ = true;
    places_span_ = high - low;
    if (ra == low) return;
    // The order turned so that it begins at the anchor: the places after it first, then those
    // before it.
    const std::uint64_t cycle = std::uint64_t(high) + kSpacing;
    for (Block& b : blocks_) {
        for (std::uint32_t& r : b.ranks) {
            if (r == 0) continue;
            const std::uint64_t moved = r >= ra ? std::uint64_t(r) - ra + kSpacing : std::uint64_t(r) + cycle - ra + kSpacing;
            r = static_cast<std::uint32_t>(std::min<std::uint64_t>(moved, UINT32_MAX));
        }
    }
}

std::pair<std::uint32_t, std::uint32_t> PassTracker::rank_range() const {
    std::uint32_t low = UINT32_MAX, high = 0;
    for (const Block& b : blocks_) {
        for (const std::uint32_t r : b.ranks) {
            if (r == 0) continue;
            low = std::min(low, r);
            high = std::max(high, r);
        }
    }
    return {low, high};
}

bool PassTracker::placed_at_least(std::uint32_t n) const {
    std::uint32_t placed = 0;
    for (const Block& b : blocks_) {
        for (const std::uint32_t r : b.ranks) {
            if (r != 0 && ++placed >= n) return true;
        }
    }
    return false;
}

void PassTracker::settle_order() {
    settle_places();
    if (rises_round_ && (agreed_ || short_kept_ > 0)) round_kept_ = true;
}

bool PassTracker::places_rise_round() const {
    // An object of several blocks, or of more symbols than a run that shows the order, shows it
    // by its own moves (where its pauses showed where its order begins, `direction` asks them).
    const Block* one = one_block();
    if (!one) return false;
    const Block& b = *one;
    const std::uint64_t k = partition_.nb_source_symbols(0);
    std::array<std::pair<std::uint32_t, std::uint32_t>, SenderOrder::kSeen> places{};
    std::size_t n = 0;
    for (std::uint32_t esi = 0; esi < b.ranks.size(); ++esi) {
        if (b.ranks[esi] == 0) continue;
        // Repair symbols sent first go round as those sent last do: only source symbols tell.
        if (esi >= k || n == places.size()) return false;
        places[n++] = {b.ranks[esi], esi};
    }
    if (n < 3 || b.ranks[0] == 0) return false;
    std::sort(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(n));
    if (places[0].second == 0) return false;  // cut where a rising order begins
    std::size_t turns = 0;
    for (std::size_t i = 0; i < n; ++i) turns += places[(i + 1) % n].second < places[i].second;
    return turns == 1;
}

bool PassTracker::places_repair_first() const {
    // Of an object of one block of a few symbols: every repair symbol placed before every source
    // symbol placed.
    const Block* one = one_block();
    if (!one || one->ranks.size() > 64) return false;
    const Block& b = *one;
    const std::uint64_t k = partition_.nb_source_symbols(0);
    std::uint32_t repair_high = 0, source_low = UINT32_MAX;
    for (std::uint32_t esi = 0; esi < b.ranks.size(); ++esi) {
        if (b.ranks[esi] == 0) continue;
        if (esi >= k) repair_high = std::max(repair_high, b.ranks[esi]);
        else source_low = std::min(source_low, b.ranks[esi]);
    }
    return repair_high != 0 && source_low != UINT32_MAX && repair_high < source_low;
}

std::uint32_t PassTracker::any_stride_step(bool turned) const {
    if (const std::uint32_t step = stride_step(turned)) return step;
    // Or one through the whole object, its blocks interleaved.
    return learned_ && partition_.nb_blocks > 1 ? stride_step(turned, 2, true) : 0;
}

std::uint32_t PassTracker::places_stride_round(bool turned) const {
    if (const std::uint32_t step = any_stride_step(turned)) return step;
    // Or rising over three blocks or more in turn, counted from a source symbol within a block
    // or from one no pass began at on its own: a rising sender whose first pass received lost
    // its first packets (or a capture begun within a pass), the passes since cut where it was.
    // Blocks kept in an order that goes round so from another block begin at a block's first
    // symbol, where passes begin on their own (the first received, after the pause).
    const bool rising = learned_ && partition_.nb_blocks >= 3 && has_anchor_ && (anchor_.esi != 0 || anchor_votes_ == 0) &&
                        anchor_.esi < partition_.nb_source_symbols(anchor_.sbn) && stride_step(turned, 1) == 1;
    return rising ? 1 : 0;
}

std::uint32_t PassTracker::stride_step(bool turned, std::uint32_t least, bool over_object) const {
    // The places, from SBN 0, ESI 0 on (where they count from elsewhere): a stride over the
    // blocks in turn, each 0, s, 2s, ..., then 1, 1 + s, ..., for some s of `least` or more (of
    // 1: rising, block after block).
    if (blocks_.empty() || blocks_[0].ranks.empty() || blocks_[0].ranks[0] == 0) return 0;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> placed;  // rank, SBN, ESI
    // With `over_object`, the whole object's symbols numbered block after block, as one block (a
    // stride through the whole object): each block's source symbols, then the repair symbols
    // placed of it.
    std::uint64_t offset = 0;
    for (std::uint32_t sbn = 0; sbn < blocks_.size(); ++sbn) {
        const Block& b = blocks_[sbn];
        std::uint64_t n = learned_ ? partition_.nb_source_symbols(sbn) : 0;
        for (std::uint32_t esi = 0; esi < b.ranks.size(); ++esi) {
            if (b.ranks[esi] == 0) continue;
            if (!over_object) {
                placed.emplace_back(b.ranks[esi], sbn, esi);
            } else {
                placed.emplace_back(b.ranks[esi], 0, static_cast<std::uint32_t>(offset + esi));
                n = std::max<std::uint64_t>(n, esi + 1);
            }
        }
        offset += n;
    }
    if (placed.size() < 8) return 0;
    std::sort(placed.begin(), placed.end());
    const auto zero = std::find_if(placed.begin(), placed.end(), [](const auto& x) { return std::get<1>(x) == 0 && std::get<2>(x) == 0; });
    if (turned && zero == placed.begin()) return 0;  // they count from there
    std::rotate(placed.begin(), zero, placed.end());
    std::uint32_t step = UINT32_MAX;
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const auto& [r0, b0, e0] = placed[i - 1];
        const auto& [r1, b1, e1] = placed[i];
        if (b0 == b1 && e1 > e0) step = std::min(step, e1 - e0);
    }
    if (step < least || step == UINT32_MAX) return 0;
    // Packets of several symbols rising step so too: a stride goes over its blocks again.
    if (step > 1 && std::none_of(placed.begin(), placed.end(), [&](const auto& x) { return std::get<2>(x) % step != 0; })) return 0;
    // A few symbols placed a few places wrong (first seen where others were lost) aside; of 32
    // places or more, also more that the network moved by a few places (a move back that stays
    // past one of the three placed before the one it follows is a short one; the rest go back
    // further).
    const auto key = [step](const auto& x) { return std::tuple(std::get<1>(x), std::get<2>(x) % step, std::get<2>(x)); };
    std::size_t against = 0, far = 0;
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const auto& [r0, b0, e0] = placed[i - 1];
        const auto& [r1, b1, e1] = placed[i];
        // Rising over the blocks in turn: never back to an earlier block.
        if (step == 1 && b1 < b0) return 0;
        if (key(placed[i - 1]) < key(placed[i])) continue;
        ++against;
        bool near = false;
        for (std::size_t j = 2; j <= 4 && j <= i && !near; ++j) near = key(placed[i - j]) < key(placed[i]);
        if (!near) ++far;
    }
    const std::size_t n = placed.size();
    return against * 16 <= n || (n >= 32 && far * 16 <= n && against * 4 <= n) ? step : 0;
}

std::uint32_t PassTracker::place_of(const PayloadID& pid) const {
    if (const std::uint32_t r = rank_of(pid); r != 0) return r;
    // A symbol no pass placed, where kept places form a stride counted from where it begins (the
    // first symbol of a round of block 0): just after the symbol before it in the stride.
    if (!agreed_ || !anchored_ || !has_anchor_ || anchor_.sbn != 0) return 0;
    if (!stride_known_) {
        stride_ = stride_step(false);
        stride_known_ = true;
    }
    if (stride_ == 0 || !anchored_at_round(stride_)) return 0;
    // The symbols before it in its round of the block, a few at most.
    std::uint32_t esi = pid.esi;
    for (int i = 0; i < 16 && esi >= stride_; ++i) {
        esi -= stride_;
        if (const std::uint32_t r = rank_of({pid.sbn, esi, std::nullopt})) return r + 1;
    }
    if (esi >= stride_) return 0;
    // Else the last placed of the round before (each block's rounds go round from the one the
    // stride begins with), or of the block before.
    const auto last_of = [&](std::uint32_t sbn, std::optional<std::uint32_t> round) {
        std::uint32_t best = 0;
        if (sbn >= blocks_.size()) return best;
        const Block& b = blocks_[sbn];
        for (std::uint32_t e = round.value_or(0); e < b.ranks.size(); e += round ? stride_ : 1) best = std::max(best, b.ranks[e]);
        return best;
    };
    std::uint32_t r = 0;
    if (esi != anchor_.esi) r = last_of(pid.sbn, (esi + stride_ - 1) % stride_);
    else if (pid.sbn > 0) r = last_of(pid.sbn - 1, std::nullopt);
    return r == 0 ? 0 : r + 1;
}

void PassTracker::tell_stride(const SessionView& s) {
    if (!s.order || s.order->stride() != 0 || !learned_ || blocks_.empty() || !agreed_ || !anchored_ || !anchored_at_first()) return;
    // Not where block 0's first 16 symbols are placed rising, as most senders' are: a stride of
    // s places ESI s before ESI 1 (a stride of 16 or more is not told so).
    const Block& b = blocks_[0];
    const std::size_t n = std::min<std::size_t>({b.ranks.size(), partition_.nb_source_symbols(0), 16});
    bool rising = n >= 2;
    for (std::size_t esi = 1; esi < n && rising; ++esi) rising = b.ranks[esi] != 0 && b.ranks[esi] > b.ranks[esi - 1];
    if (rising) return;
    if (const std::uint32_t step = any_stride_step(false)) s.order->note_stride(step);
}

void PassTracker::anchor_stride(bool turned) {
    // Its order begins there (two passes in a row after a pause that lost their first packets
    // show the symbol a few places on; the pauses count afresh).
    if (anchored_at_first()) return;
    const PayloadID first{0, 0, std::nullopt};
    const bool pauses_late = pause_anchor_ && has_anchor_ && few_places_on(first, anchor_);
    if (pause_anchor_ && !pauses_late) return;
    // Not where passes begin at the first symbol of another round of block 0: a sender may begin
    // its stride at any round (one whose first pass lost a whole round shows the same places).
    const std::uint32_t step = places_stride_round(turned);
    if (step == 0 || (step > 1 && anchored_at_round(step))) return;
    if (pauses_late) pause_anchor_ = has_prev_pause_ = false;
    anchor_ = first;
    has_anchor_ = true;
    anchor_votes_ = 2;
    anchor_hits_ = 1;
}

void PassTracker::note_round() {
    repair_first_ = places_repair_first();
    if (repair_first_) repair_from_ = static_cast<std::uint32_t>(partition_.nb_source_symbols(0));
    rises_round_ = places_rise_round();
    if (!rises_round_) round_kept_ = false;
}

void PassTracker::settle_places() {
    fresh_places_ = false;
    if (has_ranks_ && keeps_places()) {
        agreed_ = true;
        // Kept places that form a stride from SBN 0, ESI 0 but count from another symbol: a
        // stride sender whose first pass received lost its first packets (or a capture begun
        // within a pass).
        anchor_stride(true);
        return;
    }
    // Too few moves to tell: the places stay as they are.
    if (has_ranks_ && fwd_ + back_ < kTrustMoves) {
        // A pass in a row that went forward, none against: up to 8.
        const auto in_a_row = [&](std::uint32_t& passes, bool against) {
            if (against) passes = 0;
            else if (fwd_ > 0) passes = std::min<std::uint32_t>(passes + 1, kAnchorHits);
        };
        in_a_row(short_kept_, back_ > 0);
        // Of two symbols, every pass goes so.
        in_a_row(short_turned_, back_ > back_to_anchor_ || !placed_at_least(3));
        return;
    }
    short_kept_ = short_turned_ = 0;
    if (next_cur_ < 2) return;
    // The first pass, or one in another order: its own order replaces the places, and they
    // count from where that pass began, as from a first pass, until passes show otherwise.
    for (Block& b : blocks_) {
        b.ranks = b.cur;
        b.guessed.assign(b.ranks.size(), false);
        b.went_back.assign(b.ranks.size(), false);
    }
    has_ranks_ = true;
    places_span_ = (next_cur_ - 1) * kSpacing;
    agreed_ = false;
    fresh_places_ = true;
    if (!pause_anchor_ && has_start_) {
        if (!same_symbol(anchor_, start_)) anchor_votes_ = start_on_its_own_ ? 1 : 0;
        anchor_ = start_;
        has_anchor_ = true;
        anchor_hits_ = 1;
    }
    ranks_from_first_ = has_start_ && start_.sbn == 0 && start_.esi == 0;
    note_round();
}

void PassTracker::take(const Arrival& a, const SessionView* s) {
    const std::uint32_t sbn = a.pid.sbn, esi = a.pid.esi;
    // The pass's second packet, sent before its first and nearer to it in identifications than
    // to the pass before's newest: the pass's own first datagram, come second. The pass began
    // there, and that is what tells where passes begin (else a pass whose first two the network
    // swapped would show the sender's second symbol, and a carousel's pauses with it).
    if (begun_.pending && taken_ >= 1) {
        begun_.pending = false;
        if (s && s->ids_rise && has_first_id_ && precedes(a.ip_id, first_id_) &&
            std::uint16_t(first_id_ - a.ip_id) < std::uint16_t(a.ip_id - prev_newest_id_) && !same_symbol(a.pid, start_)) {
            begin_again(a.pid, s);
        }
    }
    const std::uint32_t top = last_esi(a.pid, a.n);
    if (sbn < block_limit()) {
        if (blocks_.size() <= sbn) blocks_.resize(sbn + 1);
        Block& b = blocks_[sbn];
        // The move from the block's newest symbol in send order; a late packet makes none.
        const bool late = b.front && s && s->ids_rise && precedes(a.ip_id, b.front_id);
        if (s && s->order && !late) {
            if (b.front && esi != b.front_esi) record_move(b, a, top, s->order);
            b.front = true;
            b.front_esi = esi;
            b.front_id = a.ip_id;
        }
        if (!b.any) {
            b.first_esi = esi;
            b.whole_run = true;
        }
        b.high = b.any ? std::max(b.high, top) : top;
        top_esi_ = std::max(top_esi_, top);
        if (!learned_ || partition_.nb_blocks <= sbn || esi < partition_.nb_source_symbols(sbn)) {
            b.source_high = b.sources == 0 ? top : std::max(b.source_high, top);
            b.source_low = b.sources++ == 0 ? esi : std::min(b.source_low, esi);
        }
        b.low = b.any ? std::min(b.low, esi) : esi;
        b.any = true;
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(top) + 1, block_cap(sbn));
        if (end > std::uint64_t(b.bits.size()) * 64) {
            std::uint64_t words = 0;
            for (const Block& other : blocks_) words += other.bits.size();
            const std::uint64_t want = (end + 63) / 64;
            if ((words - b.bits.size() + want) * 64 <= kMaxBits) b.bits.resize(want, 0);
        }
        const std::uint64_t stop = std::min<std::uint64_t>(end, std::uint64_t(b.bits.size()) * 64);
        for (std::uint64_t i = esi; i < stop; ++i) b.bits[i / 64] |= std::uint64_t(1) << (i % 64);
        if (s && !(s->ids_rise && has_id_ && precedes(a.ip_id, newest_id_))) {
            // Sent next after the pass's newest, as its closest two (or the last pass's) show.
            const std::uint32_t closest = std::max<std::uint32_t>(1, min_step_ != 0 ? min_step_ : prev_min_step_);
            const bool next_sent = s->ids_rise && has_id_ && precedes(newest_id_, a.ip_id) && std::uint16_t(a.ip_id - newest_id_) <= closest;
            place(b, a, next_sent);
        }
        if (s && s->ids_vary && esi < stop) {
            if (esi >= b.marks.size()) {
                std::uint64_t marks = 0;
                for (const Block& other : blocks_) marks += other.marks.size();
                const std::uint64_t want = std::max<std::uint64_t>(std::uint64_t(esi) + 1, std::min<std::uint64_t>(stop, 2 * b.marks.size()));
                if (marks - b.marks.size() + want <= kMaxMarks) b.marks.resize(want, 0);
            }
            if (esi < b.marks.size()) b.marks[esi] = mark_of(a.ip_id, a.fingerprint);
        }
    }
    if (s && after_own_pause(a, note_gaps(s))) {
        note_pause(a.pid, s);
        // The pass went on after the object's pause: its usual gap leaves that one out.
        paused_ += a.time - last_;
        ++pauses_;
    }
    ++taken_;
    if (s && s->ids_rise && has_first_id_ && precedes(a.ip_id, first_id_)) took_earlier_ = true;
    if (has_id_ && precedes(newest_id_, a.ip_id)) {
        const std::uint32_t step = std::uint16_t(a.ip_id - newest_id_);
        if (min_step_ == 0 || step < min_step_) min_step_ = step;
    }
    if (!has_id_ || precedes(newest_id_, a.ip_id)) newest_id_ = a.ip_id;
    has_id_ = true;
    last_ = std::max(last_, a.time);
    last_input_ = std::max(last_input_, a.input);
}

}  // namespace flute
