// The JSON description of a capture (see README.md).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "common/src/json_reader.hpp"
#include "tools/capgen/capgen.hpp"

namespace skerrow::capgen {

namespace {

using common::json::Kind;
using common::json::Value;

// Turns JSON text into a CaptureSpec, checking values on the way. read_description parses the text
// and walks it top down, with one reader each for sessions, files, FEC settings and presentations.
// Each reader starts from a spec with its defaults and overwrites only what the JSON gives,
// through small helpers that check kind and range. A failed check at any depth throws Bad, which
// read_description catches and returns as an InvalidInput error, so the readers return plain
// values. Sessions are read before presentations, because a presentation's files are added to a
// session already in the spec.
struct Bad {
    std::string message;
};

// A value that is not an object gives nullptr, the same as an absent key, so callers that need an
// object have to check for one themselves.
const Value* member(const Value& obj, std::string_view key) { return obj.is_object() ? obj.find(key) : nullptr; }

double number(const Value& v, std::string_view key) {
    if (!v.is_number()) throw Bad{fmt::format("`{}` must be a number", key)};
    double d = 0;
    const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
    // A number too large for a double, such as 1e999, fails in from_chars and ends here, so
    // callers can compare and round the result without meeting infinity or NaN.
    if (r.ec != std::errc() || !std::isfinite(d)) throw Bad{fmt::format("`{}` is not a valid number", key)};
    return d;
}

template <class T>
T integer(const Value& v, std::string_view key) {
    // The text is parsed straight into T and never through a double, so large 64-bit values keep
    // all their digits.
    if (!v.is_number() || !v.is_integer_text()) throw Bad{fmt::format("`{}` must be an integer", key)};
    T out{};
    const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
    // The width and sign of T set the range: 70000 fails for a 16-bit T, and -1 fails for an
    // unsigned one because from_chars takes no minus sign there. The pointer test refuses text
    // that was parsed only in part.
    if (r.ec != std::errc() || r.ptr != v.text.data() + v.text.size()) throw Bad{fmt::format("`{}` is out of range", key)};
    return out;
}

// T is deduced from the field, so changing a field's type also changes the range accepted for its
// key. When the key is absent `out` stays untouched, which is how the defaults of a spec survive;
// the other opt_ helpers do the same.
template <class T>
void opt_int(const Value& obj, std::string_view key, T& out) {
    if (const auto* v = member(obj, key)) out = integer<T>(*v, key);
}
void opt_num(const Value& obj, std::string_view key, double& out) {
    if (const auto* v = member(obj, key)) out = number(*v, key);
}
void opt_str(const Value& obj, std::string_view key, std::string& out) {
    if (const auto* v = member(obj, key)) {
        if (!v->is_string()) throw Bad{fmt::format("`{}` must be a string", key)};
        out = v->text;
    }
}
void opt_bool(const Value& obj, std::string_view key, bool& out) {
    if (const auto* v = member(obj, key)) {
        if (!v->is_bool()) throw Bad{fmt::format("`{}` must be true or false", key)};
        out = v->boolean;
    }
}
Duration millis(const Value& obj, std::string_view key, Duration dflt) {
    const auto* v = member(obj, key);
    if (!v) return dflt;
    const double ms = number(*v, key);
    // The upper bound keeps the product below at 1e15 or less, well within 64 bits. Zero is
    // accepted.
    if (ms < 0 || ms > 1e12) throw Bad{fmt::format("`{}` is out of range", key)};
    // Fractions of a millisecond are kept to a thousandth and rounded to the nearest: 1.5 gives
    // 1500 and 0.0004 gives 0.
    return Duration(static_cast<Duration::rep>(std::llround(ms * 1000)));
}

// The result starts from FecSpec's own defaults. A file's `fec` therefore stands alone: a key left
// out there does not fall back to the value in the session's `fec`.
FecSpec read_fec(const Value& v) {
    if (!v.is_object()) throw Bad{"`fec` must be an object"};
    FecSpec f;
    std::string scheme = "nocode";
    opt_str(v, "scheme", scheme);
    if (scheme == "nocode") f.scheme = ::flute::FECEncodingID::NoCode;
    else if (scheme == "raptor") f.scheme = ::flute::FECEncodingID::Raptor;
    else if (scheme == "raptorq") f.scheme = ::flute::FECEncodingID::RaptorQ;
    else if (scheme == "rs28") f.scheme = ::flute::FECEncodingID::ReedSolomonGF28;
    else if (scheme == "rs28-under-specified") f.scheme = ::flute::FECEncodingID::ReedSolomonGF28UnderSpecified;
    else throw Bad{fmt::format("unknown FEC scheme `{}` (nocode, raptor, raptorq, rs28, rs28-under-specified)", scheme)};
    opt_int(v, "symbol_length", f.symbol_length);
    opt_int(v, "max_source_block_length", f.max_source_block_length);
    opt_int(v, "max_parity", f.max_parity);
    opt_int(v, "sub_blocks", f.sub_blocks);
    opt_int(v, "alignment", f.alignment);
    return f;
}

FileSpec read_file(const Value& v, const std::filesystem::path& data_dir) {
    if (!v.is_object()) throw Bad{"a file must be an object"};
    bool generated = false;
    opt_bool(v, "gateway_configuration", generated);
    // The flag is read before anything else because it picks the starting spec; the keys below
    // then override what that spec presets, location and type included.
    FileSpec f = generated ? gateway_configuration_file() : FileSpec{};
    opt_str(v, "location", f.location);
    opt_str(v, "type", f.content_type);
    if (f.location.empty()) throw Bad{"a file needs a `location`"};
    if (f.content_type.empty()) f.content_type = "application/octet-stream";
    // The first of `text`, `path` and `size` that is present supplies the content and the later
    // ones are not looked at. Presence is what counts, so an empty `text` makes an empty file.
    if (const auto* t = member(v, "text")) {
        if (!t->is_string()) throw Bad{"`text` must be a string"};
        f.content.assign(t->text.begin(), t->text.end());
    } else if (const auto* p = member(v, "path")) {
        if (!p->is_string()) throw Bad{"`path` must be a string"};
        // A relative path is taken from data_dir; an absolute one replaces it, as the path
        // operator / does.
        const auto path = data_dir / p->text;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw Bad{fmt::format("cannot open {}", path.string())};
        f.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (const auto* s = member(v, "size")) {
        const auto n = integer<std::uint64_t>(*s, "size");
        // Checked before filler allocates the bytes. Exactly 1 GiB is still accepted.
        if (n > (1ull << 30)) throw Bad{"`size` is above 1 GiB"};
        // The location seeds the bytes, so the same description gives the same content on every
        // run, and this has to come after the location is read.
        f.content = filler(n, f.location);
    } else if (!f.gateway_configuration) {
        throw Bad{fmt::format("file `{}` needs `text`, `path`, `size` or `gateway_configuration`", f.location)};
    }
    std::string enc = "null";
    opt_str(v, "encoding", enc);
    const auto cenc = ::flute::cenc_try_from(enc);
    if (!cenc) throw Bad{fmt::format("unknown encoding `{}` (null, zlib, deflate, gzip)", enc)};
    f.cenc = *cenc;
    opt_int(v, "transfers", f.transfers);
    // The key is tested first so that an absent one leaves the preset repeat alone, while a given
    // 0 is stored as a duration of zero. The default passed to millis is therefore never used.
    // `start_ms` and `stop_ms` below work the same way.
    if (member(v, "repeat_ms")) f.repeat = millis(v, "repeat_ms", Duration{});
    if (const auto* fec = member(v, "fec")) f.fec = read_fec(*fec);
    opt_int(v, "priority", f.priority);
    opt_bool(v, "repeat_from_start", f.repeat_from_start);
    opt_bool(v, "no_cache", f.no_cache);
    if (member(v, "start_ms")) f.start = millis(v, "start_ms", Duration{});
    if (member(v, "stop_ms")) f.stop = millis(v, "stop_ms", Duration{});
    return f;
}

PresentationSpec read_presentation(const Value& v) {
    if (!v.is_object()) throw Bad{"a presentation must be an object"};
    PresentationSpec p;
    std::string kind = "dash";
    opt_str(v, "kind", kind);
    if (kind == "dash") p.kind = PresentationSpec::Kind::Dash;
    else if (kind == "hls") p.kind = PresentationSpec::Kind::Hls;
    else throw Bad{fmt::format("unknown presentation kind `{}` (dash, hls)", kind)};
    opt_str(v, "session", p.session);
    opt_str(v, "base", p.base);
    // The empty test also guards back(), which must not be called on an empty string.
    if (p.base.empty() || p.base.back() != '/') throw Bad{"a presentation needs a `base` URL ending in /"};
    // The kind, already checked, is the default id: `dash` or `hls` unless `manifest_id` says
    // otherwise. Setting it after the opt_str call would overwrite the given id.
    p.manifest_id = kind;
    opt_str(v, "manifest_id", p.manifest_id);
    opt_str(v, "service_identifier", p.service_identifier);
    p.segment = millis(v, "segment_ms", p.segment);
    p.timeshift = millis(v, "timeshift_ms", p.timeshift);
    p.manifest_offset = millis(v, "manifest_offset_ms", p.manifest_offset);
    p.manifest_repeat = millis(v, "manifest_repeat_ms", p.manifest_repeat);
    opt_int(v, "segments", p.segments);
    // Set only when the key is present, so the spec can tell an absent offset from a given one.
    // The value must be a JSON string and is passed on as text, without being parsed here.
    if (member(v, "availability_offset")) {
        std::string o;
        opt_str(v, "availability_offset", o);
        p.availability_offset = o;
    }
    const auto* reps = member(v, "representations");
    if (!reps || !reps->is_array()) throw Bad{"a presentation needs `representations`"};
    for (const auto& m : reps->children) {
        PresentationSpec::Representation r;
        opt_str(m.value, "id", r.id);
        // This also catches an element that is not an object, since each lookup in it finds
        // nothing and the id stays empty.
        if (r.id.empty()) throw Bad{"a representation needs an `id`"};
        opt_str(m.value, "type", r.content_type);
        opt_int(m.value, "bandwidth", r.bandwidth);
        opt_int(m.value, "segment_size", r.segment_size);
        opt_int(m.value, "init_size", r.init_size);
        if (r.segment_size > (1ull << 30) || r.init_size > (1ull << 30)) throw Bad{"a segment size is above 1 GiB"};
        p.representations.push_back(std::move(r));
    }
    return p;
}

SessionSpec read_session(const Value& v, const std::filesystem::path& data_dir) {
    if (!v.is_object()) throw Bad{"a session must be an object"};
    bool announcement = false;
    opt_bool(v, "announcement", announcement);
    // As with files, the flag chooses the starting spec and every later key overrides it. The
    // checks below look at the resulting value, so they cover presets as well as given values.
    SessionSpec s = announcement ? announcement_session() : SessionSpec{};
    opt_str(v, "name", s.name);
    std::string src;
    opt_str(v, "source", src);
    // An empty `source` counts as absent and keeps the starting spec's value.
    if (!src.empty()) s.source = src;
    opt_str(v, "group", s.group);
    if (s.group.empty()) throw Bad{"a session needs a `group`"};
    opt_int(v, "port", s.port);
    opt_int(v, "source_port", s.source_port);
    opt_int(v, "tsi", s.tsi);
    opt_int(v, "naci_tsi", s.naci_tsi);
    opt_int(v, "bitrate", s.bitrate);
    if (s.bitrate == 0) throw Bad{"`bitrate` must be above 0"};
    opt_int(v, "announced_bitrate", s.announced_bitrate);
    opt_int(v, "parallel_files", s.parallel_files);
    opt_int(v, "chunk", s.chunk);
    if (s.chunk == 0) throw Bad{"`chunk` must be 1 or more"};
    opt_int(v, "symbols_per_packet", s.symbols_per_packet);
    opt_int(v, "block_window", s.block_window);
    if (s.block_window == 0) throw Bad{"`block_window` must be 1 or more"};
    // The current order is turned into its name so that one lookup serves both cases: with no
    // `order` key the preset's own name is looked up again. Every name send_order_name returns
    // must therefore be known to send_order_from_name.
    std::string order = std::string(send_order_name(s.order));
    opt_str(v, "order", order);
    const auto o = send_order_from_name(order);
    if (!o) throw Bad{fmt::format("unknown `order` {}", order)};
    s.order = *o;
    opt_int(v, "stride", s.stride);
    if (s.stride < 2) throw Bad{"`stride` must be 2 or more"};
    opt_bool(v, "stride_over_object", s.stride_over_object);
    opt_int(v, "stride_from", s.stride_from);
    // Compared only after both values are read, so a `stride_from` given alone is held against the
    // preset stride. With a stride of 4, 3 is the highest value accepted.
    if (s.stride_from >= s.stride) throw Bad{"`stride_from` must be below `stride`"};
    if (const auto* faults = member(v, "pass_faults")) {
        if (!faults->is_array()) throw Bad{"`pass_faults` must be an array"};
        for (const auto& m : faults->children) {
            if (!m.value.is_object()) throw Bad{"a pass fault must be an object"};
            PassFault f;
            std::string kind;
            opt_str(m.value, "kind", kind);
            const auto k = pass_fault_from_name(kind);
            if (!k) throw Bad{fmt::format("unknown pass fault `{}` (late, burst, copy_after_boundary, copy_after_pause)", kind)};
            f.kind = *k;
            opt_int(m.value, "file", f.file);
            opt_int(m.value, "pass", f.pass);
            opt_int(m.value, "back", f.back);
            opt_int(m.value, "depth", f.depth);
            opt_int(m.value, "length", f.length);
            f.silence = millis(m.value, "silence_ms", f.silence);
            if (f.back == 0) throw Bad{"a pass fault's `back` must be 1 or more"};
            // Passes count from 0, and the first has no boundary before it for these two kinds to
            // act on. The other kinds may name pass 0.
            if (f.pass == 0 && (f.kind == PassFault::Kind::Late || f.kind == PassFault::Kind::CopyAfterBoundary)) {
                throw Bad{"a fault at a boundary needs a `pass` after the first"};
            }
            s.pass_faults.push_back(f);
        }
    }
    opt_str(v, "service_class", s.service_class);
    s.fdt_repeat = millis(v, "fdt_repeat_ms", s.fdt_repeat);
    // Replaces the session's FEC settings as a whole; nothing is merged with those of the starting
    // spec.
    if (const auto* fec = member(v, "fec")) s.fec = read_fec(*fec);
    if (const auto* loss = member(v, "loss")) {
        opt_num(*loss, "rate", s.loss.rate);
        opt_int(*loss, "every", s.loss.every);
        opt_bool(*loss, "fdt", s.loss.fdt);
        if (const auto* drop = member(*loss, "drop")) {
            if (!drop->is_array()) throw Bad{"`drop` must be an array"};
            for (const auto& m : drop->children) s.loss.drop.push_back(integer<std::uint64_t>(m.value, "drop"));
        }
        if (const auto* bursts = member(*loss, "bursts")) {
            if (!bursts->is_array()) throw Bad{"`bursts` must be an array"};
            for (const auto& m : bursts->children) {
                if (!m.value.is_array() || m.value.children.size() != 2) {
                    throw Bad{"a burst is [first packet number, length]"};
                }
                // The second number is a length, not an end: [10, 3] is stored as first packet 10
                // and length 3. Pauses below are written differently, as a start and an end.
                s.loss.bursts.emplace_back(integer<std::uint64_t>(m.value.children[0].value, "bursts"),
                                           integer<std::uint64_t>(m.value.children[1].value, "bursts"));
            }
        }
    }
    if (const auto* pauses = member(v, "pauses")) {
        if (!pauses->is_array()) throw Bad{"`pauses` must be an array"};
        for (const auto& m : pauses->children) {
            if (!m.value.is_array() || m.value.children.size() != 2) throw Bad{"a pause is [from_ms, to_ms]"};
            const double from = number(m.value.children[0].value, "pauses");
            const double to = number(m.value.children[1].value, "pauses");
            // Testing `to` against the limit bounds `from` as well, since `from` cannot be above
            // it. Equal ends pass, giving a pause of no length.
            if (from < 0 || to < from || to > 1e12) throw Bad{"a pause is [from_ms, to_ms] with 0 <= from <= to"};
            // The same scaling as in millis, which cannot be used here because array elements have
            // no key: [250, 1000.5] becomes 250000 and 1000500.
            s.pauses.emplace_back(Duration(std::llround(from * 1000)), Duration(std::llround(to * 1000)));
        }
    }
    if (const auto* re = member(v, "reorder")) {
        opt_num(*re, "rate", s.reorder.rate);
        opt_int(*re, "depth", s.reorder.depth);
    }
    if (const auto* copies = member(v, "copies")) {
        opt_num(*copies, "rate", s.copies.rate);
        opt_int(*copies, "after", s.copies.after);
        if (member(*copies, "within_ms")) s.copies.within = millis(*copies, "within_ms", Duration{});
    }
    opt_num(v, "jitter", s.jitter);
    if (s.jitter < 0 || s.jitter > 1) throw Bad{"`jitter` must be within 0 and 1"};
    opt_bool(v, "fdt_burst", s.fdt_burst);
    opt_bool(v, "ip_identification", s.ip_identification);
    opt_bool(v, "random_ip_identification", s.random_ip_identification);
    if (const auto* files = member(v, "files")) {
        if (!files->is_array()) throw Bad{"`files` must be an array"};
        // Files are appended in the order of the array, after any the starting spec already holds.
        for (const auto& m : files->children) s.files.push_back(read_file(m.value, data_dir));
    }
    return s;
}

}  // namespace

std::vector<std::uint8_t> filler(std::uint64_t size, std::string_view name) {
    // Deterministic bytes that do not compress away: a hash of the name seeds an LCG.
    std::uint64_t s = 1469598103934665603ull;
    // The cast keeps bytes above 127 from being sign-extended where char is signed, so a name
    // gives the same seed on every platform.
    for (char c : name) s = (s ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is taken because the low bits of a generator that wraps at a power of two
        // repeat quickly: the lowest byte alone would come round every 256 steps.
        b = static_cast<std::uint8_t>(s >> 56);
    }
    return out;
}

common::Result<CaptureSpec> read_description(std::string_view json, const std::filesystem::path& data_dir) {
    auto doc = common::json::parse(json);
    // A syntax error is returned as the parser reports it; only errors found in the content go
    // through Bad.
    if (!doc.ok()) return std::move(doc).error();
    // This refers into `doc`, which has to stay alive until the spec is built.
    const Value& root = doc->root();
    try {
        if (!root.is_object()) throw Bad{"the description must be a JSON object"};
        CaptureSpec spec;
        // Signed whole seconds, so a start before 1970 can be given; a fraction is refused.
        if (const auto* st = member(root, "start_unix_s")) {
            spec.start = SystemTime(std::chrono::seconds(integer<std::int64_t>(*st, "start_unix_s")));
        }
        spec.duration = millis(root, "duration_ms", spec.duration);
        opt_int(root, "seed", spec.seed);
        opt_int(root, "first_ip_id", spec.first_ip_id);
        opt_str(root, "source_address", spec.source_address);
        opt_bool(root, "close_sessions", spec.close_sessions);
        if (const auto* n = member(root, "naci")) {
            opt_int(*n, "network_id", spec.naci.network_id);
            opt_int(*n, "carrier_id", spec.naci.carrier_id);
            opt_int(*n, "link_id", spec.naci.link_id);
            opt_int(*n, "service_id", spec.naci.service_id);
            opt_str(*n, "provider", spec.naci.provider);
        }
        const auto* sessions = member(root, "sessions");
        if (!sessions || !sessions->is_array()) throw Bad{"`sessions` must be an array"};
        for (const auto& m : sessions->children) spec.sessions.push_back(read_session(m.value, data_dir));
        if (const auto* ps = member(root, "presentations")) {
            if (!ps->is_array()) throw Bad{"`presentations` must be an array"};
            for (const auto& m : ps->children) {
                PresentationSpec p = read_presentation(m.value);
                // Sessions are matched by name and the first match takes the files, so with
                // duplicate names the later sessions get none from presentations.
                auto carrier = std::find_if(spec.sessions.begin(), spec.sessions.end(),
                                            [&](const SessionSpec& s) { return s.name == p.session; });
                if (carrier == spec.sessions.end()) throw Bad{fmt::format("no session named `{}`", p.session)};
                // The spec is handed over as filled so far: the top-level settings, all sessions,
                // and the files added by earlier presentations. Reading any of those after this
                // loop would hide them from the call.
                auto files = presentation_files(p, spec);
                if (!files.ok()) throw Bad{files.error().message};
                // The iterator stays valid because no session is added to the vector while
                // presentations are read.
                for (auto& f : *files) carrier->files.push_back(std::move(f));
                spec.presentations.push_back(std::move(p));
            }
        }
        return spec;
    } catch (const Bad& b) {
        return common::IoError(common::IoErrorKind::InvalidInput, b.message);
    }
}

}  // namespace skerrow::capgen
