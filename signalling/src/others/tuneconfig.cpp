/*
 * Turns YAML text into a TuneConfig and a TuneConfig back into YAML text. For reading, Tree builds
 * nodes from libyaml events, then Mapper walks them, choosing each conversion by the member's C++
 * type and the field tables the records declare; Emitter walks the same tables for writing. Mapper
 * keeps a reference to the secrets held by Tree and looks nodes up by address, so the Tree has to
 * outlive the mapping. Problems inside these helpers travel as a thrown Failure, which from_yaml
 * and to_yaml turn into error results.
 */
#include "signalling/src/others/tuneconfig.hpp"

#include <arpa/inet.h>
#include <yaml.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <variant>
#include <memory>
#include <type_traits>

#include <fmt/format.h>

#include "common/src/error.hpp"
#include "common/src/utf8.hpp"

namespace signalling::others {

// ---------------------------------------------------------------------------------------------
// Addresses and paths.

std::optional<IpAddress> IpAddress::parse(std::string_view text, bool v4_only) {
    std::string t(text);
    IpAddress a;
    if (inet_pton(AF_INET, t.c_str(), a.bytes.data()) == 1) return a;
    if (v4_only) return std::nullopt;
    a.v6 = true;
    if (inet_pton(AF_INET6, t.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

// Gives the system's normal spelling, not the text that was read: "2001:DB8::0001" comes back as
// "2001:db8::1".
std::string IpAddress::text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return buf;
}

std::filesystem::path PcapFile::get_path(const std::filesystem::path& base) const {
    if (path.is_absolute()) return path;
    return base / path;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The document as a node tree built from libyaml's events (aliases point at their anchor's
// node; nodes live in one arena, so a deep document is freed without recursion).

struct Node {
    enum class Kind : std::uint8_t { Scalar, Sequence, Mapping };
    Kind kind = Kind::Scalar;
    bool plain = false;  // a plain (unquoted) scalar
    std::string tag;     // "" when untagged
    std::string value;   // scalar text
    std::vector<const Node*> items;  // sequence items; mapping keys and values, alternately
    std::size_t line = 0, column = 0;
};

struct Failure {
    std::string message;
};

std::string at(std::string_view message, std::size_t line, std::size_t column) {
    return fmt::format("{} at line {} column {}", message, line + 1, column + 1);
}
[[noreturn]] void fail_at(const Node& n, std::string_view message) { throw Failure{at(message, n.line, n.column)}; }

constexpr std::size_t kMaxDepth = 256;         // nesting of the document
constexpr std::size_t kMaxWork = 4'000'000;     // nodes visited while mapping (aliases can repeat a node)
constexpr std::uintmax_t kMaxFileSize = 16u << 20;

// Owns the nodes that the returned root, the anchors and the secrets point to, so those pointers
// live only as long as the Tree. parse does not clear this state, so use one Tree for one text.
class Tree {
public:
    // Parses exactly one document; throws Failure.
    const Node* parse(std::string_view text) {
        yaml_parser_t p;
        if (!yaml_parser_initialize(&p)) throw Failure{"cannot start the YAML reader"};
        std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> guard(&p, yaml_parser_delete);
        // libyaml reads from this memory while parsing and makes no copy of it, so text must stay
        // valid until the loop ends.
        yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        std::vector<Node*> open;
        std::vector<std::string> open_anchor;
        const Node* root = nullptr;
        int documents = 0;
        for (;;) {
            yaml_event_t e;
            if (!yaml_parser_parse(&p, &e)) {
                std::string what = p.problem ? p.problem : "invalid YAML";
                if (p.context) what = std::string(p.context) + ", " + what;
                throw Failure{at(what, p.problem_mark.line, p.problem_mark.column)};
            }
            // Frees the event at the end of each turn, which is why nodes copy the tag and value
            // text instead of pointing into it.
            std::unique_ptr<yaml_event_t, void (*)(yaml_event_t*)> ev(&e, yaml_event_delete);
            const auto& m = e.start_mark;
            switch (e.type) {
                case YAML_STREAM_END_EVENT:
                    if (documents == 0) throw Failure{at("no YAML document", m.line, m.column)};
                    return root;
                case YAML_DOCUMENT_START_EVENT:
                    if (++documents > 1) throw Failure{at("more than one YAML document", m.line, m.column)};
                    break;
                case YAML_ALIAS_EVENT: {
                    // Holds only the anchors completed so far, so an alias must come after its
                    // anchor. When a name is anchored again, later aliases get the newer node.
                    auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
                    if (it == anchors_.end()) throw Failure{at("unknown anchor", m.line, m.column)};
                    add(open, root, it->second);
                    break;
                }
                case YAML_SCALAR_EVENT: {
                    Node& n = make(Node::Kind::Scalar, e.data.scalar.tag, m);
                    n.value.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
                    n.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                    anchor(e.data.scalar.anchor, n);
                    add(open, root, &n);
                    break;
                }
                case YAML_SEQUENCE_START_EVENT:
                case YAML_MAPPING_START_EVENT: {
                    if (open.size() >= kMaxDepth) throw Failure{at("recursion limit exceeded", m.line, m.column)};
                    bool seq = e.type == YAML_SEQUENCE_START_EVENT;
                    Node& n = make(seq ? Node::Kind::Sequence : Node::Kind::Mapping,
                                   seq ? e.data.sequence_start.tag : e.data.mapping_start.tag, m);
                    const yaml_char_t* a = seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
                    // Runs parallel to open, with an empty entry for a container without an
                    // anchor, so both must be pushed and popped together.
                    open_anchor.emplace_back(a ? reinterpret_cast<const char*>(a) : "");
                    open.push_back(&n);
                    break;
                }
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT: {
                    Node* n = open.back();
                    open.pop_back();
                    // An anchor names its node once the node is complete: an alias inside it
                    // cannot refer to it (no cycles).
                    if (!open_anchor.back().empty()) anchors_[open_anchor.back()] = n;
                    // The pairs are complete only now. Items point to nodes, so an aliased key is
                    // recognised and an aliased value is marked at its anchor's node.
                    if (n->kind == Node::Kind::Mapping)
                        for (std::size_t k = 0; k + 1 < n->items.size(); k += 2)
                            if (n->items[k]->kind == Node::Kind::Scalar && n->items[k]->value == "password") secrets_.insert(n->items[k + 1]);
                    open_anchor.pop_back();
                    add(open, root, n);
                    break;
                }
                default:
                    break;
            }
        }
    }

    // The values given under a "password" key anywhere: never quoted in a message, even when an
    // alias carries one into another field.
    const std::set<const Node*>& secrets() const { return secrets_; }

private:
    Node& make(Node::Kind k, const yaml_char_t* tag, const yaml_mark_t& m) {
        Node& n = arena_.emplace_back();
        n.kind = k;
        if (tag) n.tag = reinterpret_cast<const char*>(tag);
        n.line = m.line;
        n.column = m.column;
        return n;
    }
    void anchor(const yaml_char_t* a, const Node& n) {
        if (a) anchors_[reinterpret_cast<const char*>(a)] = &n;
    }
    // A node with no open container around it is the document's root. Scalars and aliases are
    // attached at once, containers only when they end.
    static void add(std::vector<Node*>& open, const Node*& root, const Node* n) {
        if (open.empty()) root = n;
        else open.back()->items.push_back(n);
    }

    // A deque, because emplace_back leaves earlier elements in place; a vector could move them and
    // break the Node pointers held elsewhere.
    std::deque<Node> arena_;
    std::map<std::string, const Node*, std::less<>> anchors_;
    std::set<const Node*> secrets_;
};

// ---------------------------------------------------------------------------------------------
// Mapping nodes onto records.

constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";

bool is_null_word(std::string_view v) { return v == "null" || v == "Null" || v == "NULL" || v == "~"; }
// A key with nothing after it.
bool no_value(const Node& n) { return n.kind == Node::Kind::Scalar && n.plain && n.value.empty() && n.tag.empty(); }
// The YAML null: no value, a plain null word, or a value tagged as null.
bool is_null(const Node& n) {
    if (n.kind != Node::Kind::Scalar) return false;
    if (n.tag == kNullTag) return true;
    return n.tag.empty() && n.plain && (n.value.empty() || is_null_word(n.value));
}

// The sign is kept apart from the magnitude so that the caller can accept "-0" and refuse "-1".
// While ok is false the other members carry no result.
struct YamlInt {
    bool ok = false;
    bool negative = false;
    unsigned __int128 magnitude = 0;
};
// A YAML integer: [-+] decimal digits, or 0x hex / 0o octal.
YamlInt yaml_int(std::string_view t) {
    YamlInt r;
    std::size_t i = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        r.negative = t[0] == '-';
        i = 1;
    }
    unsigned base = 10;
    // The prefix counts only when something follows it: "0x1F" is read in base 16 as 31, while a
    // bare "0x" stays in base 10 and fails at the x.
    if (t.size() > i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'o')) {
        base = t[i + 1] == 'x' ? 16 : 8;
        i += 2;
    }
    if (i >= t.size()) return r;
    for (; i < t.size(); ++i) {
        char c = t[i];
        // 99 marks a character that is no digit. It fails the base test below, as do 8 in base 8
        // and a in base 10.
        unsigned d = c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                                      : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                                             : 99;
        if (d >= base) return r;
        r.magnitude = r.magnitude * base + d;
        // Holding the value at 2^80 keeps the next step from overflowing: 2^80 times 16 plus 15 is
        // far below 2^128. The held value is still above the largest 64-bit number, so the range
        // check in integer refuses it.
        if (r.magnitude > (unsigned __int128)1 << 80) r.magnitude = (unsigned __int128)1 << 80;  // beyond every width
    }
    r.ok = true;
    return r;
}
bool is_bool_word(std::string_view v) {
    return v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE";
}
bool looks_float(std::string_view v) {
    if (v.empty()) return false;
    char* end = nullptr;
    std::string t(v);
    std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && v.find_first_of("0123456789") != std::string_view::npos;
}

// What a value is, in type failures.
std::string describe(const Node& n, bool hidden = false) {
    if (n.kind == Node::Kind::Sequence) return "sequence";
    if (n.kind == Node::Kind::Mapping) return "map";
    // Comes before the branches below because they quote the text. Containers are named by kind
    // alone and need no such test.
    if (hidden) return "a hidden value";
    // Only untagged plain scalars are typed by their look: 12 is described as an integer, a quoted
    // "12" as a string. The order matters, since looks_float also accepts integers.
    if (n.plain && n.tag.empty()) {
        if (n.value.empty() || is_null_word(n.value)) return "unit value";
        if (is_bool_word(n.value)) return fmt::format("boolean `{}`", n.value);
        if (yaml_int(n.value).ok) return fmt::format("integer `{}`", n.value);
        if (looks_float(n.value)) return fmt::format("floating point `{}`", n.value);
    }
    return common::errtext::unexpected_string(n.value);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Fills records from nodes by recursion: value picks the conversion for a member type, and record
// calls value for the fields it finds. The recursion follows the nesting of the C++ types, since
// the values of unknown keys are not entered. The first mismatch throws, which can leave the
// output half filled, so it must then be dropped.
class Mapper {
public:
    explicit Mapper(const std::set<const Node*>& secrets) : secrets_(secrets) {}

    template <class T, class C>
    void value(const Node& n, T& out, const C& marker);

    template <class R>
    void record(const Node& n, R& out) {
        if (no_value(n)) {  // a record with no value at all reads as an empty mapping
            // Nothing was seen, so this succeeds only if all fields are optional, as in
            // TuneConfig; an empty PcapFile item is refused for its missing entrypoint.
            finish(n, out, std::array<bool, common::record::field_count<R>>{});
            return;
        }
        if (n.kind != Node::Kind::Mapping)
            fail_at(n, common::errtext::invalid_type(describe(n), common::errtext::expected_struct(R::record_name)));
        std::array<bool, common::record::field_count<R>> seen{};
        const auto& fs = R::fields();
        for (std::size_t k = 0; k + 1 < n.items.size(); k += 2) {
            // Charged here as well as in value, so that unknown keys, which never reach value,
            // also count.
            work();
            const Node& key = *n.items[k];
            if (key.kind != Node::Kind::Scalar) continue;  // no field has such a name
            std::size_t i = 0;
            bool found = false;
            // The visit goes on after a match, hence the tests of found. i stops moving at the
            // match, so it is the field's position in the table and its index in seen.
            common::record::for_each_field(fs, [&](const auto& f) {
                if (!found && f.key == key.value) {
                    found = true;
                    if (seen[i]) fail_at(key, common::errtext::duplicate_field(f.key));
                    seen[i] = true;
                    value(*n.items[k + 1], out.*(f.member), f.codec);
                }
                if (!found) ++i;
            });
        }
        finish(n, out, seen);
    }

private:
    template <class R, std::size_t N>
    void finish(const Node& n, R&, const std::array<bool, N>& seen) {
        std::size_t i = 0;
        // Walks the table in the same order as record, so i matches the positions in seen. What
        // counts is the key, not its value: "files:" with nothing after it is present and gives an
        // empty list, while leaving files out is an error.
        common::record::for_each_field(R::fields(), [&](const auto& f) {
            using M = typename std::decay_t<decltype(f)>::member_type;
            if (!seen[i] && !is_optional<M>::value) fail_at(n, common::errtext::missing_field(f.key));
            ++i;
        });
    }
    void work() {
        if (++work_ > kMaxWork) throw Failure{"document too large to map (aliases repeat too much)"};
    }
    const std::string& scalar(const Node& n, std::string_view expecting) {
        if (n.kind != Node::Kind::Scalar) fail_at(n, common::errtext::invalid_type(describe(n), expecting));
        return n.value;
    }
    template <class T>
    T integer(const Node& n) {
        constexpr auto name = common::json::int_type_name<T>();
        // An int tag lets a quoted scalar through: !!int "5" is read as 5, while "5" alone is
        // refused.
        bool typed = n.tag == kIntTag;
        if (n.kind != Node::Kind::Scalar || !(typed || (n.plain && n.tag.empty())))
            fail_at(n, common::errtext::invalid_type(describe(n), name));
        auto v = yaml_int(n.value);
        if (!v.ok) fail_at(n, common::errtext::invalid_type(typed && !hidden(n) ? common::errtext::unexpected_string(n.value) : describe(n), name));
        // For std::uint8_t, 255 passes and 256 fails. This must come before the cast, which would
        // silently turn 256 into 0.
        if ((v.negative && v.magnitude != 0) || v.magnitude > std::numeric_limits<T>::max())
            fail_at(n, fmt::format("invalid value: integer `{}`, expected {}", hidden(n) ? "hidden" : n.value, name));
        return static_cast<T>(v.magnitude);
    }

    bool hidden(const Node& n) const { return secrets_.count(&n) != 0; }
    std::string describe(const Node& n) const { return others::describe(n, hidden(n)); }

    const std::set<const Node*>& secrets_;
    std::size_t work_ = 0;
};

template <class T, class C>
void Mapper::value(const Node& n, T& out, const C& marker) {
    work();
    if constexpr (is_optional<T>::value) {
        // Tested before the inner type is tried, so an optional record or list with no value
        // becomes absent, not empty. A quoted "null" is not null and goes on to the inner type.
        if (is_null(n)) {
            out.reset();
            return;
        }
        value(n, out.emplace(), marker);
    } else if constexpr (is_vector<T>::value) {
        out.clear();
        if (no_value(n)) return;  // a list with no value at all is empty
        if (n.kind != Node::Kind::Sequence) fail_at(n, common::errtext::invalid_type(describe(n), "a sequence"));
        for (const Node* item : n.items) value(*item, out.emplace_back(), marker);
    } else if constexpr (std::is_same_v<T, std::string>) {
        // Takes the text as it stands: an unquoted 123 or true is a valid string here, and so is a
        // bare null when the member is not optional.
        out = scalar(n, common::errtext::expected_string);
    } else if constexpr (std::is_same_v<T, bool>) {
        const auto& t = scalar(n, common::errtext::expected_bool);
        // The text alone is not enough: without a bool tag, a quoted "true" is refused.
        if (!(n.tag == kBoolTag || (n.plain && n.tag.empty())) || !is_bool_word(t))
            fail_at(n, common::errtext::invalid_type(describe(n), common::errtext::expected_bool));
        out = t[0] == 't' || t[0] == 'T';
    } else if constexpr (common::record::is_int_v<T>) {
        out = integer<T>(n);
    } else if constexpr (TextEnum<T>) {
        const auto& t = scalar(n, common::errtext::enum_expect);
        if constexpr (std::is_same_v<C, yaml::Variant>) {
            constexpr auto names = enum_table<T>();
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == t) {
                    // The position in the table becomes the enum's value, so enum_table must
                    // follow the enumerators' order, counting from 0.
                    out = static_cast<T>(i);
                    return;
                }
            fail_at(n, common::errtext::unknown_variant(hidden(n) ? "hidden" : t, names));
        } else {
            if (hidden(n)) fail_at(n, common::errtext::enum_fail);  // the enum reader would log the text
            try {
                out = enum_from_text<T>(t);  // logs the enum failure as every enum reader does
            } catch (const common::record::ReadError& e) {
                fail_at(n, e.message);
            }
        }
    } else if constexpr (std::is_same_v<T, IpAddress>) {
        auto a = IpAddress::parse(scalar(n, "an IP address"));
        if (!a) fail_at(n, "invalid IP address syntax");
        out = *a;
    } else if constexpr (std::is_same_v<T, Ipv4Address>) {
        auto a = IpAddress::parse(scalar(n, "an IPv4 address"), true);
        if (!a) fail_at(n, "invalid IPv4 address syntax");
        out.address = *a;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        out = std::filesystem::path(scalar(n, "a path"));
    } else if constexpr (std::is_same_v<T, NIPDeliveryParameters>) {
        // The variant is the node's local tag; every variant carries a record.
        if (n.tag.empty())
            fail_at(n, common::errtext::invalid_type(describe(n), "a YAML tag starting with `!` naming the delivery parameters"));
        std::string_view name = n.tag;
        if (name.starts_with('!')) name.remove_prefix(1);
        std::size_t idx = dvbnip::delivery_parameters_names.size();
        for (std::size_t i = 0; i < dvbnip::delivery_parameters_names.size(); ++i)
            if (dvbnip::delivery_parameters_names[i] == name) idx = i;
        // The mark was stripped from name above, so the original tag is tested again: a matching
        // name without a leading "!" is refused.
        if (idx == dvbnip::delivery_parameters_names.size() || !n.tag.starts_with('!') || n.tag.starts_with("!!"))
            fail_at(n, common::errtext::unknown_variant(name, dvbnip::delivery_parameters_names));
        // The copy still points to the same child nodes. The tag must go because no_value is false
        // for a tagged node: a variant name with nothing after it would then be a type error
        // instead of an empty mapping.
        Node content = n;  // the tagged node itself is the record
        content.tag.clear();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((idx == I ? (void)record(content, out.template emplace<I>()) : (void)0), ...);
        }(std::make_index_sequence<std::variant_size_v<NIPDeliveryParameters>>{});
    } else {
        static_assert(common::record::Record<T>, "no YAML form for this member type");
        record(n, out);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing through libyaml's emitter.

class Emitter {
public:
    Emitter() {
        if (!yaml_emitter_initialize(&e_)) throw Failure{"cannot start the YAML writer"};
        // libyaml keeps this pointer to the object and passes it to sink, which is why Emitter
        // cannot be copied.
        yaml_emitter_set_output(&e_, &Emitter::sink, this);
        yaml_emitter_set_unicode(&e_, 1);
        yaml_emitter_set_width(&e_, -1);
    }
    ~Emitter() { yaml_emitter_delete(&e_); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    std::string out;

    void emit(yaml_event_t& ev) {
        if (!yaml_emitter_emit(&e_, &ev)) throw Failure{e_.problem ? e_.problem : "YAML writer failure"};
    }
    // Must come before any node is written. The last argument of the document start leaves out the
    // "---" line.
    void begin() {
        yaml_event_t ev;
        yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
        emit(ev);
        yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
        emit(ev);
    }
    // Closes the document, then the stream, so that libyaml flushes what it still buffers; out is
    // complete only after this.
    void end() {
        yaml_event_t ev;
        yaml_document_end_event_initialize(&ev, 1);
        emit(ev);
        yaml_stream_end_event_initialize(&ev);
        emit(ev);
    }
    void scalar(std::string_view v, bool quoted = false) {
        if (!common::utf8::is_valid(v)) throw Failure{"a text is not valid UTF-8 and cannot be written as YAML"};
        yaml_event_t ev;
        // The two 1s allow the text to go out without a tag, plain or quoted. With the any style,
        // libyaml picks plain where the text permits it and quotes where it must.
        yaml_scalar_event_initialize(&ev, nullptr, nullptr, reinterpret_cast<const yaml_char_t*>(v.data()), static_cast<int>(v.size()),
                                     1, 1, quoted ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE);
        emit(ev);
    }
    void null() { scalar("null"); }
    void begin_map(const char* tag = nullptr) {
        yaml_event_t ev;
        // With a tag the implicit flag has to be 0, or the emitter would drop the tag and reading
        // could not tell the variant.
        yaml_mapping_start_event_initialize(&ev, nullptr, reinterpret_cast<const yaml_char_t*>(tag), tag ? 0 : 1,
                                            YAML_BLOCK_MAPPING_STYLE);
        emit(ev);
    }
    void end_map() {
        yaml_event_t ev;
        yaml_mapping_end_event_initialize(&ev);
        emit(ev);
    }
    void begin_seq() {
        yaml_event_t ev;
        yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        emit(ev);
    }
    void end_seq() {
        yaml_event_t ev;
        yaml_sequence_end_event_initialize(&ev);
        emit(ev);
    }

    template <class R>
    void record(const R& r, const char* tag = nullptr) {
        begin_map(tag);
        common::record::for_each_field(R::fields(), [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            const auto& m = r.*(f.member);
            // Decided at compile time from the field's marker, whether or not a value is set.
            // Reading the output back gives an absent password.
            if constexpr (std::is_same_v<typename F::codec_type, yaml::Secret>) {
                scalar(f.key);
                null();  // never written back
            } else if constexpr (is_optional<typename F::member_type>::value) {
                // Left out or written as null, the field reads back the same: finish accepts a
                // missing optional and Mapper::value maps null to absent.
                if (!m && !f.null_if_absent) return;
                scalar(f.key);
                if (m) value(*m);
                else null();
            } else {
                scalar(f.key);
                value(m);
            }
        });
        end_map();
    }

    template <class T>
    void value(const T& v) {
        // An empty list still gets its start and end events and is written as [], which reads back
        // as an empty sequence.
        if constexpr (is_vector<T>::value) {
            begin_seq();
            for (const auto& item : v) value(item);
            end_seq();
        } else if constexpr (std::is_same_v<T, std::string>) {
            // A text that would read back as null (or as no value) is quoted.
            scalar(v, v.empty() || is_null_word(v));
        } else if constexpr (std::is_same_v<T, bool>) {
            scalar(v ? "true" : "false");
        } else if constexpr (common::record::is_int_v<T>) {
            std::string s;
            common::record::append_int(s, v);
            scalar(s);
        } else if constexpr (TextEnum<T>) {
            scalar(enum_text(v));
        } else if constexpr (std::is_same_v<T, IpAddress>) {
            scalar(v.text());
        } else if constexpr (std::is_same_v<T, Ipv4Address>) {
            scalar(v.address.text());
        } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
            if (!common::utf8::is_valid(v.native())) throw Failure{"a path is not valid UTF-8 and cannot be written as YAML"};
            scalar(v.native(), v.native().empty() || is_null_word(v.native()));
        } else if constexpr (std::is_same_v<T, NIPDeliveryParameters>) {
            // The active index selects the tag, the reverse of the lookup in Mapper::value. The
            // temporary tag string lives until record returns, which covers its use in begin_map.
            std::visit([&](const auto& p) { record(p, ("!" + std::string(dvbnip::delivery_parameters_names[v.index()])).c_str()); }, v);
        } else {
            record(v);
        }
    }

private:
    static int sink(void* data, unsigned char* buffer, std::size_t size) {
        static_cast<Emitter*>(data)->out.append(reinterpret_cast<const char*>(buffer), size);
        return 1;
    }
    yaml_emitter_t e_{};
};

}  // namespace

common::Result<TuneConfig> TuneConfig::from_yaml(std::string_view text) {
    try {
        Tree tree;
        const Node* root = tree.parse(text);
        TuneConfig out;
        Mapper m(tree.secrets());
        // An empty document still has an empty plain scalar as its root, which record reads as a
        // mapping without keys and so gives a TuneConfig with everything absent. Text with no
        // document at all has already failed in parse.
        m.record(*root, out);
        return out;
    } catch (const Failure& f) {
        return common::Error::make(f.message).io;
    } catch (const std::bad_alloc&) {
        return common::Error::make("out of memory while reading the YAML document").io;
    }
}

common::Result<TuneConfig> TuneConfig::open(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return common::IoError::from_errno(errno);
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return common::IoError::from_errno(ec.value());
    if (size > kMaxFileSize) return common::IoError(common::IoErrorKind::InvalidData, "file too large for a front-end configuration");
    std::string text(static_cast<std::size_t>(size), '\0');
    // The size was taken earlier: a file that has shrunk since then fails here, and one that has
    // grown is read only up to that size.
    if (!f.read(text.data(), static_cast<std::streamsize>(text.size()))) return common::IoError::from_errno(errno ? errno : EIO);
    if (!common::utf8::is_valid(text)) return common::IoError(common::IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
    return from_yaml(text);
}

common::Result<std::string> TuneConfig::to_yaml() const {
    try {
        Emitter e;
        // begin and end must enclose the record, and out is taken only after end.
        e.begin();
        e.record(*this);
        e.end();
        return std::move(e.out);
    } catch (const Failure& f) {
        return common::IoError::other(f.message);
    }
}

}  // namespace signalling::others
