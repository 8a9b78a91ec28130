// RaptorQ block and object codecs on top of the solver.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "raptor/src/raptorq.hpp"
#include "raptor/src/buffers.hpp"
#include "raptor/src/raptorq/internal.hpp"

namespace raptor::raptorq {
namespace {

// Splits an object into source blocks, encodes each block into numbered symbols and rebuilds the
// object from whichever symbols arrive. The partition and sub-block layout are validated first,
// and the later size and offset arithmetic relies on them. On the sending side a block is padded,
// rearranged into symbols and solved once for its intermediate symbols, from which symbols are
// then summed on demand. On the receiving side symbols are stored as they come, and the solver
// runs only when enough are present and a source symbol is missing. Finished blocks return to
// object order, and the padding is cut off when the object is joined. Buffers are recycled per
// thread.
IoError invalid(std::string msg) { return IoError(common::IoErrorKind::InvalidInput, std::move(msg)); }

// Rounds up, so 2500 bytes in symbols of 1000 give 3; b must not be zero, which callers ensure by
// checking T and N beforehand.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// OTI and partitioning

Result<OTI> OTI::parse(std::span<const uint8_t> c, std::span<const uint8_t> s) {
    if (c.size() != 8 || s.size() != 4)
        return invalid("RaptorQ OTI needs 8 common and 4 scheme-specific bytes");
    OTI o;
    // F is a 40-bit big-endian number; byte 5 is skipped here and written as zero by write().
    // Value ranges are not checked until ObjectPartition::create.
    for (int i = 0; i < 5; ++i) o.F = (o.F << 8) | c[static_cast<size_t>(i)];
    o.T = static_cast<uint16_t>((c[6] << 8) | c[7]);
    o.Z = s[0];
    o.N = static_cast<uint16_t>((s[1] << 8) | s[2]);
    o.Al = s[3];
    return o;
}

void OTI::write(uint8_t c[8], uint8_t s[4]) const {
    for (int i = 0; i < 5; ++i) c[i] = static_cast<uint8_t>(F >> (8 * (4 - i)));
    c[5] = 0;
    c[6] = static_cast<uint8_t>(T >> 8);
    c[7] = static_cast<uint8_t>(T);
    s[0] = Z;
    s[1] = static_cast<uint8_t>(N >> 8);
    s[2] = static_cast<uint8_t>(N);
    s[3] = Al;
}

Result<SubBlockLayout> SubBlockLayout::create(uint32_t T, uint32_t N, uint32_t Al) {
    if (T == 0) return invalid("RaptorQ symbol size is 0");
    if (Al == 0) return invalid("RaptorQ symbol alignment is 0");
    if (T % Al != 0)
        return invalid("RaptorQ symbol size " + std::to_string(T) + " is not a multiple of the alignment " +
                       std::to_string(Al));
    if (N == 0) return invalid("RaptorQ number of sub-blocks is 0");
    const uint32_t units = T / Al;
    if (N > units)
        return invalid("RaptorQ " + std::to_string(N) + " sub-blocks cannot split a symbol of " +
                       std::to_string(units) + " alignment units");
    SubBlockLayout l;
    l.T = T;
    l.N = N;
    l.Al = Al;
    // The units are spread as evenly as possible: NL sub-symbols of TL units, then NS of TS units.
    // With T = 16, Al = 4 and N = 3 there are 4 units, giving TL = 2, TS = 1, NL = 1 and NS = 2.
    // Since N is at most the number of units, TS is at least 1.
    l.TL = static_cast<uint32_t>(ceil_div(units, N));
    l.TS = units / N;
    l.NL = units - l.TS * N;
    l.NS = N - l.NL;
    return l;
}

// Transposes a block stored sub-block after sub-block into whole symbols, each made of one piece
// from every sub-block. When either span is not exactly K*T bytes it returns without writing, so
// callers must size both beforehand.
void block_to_symbols(const SubBlockLayout& layout, uint32_t K, std::span<const uint8_t> block,
                      std::span<uint8_t> symbols) {
    const size_t T = layout.T;
    if (block.size() != K * T || symbols.size() != K * T) return;
    if (layout.N == 1) {
        std::memcpy(symbols.data(), block.data(), block.size());
        return;
    }
    for (uint32_t j = 0; j < layout.N; ++j) {
        const size_t off = layout.sub_symbol_offset(j), sz = layout.sub_symbol_size(j);
        // The sub-blocks before this one hold K pieces each, hence K * off. With K = 3 and two
        // sub-symbols of 4 bytes, the second piece of symbol 1 is read at 12 + 4 = 16 and written
        // at 8 + 4 = 12.
        const uint8_t* src = block.data() + K * off;
        for (uint32_t i = 0; i < K; ++i) std::memcpy(symbols.data() + i * T + off, src + i * sz, sz);
    }
}

// Exact inverse of block_to_symbols, with the same offsets and the same silent return on a size
// mismatch.
void symbols_to_block(const SubBlockLayout& layout, uint32_t K, std::span<const uint8_t> symbols,
                      std::span<uint8_t> block) {
    const size_t T = layout.T;
    if (block.size() != K * T || symbols.size() != K * T) return;
    if (layout.N == 1) {
        std::memcpy(block.data(), symbols.data(), block.size());
        return;
    }
    for (uint32_t j = 0; j < layout.N; ++j) {
        const size_t off = layout.sub_symbol_offset(j), sz = layout.sub_symbol_size(j);
        uint8_t* dst = block.data() + K * off;
        for (uint32_t i = 0; i < K; ++i) std::memcpy(dst + i * sz, symbols.data() + i * T + off, sz);
    }
}

Result<ObjectPartition> ObjectPartition::create(const OTI& oti) {
    if (oti.F > kMaxTransferLength)
        return invalid("RaptorQ transfer length " + std::to_string(oti.F) + " is too large");
    // Must come before the division by T below, because this call is what rejects T = 0.
    auto sub = SubBlockLayout::create(oti.T, oti.N, oti.Al);
    if (!sub) return std::move(sub).error();
    if (oti.Z == 0) return invalid("RaptorQ number of source blocks is 0");
    ObjectPartition p;
    p.oti = oti;
    p.sub = *sub;
    p.Kt = ceil_div(oti.F, oti.T);
    // An empty object is valid and has no blocks. Returning here keeps it from failing the next
    // check, where any Z exceeds zero symbols.
    if (p.Kt == 0) return p;
    if (oti.Z > p.Kt)
        return invalid("RaptorQ object of " + std::to_string(p.Kt) + " symbols cannot fill " +
                       std::to_string(oti.Z) + " source blocks");
    // The first ZL blocks get KL symbols and the other ZS get KS. For Kt = 10 and Z = 4 that is KL
    // = 3, KS = 2, ZL = 2 and ZS = 2, and 2*3 + 2*2 = 10. Z <= Kt keeps KS at 1 or more, so no
    // block is empty.
    const uint64_t KL = ceil_div(p.Kt, oti.Z);
    if (KL > kMaxSourceSymbols)
        return invalid("RaptorQ source blocks of " + std::to_string(KL) + " symbols exceed 56403");
    p.KL = static_cast<uint32_t>(KL);
    p.KS = static_cast<uint32_t>(p.Kt / oti.Z);
    p.ZL = static_cast<uint32_t>(p.Kt - uint64_t{p.KS} * oti.Z);
    p.ZS = oti.Z - p.ZL;
    return p;
}

uint64_t ObjectPartition::block_offset(uint32_t sbn) const {
    // The larger blocks come first, so in that example block 3 starts after 2*3 + 1*2 = 8 symbols.
    // The products are 64-bit because objects can exceed 4 GiB.
    const uint64_t syms = sbn < ZL ? uint64_t{sbn} * KL : uint64_t{ZL} * KL + uint64_t{sbn - ZL} * KS;
    return syms * oti.T;
}

uint64_t ObjectPartition::block_object_bytes(uint32_t sbn) const {
    if (sbn >= block_count()) return 0;
    const uint64_t off = block_offset(sbn);
    const uint64_t full = uint64_t{block_symbols(sbn)} * oti.T;
    // Only real object bytes count, not the padding of the last symbol. With F = 95, T = 10 and
    // the same split, block 3 starts at byte 80 and spans 20 bytes, of which 15 belong to the
    // object.
    return off >= oti.F ? 0 : std::min(full, oti.F - off);
}

// ---------------------------------------------------------------------------------------------
// Block encoder

Result<BlockEncoder> BlockEncoder::create(uint32_t K, uint32_t T, std::span<const uint8_t> symbols) {
    auto p = BlockParams::for_k(K);
    if (!p) return std::move(p).error();
    if (T == 0) return invalid("RaptorQ symbol size is 0");
    if (symbols.size() != static_cast<size_t>(K) * T)
        return invalid("RaptorQ source block of " + std::to_string(symbols.size()) + " bytes, expected " +
                       std::to_string(static_cast<size_t>(K) * T));
    // One row per symbol of the extended block: the K source symbols, then K' - K zero symbols
    // passed as null. The rows only borrow the caller's bytes, which must stay alive until solve
    // returns.
    std::vector<SolverRow> rows(p->K_prime);
    for (uint32_t i = 0; i < p->K_prime; ++i) {
        rows[i].isi = i;
        rows[i].data = i < K ? symbols.data() + static_cast<size_t>(i) * T : nullptr;
    }
    BlockEncoder e;
    e.params_ = *p;
    e.T_ = T;
    e.intermediate_.resize(static_cast<size_t>(p->L) * T);
    // Without outputs the solver fills all L intermediate symbols, which symbol() needs to produce
    // an arbitrary ESI later.
    if (!solve(*p, T, rows, e.intermediate_.data()))
        return IoError(common::IoErrorKind::Other, "RaptorQ constraint matrix is singular");
    return e;
}

void BlockEncoder::symbol(uint32_t esi, std::span<uint8_t> out) const {
    if (out.size() != T_) return;
    // ISIs K to K' - 1 belong to the zero padding, which is never sent, so repair ESIs jump over
    // them. With K = 8 and K' = 10, ESI 7 stays 7 and ESI 8 becomes ISI 10.
    const uint64_t isi = esi < params_.K ? esi : uint64_t{esi} + params_.K_prime - params_.K;
    std::vector<uint32_t> scratch;
    encode_symbol(params_, T_, intermediate_.data(), static_cast<uint32_t>(isi), out.data(), scratch);
}

std::vector<uint8_t> BlockEncoder::symbol(uint32_t esi) const {
    std::vector<uint8_t> out(T_);
    symbol(esi, out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Block decoder

namespace {

// Symbol chunks of finished blocks, kept for the next blocks decoded on this thread (while the
// chunk size stays the same), so that a stream of blocks does not fault in fresh pages for each.
struct ChunkPool {
    size_t bytes = 0;
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    ~ChunkPool();
};
thread_local ChunkPool t_pool;
thread_local bool t_pool_gone = false;  // decoders that outlive the pool (thread exit) free their own
// The flag is a plain bool without a destructor, so it can still be read while other thread-local
// objects are being destroyed.
ChunkPool::~ChunkPool() { t_pool_gone = true; }
// Limit per thread: with T = 1024 a chunk is 64 KiB and up to 256 are kept; a chunk above 16 MiB
// is never kept.
constexpr size_t kPoolBytes = size_t{16} << 20;

std::unique_ptr<uint8_t[]> take_chunk(size_t bytes) {
    if (!t_pool_gone && t_pool.bytes == bytes && !t_pool.chunks.empty()) {
        auto c = std::move(t_pool.chunks.back());
        t_pool.chunks.pop_back();
        return c;
    }
    // The bytes are left uninitialised, and recycled chunks hold old symbols, so add_symbol has to
    // write all T bytes of a slot.
    return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
}

// Moves what fits into the pool of the calling thread and frees the rest, leaving the vector empty
// without capacity. A decoder that used no chunks returns early, so it does not flush a pool of
// another size.
void give_chunks(std::vector<std::unique_ptr<uint8_t[]>>& chunks, size_t bytes) {
    if (chunks.empty() || t_pool_gone) {
        std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks);
        return;
    }
    if (t_pool.bytes != bytes) {
        t_pool.chunks.clear();
        t_pool.bytes = bytes;
    }
    for (auto& c : chunks) {
        if ((t_pool.chunks.size() + 1) * bytes > kPoolBytes) break;
        t_pool.chunks.push_back(std::move(c));
    }
    std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks);
}

}  // namespace

// Reception state and result of one block. where[k] and esis[k] describe the same symbol, and the
// pointers in where must stay valid until release_symbols: chunks are separate heap arrays that do
// not move when their vector grows, and direct is never resized once taken.
struct BlockDecoder::Impl {
    BlockParams p;
    uint32_t T = 0;
    // Received symbols: source symbols straight into the block being rebuilt when the block is
    // at most kDirectMax (a first packet then costs no more than a chunk of large symbols), the
    // others in arrival order in fixed chunks, so that storing never moves them.
    static constexpr size_t kDirectMax = size_t{1} << 20;
    static constexpr uint32_t kChunkSymbols = 64;
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    uint32_t chunked = 0;                          // symbols in the chunks
    std::vector<uint8_t> direct;                   // K*T, taken at the first source symbol
    std::vector<const uint8_t*> where;             // in arrival order
    std::vector<uint32_t> esis;                    // in arrival order
    std::vector<uint8_t> have_source;              // per source ESI, sized K at the first symbol
    // Repair ESIs are sparse, so duplicates are found with a set rather than with flags as for
    // source symbols.
    std::unordered_set<uint32_t> repair_seen;
    uint32_t source_count = 0;
    uint32_t failed_at = 0;                        // received() at the last failed attempt
    uint32_t failures = 0;                         // failed attempts so far
    bool decoded = false;
    // Has to be set before the decode that succeeds. The intermediate symbols are kept only when
    // the solver ran; a block whose source symbols all arrived leaves intermediate empty.
    bool keep_intermediate = false;
    std::vector<uint8_t> source;
    std::vector<uint8_t> intermediate;

    size_t chunk_bytes() const { return size_t{kChunkSymbols} * T; }
    bool use_direct() const { return size_t{p.K} * T <= kDirectMax; }
    uint8_t* slot(uint32_t esi) {
        if (esi < p.K && use_direct()) {
            if (direct.empty()) direct = take_buffer(size_t{p.K} * T);
            return direct.data() + size_t{esi} * T;
        }
        // A new chunk is needed whenever the count is a multiple of 64. With 130 symbols stored,
        // the next goes to position 2 of the third chunk.
        if (chunked % kChunkSymbols == 0) chunks.push_back(take_chunk(chunk_bytes()));
        uint8_t* at = chunks.back().get() + (chunked % kChunkSymbols) * size_t{T};
        ++chunked;
        return at;
    }
    ~Impl() {
        give_chunks(chunks, chunk_bytes());
        give_buffer(std::move(direct));
        give_buffer(std::move(source));
    }
    // Swapping with an empty vector frees the memory, which clear() would keep. Emptying esis also
    // takes received() back to 0, so after success decoded is the state to test, not enough().
    void release_symbols() {
        give_chunks(chunks, chunk_bytes());
        give_buffer(std::move(direct));
        std::vector<const uint8_t*>().swap(where);
        std::vector<uint32_t>().swap(esis);
        std::vector<uint8_t>().swap(have_source);
        repair_seen.clear();
    }
};

BlockDecoder::BlockDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BlockDecoder::BlockDecoder(BlockDecoder&&) noexcept = default;
BlockDecoder& BlockDecoder::operator=(BlockDecoder&&) noexcept = default;
// The special members are defined here because unique_ptr needs the complete Impl to delete it. A
// moved-from decoder holds a null impl_, so its other methods must not be called.
BlockDecoder::~BlockDecoder() = default;

Result<BlockDecoder> BlockDecoder::create(uint32_t K, uint32_t T) {
    auto p = BlockParams::for_k(K);
    if (!p) return std::move(p).error();
    if (T == 0) return invalid("RaptorQ symbol size is 0");
    auto impl = std::make_unique<Impl>();
    impl->p = *p;
    impl->T = T;
    return BlockDecoder(std::move(impl));
}

const BlockParams& BlockDecoder::params() const { return impl_->p; }
uint32_t BlockDecoder::symbol_size() const { return impl_->T; }
uint32_t BlockDecoder::received() const { return static_cast<uint32_t>(impl_->esis.size()); }
// K symbols suffice for an attempt, not for success: with the K' - K known padding rows they give
// K' rows, but these may still be dependent.
bool BlockDecoder::enough() const { return received() >= impl_->p.K; }
bool BlockDecoder::is_decoded() const { return impl_->decoded; }
std::span<const uint8_t> BlockDecoder::source_symbols() const { return impl_->source; }
std::span<const uint8_t> BlockDecoder::intermediate() const { return impl_->intermediate; }
void BlockDecoder::keep_intermediate(bool keep) { impl_->keep_intermediate = keep; }
// Moves the block out while is_decoded() stays true, so it should be taken once and
// source_symbols() not read afterwards.
std::vector<uint8_t> BlockDecoder::take_source_symbols() { return std::move(impl_->source); }

// Stores one symbol without trying to decode. Duplicates, late symbols and repair symbols beyond
// the cap are dropped and reported as success, so only a bad ESI or size is an error.
Result<void> BlockDecoder::add_symbol(uint32_t esi, std::span<const uint8_t> data) {
    Impl& d = *impl_;
    if (esi > kMaxEsi) return invalid("RaptorQ ESI " + std::to_string(esi) + " beyond 24 bits");
    // A sender may leave out the zero padding at the end of the last source symbol.
    const bool short_last = esi == d.p.K - 1 && !data.empty() && data.size() < d.T;
    if (data.size() != d.T && !short_last)
        return invalid("RaptorQ symbol of " + std::to_string(data.size()) + " bytes, expected " +
                       std::to_string(d.T));
    // Storage was released on success, so nothing may be stored from here on.
    if (d.decoded) return {};
    if (esi < d.p.K) {
        if (d.have_source.empty()) d.have_source.assign(d.p.K, 0);
        if (d.have_source[esi]) return {};
        d.have_source[esi] = 1;
        ++d.source_count;
    } else {
        // The cap limits memory and solver rows for repair symbols. Source symbols are exempt, as
        // there are at most K of them. Testing it before the insert also bounds repair_seen.
        if (d.esis.size() >= size_t{d.p.K} + kExtraSymbolCap) return {};
        if (!d.repair_seen.insert(esi).second) return {};
    }
    uint8_t* at = d.slot(esi);
    std::memcpy(at, data.data(), data.size());
    // Restores the omitted padding of a short last symbol and clears stale bytes of a recycled
    // buffer; for a full symbol the length is 0.
    std::memset(at + data.size(), 0, d.T - data.size());
    d.where.push_back(at);
    d.esis.push_back(esi);
    return {};
}

// Attempts to rebuild the block and answers NeedMore both for too few symbols and for a set the
// solver cannot resolve. Calling it after each new symbol is fine.
DecodeStatus BlockDecoder::decode() {
    Impl& d = *impl_;
    if (d.decoded) return DecodeStatus::Decoded;
    // After a failure, wait for a new symbol; after more than four failures, for more and more
    // of them (up to 64): each extra symbol makes success about 100 times likelier, and a set
    // that keeps failing must not cost a full solve per packet.
    if (!enough()) return DecodeStatus::NeedMore;
    if (d.failures > 0) {
        // Failures 1 to 4 wait for one symbol, the 5th for 2, the 6th for 4, and from the 10th on
        // for 64. After a 6th failure at 1020 symbols, the next attempt is made at 1024.
        const uint32_t wait = d.failures <= 4 ? 1 : 1u << std::min<uint32_t>(d.failures - 4, 6);
        if (received() < d.failed_at + wait) return DecodeStatus::NeedMore;
    }
    const size_t T = d.T, K = d.p.K;
    // The block: the source symbols received are already in place when stored directly.
    auto take_block = [&] {
        if (!d.direct.empty()) return std::move(d.direct);
        std::vector<uint8_t> b = take_buffer(K * T);  // every byte is written below
        for (size_t k = 0; k < d.esis.size(); ++k)
            if (d.esis[k] < K) std::memcpy(&b[d.esis[k] * T], d.where[k], T);
        return b;
    };
    std::vector<uint8_t> source;
    // With all source symbols present, no equations are needed and the solver is skipped, whatever
    // repair symbols came too.
    if (d.source_count == K) {
        source = take_block();
    } else {
        std::vector<SolverRow> rows;
        rows.reserve(d.p.K_prime - K + d.esis.size());
        // The padding symbols are known to be zero, so each adds an equation although it was never
        // received.
        for (uint32_t i = d.p.K; i < d.p.K_prime; ++i) rows.push_back({i, nullptr});
        for (size_t k = 0; k < d.esis.size(); ++k) {
            const uint32_t esi = d.esis[k];
            // Must match the mapping in BlockEncoder::symbol, or the row would describe another
            // symbol than the one sent.
            const uint32_t isi = esi < K ? esi : esi + (d.p.K_prime - d.p.K);
            rows.push_back({isi, d.where[k]});
        }
        // Work buffer kept per thread: blocks of one stream have similar sizes, and fresh pages
        // for every block would cost more than the copying itself.
        thread_local std::vector<uint8_t> C;
        const size_t csize = static_cast<size_t>(d.p.L) * T;
        // The buffer only grows here, so it may be longer than this block needs; its old contents
        // do not matter to the solver.
        if (C.size() < csize) C.resize(csize);
        // The missing source symbols are written by the solver straight into the block; the
        // block is taken first, and given back when the attempt fails.
        const bool direct = !d.direct.empty();
        // Moving a vector keeps its heap buffer, so the pointers in d.where and rows still refer
        // to the received symbols inside source.
        source = direct ? std::move(d.direct) : take_buffer(K * T);
        std::vector<SolverOutput> missing;
        // With keep_intermediate the list stays empty, which makes the solver compute every
        // intermediate symbol.
        if (!d.keep_intermediate) {
            // The flags do not exist yet when only repair symbols have arrived; all K source
            // symbols are then missing.
            if (d.have_source.empty()) d.have_source.assign(K, 0);
            for (uint32_t i = 0; i < K; ++i)
                if (!d.have_source[i]) missing.push_back({i, &source[i * T]});
        }
        // solve returns false before it runs any symbol operation, so a failed attempt leaves the
        // received symbols in the block intact and it can be put back for the next one.
        if (!solve(d.p, d.T, rows, C.data(), nullptr, missing)) {
            if (direct) {
                d.direct = std::move(source);
            } else {
                give_buffer(std::move(source));
            }
            d.failed_at = received();
            ++d.failures;
            return DecodeStatus::NeedMore;
        }
        // Symbols kept in chunks still have to be copied to their places; the solver wrote only
        // the missing ones.
        if (!direct) {
            for (size_t k = 0; k < d.esis.size(); ++k)
                if (d.esis[k] < K) std::memcpy(&source[d.esis[k] * T], d.where[k], T);
        }
        if (d.keep_intermediate) {
            std::vector<uint32_t> scratch;
            if (d.have_source.empty()) d.have_source.assign(K, 0);
            // A source ESI equals its ISI, so i can be passed without the padding shift.
            for (uint32_t i = 0; i < K; ++i)
                if (!d.have_source[i]) encode_symbol(d.p, d.T, C.data(), i, &source[i * T], scratch);
            // Only the first L*T bytes belong to this block, as C may be longer from an earlier
            // one.
            d.intermediate.assign(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(csize));
        }
        // A work buffer above 16 MiB is freed rather than held by the thread.
        if (C.size() > (size_t{16} << 20)) std::vector<uint8_t>().swap(C);
    }
    // The result is moved out before release_symbols, which hands back whatever is left in direct.
    d.source = std::move(source);
    d.decoded = true;
    d.release_symbols();
    return DecodeStatus::Decoded;
}

// ---------------------------------------------------------------------------------------------
// Source blocks in object layout

Result<SourceBlockEncoder> SourceBlockEncoder::create(std::span<const uint8_t> block, uint32_t T,
                                                      uint32_t N, uint32_t Al, uint32_t K) {
    auto layout = SubBlockLayout::create(T, N, Al);
    if (!layout) return std::move(layout).error();
    // K = 0 means derive it from the block length. An explicit K may be larger than the data
    // needs, and the remainder is zero padding.
    if (K == 0) {
        const uint64_t k = ceil_div(block.size(), T);
        if (k == 0 || k > kMaxSourceSymbols)
            return invalid("RaptorQ source block of " + std::to_string(block.size()) + " bytes");
        K = static_cast<uint32_t>(k);
    }
    const size_t bytes = static_cast<size_t>(K) * T;
    if (block.size() > bytes)
        return invalid("RaptorQ source block of " + std::to_string(block.size()) + " bytes exceeds K*T");
    // Padding comes before the rearrangement, because with several sub-blocks the end of the block
    // is spread over the tails of several symbols.
    std::vector<uint8_t> padded(bytes, 0);
    std::memcpy(padded.data(), block.data(), block.size());
    std::vector<uint8_t> symbols(bytes);
    block_to_symbols(*layout, K, padded, symbols);
    auto enc = BlockEncoder::create(K, T, symbols);
    if (!enc) return std::move(enc).error();
    return SourceBlockEncoder(std::move(enc).value());
}

SourceBlockDecoder::~SourceBlockDecoder() { give_buffer(std::move(block_)); }

Result<SourceBlockDecoder> SourceBlockDecoder::create(uint32_t K, uint32_t T, uint32_t N, uint32_t Al) {
    auto layout = SubBlockLayout::create(T, N, Al);
    if (!layout) return std::move(layout).error();
    auto dec = BlockDecoder::create(K, T);
    if (!dec) return std::move(dec).error();
    return SourceBlockDecoder(std::move(dec).value(), *layout);
}

// Stores the symbol and tries to decode at once, so the caller learns from the return value when
// block_ is ready. block_ holds K*T bytes, padding included.
Result<DecodeStatus> SourceBlockDecoder::push(uint32_t esi, std::span<const uint8_t> data) {
    if (is_decoded()) return DecodeStatus::Decoded;
    auto added = dec_.add_symbol(esi, data);
    if (!added) return std::move(added).error();
    if (dec_.decode() != DecodeStatus::Decoded) return DecodeStatus::NeedMore;
    // With a single sub-block, symbol order is already object order, so the buffer is taken over
    // without a copy.
    if (layout_.N == 1) {
        block_ = dec_.take_source_symbols();
        return DecodeStatus::Decoded;
    }
    const auto symbols = dec_.source_symbols();
    block_ = take_buffer(symbols.size());  // every byte is written by symbols_to_block
    symbols_to_block(layout_, dec_.params().K, symbols, block_);
    // symbols is a view into this buffer, so it may only be given back after the conversion.
    give_buffer(dec_.take_source_symbols());
    return DecodeStatus::Decoded;
}

// ---------------------------------------------------------------------------------------------
// Objects

Result<ObjectEncoder> ObjectEncoder::create(const OTI& oti, std::span<const uint8_t> object) {
    if (object.size() != oti.F)
        return invalid("RaptorQ object of " + std::to_string(object.size()) + " bytes, OTI says " +
                       std::to_string(oti.F));
    auto part = ObjectPartition::create(oti);
    if (!part) return std::move(part).error();
    ObjectEncoder e;
    e.part_ = *part;
    for (uint32_t sbn = 0; sbn < part->block_count(); ++sbn) {
        // The slice of the last block may be shorter than its symbols; SourceBlockEncoder pads it.
        // The offset stays inside the object, since each block starts at or before symbol Kt - 1,
        // which begins below F.
        const auto slice = object.subspan(part->block_offset(sbn), part->block_object_bytes(sbn));
        auto b = SourceBlockEncoder::create(slice, oti.T, oti.N, oti.Al, part->block_symbols(sbn));
        if (!b) return std::move(b).error();
        e.blocks_.push_back(std::move(b).value());
    }
    return e;
}

Result<std::vector<uint8_t>> ObjectEncoder::symbol(uint32_t sbn, uint32_t esi) const {
    if (sbn >= blocks_.size()) return invalid("RaptorQ SBN " + std::to_string(sbn) + " out of range");
    if (esi > kMaxEsi) return invalid("RaptorQ ESI " + std::to_string(esi) + " beyond 24 bits");
    return blocks_[sbn].symbol(esi);
}

Result<ObjectDecoder> ObjectDecoder::create(const OTI& oti) {
    auto part = ObjectPartition::create(oti);
    if (!part) return std::move(part).error();
    ObjectDecoder d(*part);
    // The slots start empty; push creates a block's decoder at its first symbol, so blocks not yet
    // seen cost little.
    d.blocks_.resize(part->block_count());
    return d;
}

Result<void> ObjectDecoder::push(uint32_t sbn, uint32_t esi, std::span<const uint8_t> data) {
    if (sbn >= blocks_.size()) return invalid("RaptorQ SBN " + std::to_string(sbn) + " out of range");
    auto& slot = blocks_[sbn];
    if (!slot) {
        auto dec = SourceBlockDecoder::create(part_.block_symbols(sbn), part_.oti.T, part_.oti.N, part_.oti.Al);
        if (!dec) return std::move(dec).error();
        slot.emplace(std::move(dec).value());
    }
    // Needed for the count below: a finished block answers Decoded to every further push, and
    // would otherwise be counted again.
    if (slot->is_decoded()) return {};
    auto st = slot->push(esi, data);
    if (!st) return std::move(st).error();
    if (*st == DecodeStatus::Decoded) ++decoded_blocks_;
    return {};
}

Result<std::vector<uint8_t>> ObjectDecoder::object() const {
    // The loop below dereferences every slot, which may only be done once all blocks are decoded.
    if (!is_complete()) return IoError(common::IoErrorKind::Other, "RaptorQ object not decoded");
    std::vector<uint8_t> out;
    out.reserve(part_.oti.F);
    for (uint32_t sbn = 0; sbn < blocks_.size(); ++sbn) {
        const auto b = blocks_[sbn]->block();
        // Copies just the object's share of each block. In the example with F = 95, block 3 holds
        // 20 bytes and adds 15, which makes the total exactly F.
        out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(part_.block_object_bytes(sbn)));
    }
    return out;
}

}  // namespace raptor::raptorq
