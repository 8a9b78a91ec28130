// Sample records for the engine's tests: an FDT-like document (attributes, lists, a "$value"
// choice, numbers and booleans, adjacent-run lists) and an MPEG-7-like family with a chain of
// embedded bases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "common/src/record.hpp"

namespace sample {

using namespace common::record;

struct NoCache {};

struct CacheControl {
    // Two alternatives share the type optional<bool>, so the type alone cannot tell no-cache from
    // max-stale; the index does. Build a value with `emplace<0>` or `emplace<1>`, as access by
    // type does not compile for a repeated type. The `alt` entries below stand in the same order
    // as these alternatives: index 2 is Expires with its number.
    std::variant<std::optional<bool>, std::optional<bool>, std::uint32_t> value;
    static constexpr std::string_view record_name = "CacheControl";
    // `with_order` lists the three alternatives under both spellings, six names in all. The
    // prefixed name comes first for no-cache, the bare one first for the other two.
    static constexpr auto fields() {
        return std::tuple{
            field("$value", &CacheControl::value,
                  choice<decltype(value)>(alt("mbms2007:no-cache").alias("no-cache"), alt("mbms2007:max-stale").alias("max-stale"),
                                          alt("mbms2007:Expires").alias("Expires"))
                      .with_order({"mbms2007:no-cache", "no-cache", "max-stale", "mbms2007:max-stale", "Expires", "mbms2007:Expires"})),
        };
    }
};

// Keeps an element's content apart from an attribute that is itself called value. An element with
// the attribute value="5" and the content 7 gives `value` 5 and `content` 7, so swapping the "$"
// and "@" names would mix up two numbers of different width.
struct SessionIdentityExpiry {
    std::uint8_t content = 0;
    std::uint32_t value = 0;
    static constexpr std::string_view record_name = "MBMSSessionIdentityExpiry";
    static constexpr auto fields() {
        return std::tuple{
            field("$value", &SessionIdentityExpiry::content),
            field("@value", &SessionIdentityExpiry::value),
        };
    }
};

struct File {
    std::optional<CacheControl> cache_control;
    std::vector<std::string> group;
    // The location and the TOI are plain strings, so in memory an empty one looks the same as one
    // never set. The optional members below can tell the two apart: a length of 0 is not a missing
    // length.
    std::string content_location;
    std::string toi;
    std::optional<std::uint64_t> content_length;
    std::optional<std::string> content_type;
    static constexpr std::string_view record_name = "File";
    static constexpr auto fields() {
        return std::tuple{
            field("mbms2007:Cache-Control", &File::cache_control).alias("Cache-Control"),
            field("mbms2005:Group", &File::group).alias("Group"),
            field("@Content-Location", &File::content_location),
            field("@TOI", &File::toi),
            field("@Content-Length", &File::content_length),
            field("@Content-Type", &File::content_type),
        };
    }
};

struct FdtInstance {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_mbms_2005;
    std::string expires;
    std::optional<bool> complete;
    // Optional because 0 is a value of its own here, different from an attribute that is not
    // there. The 8-bit type limits it to 0 to 255.
    std::optional<std::uint8_t> fec_oti_fec_encoding_id;
    std::optional<bool> full_fdt;
    std::vector<File> file;
    std::optional<std::uint32_t> schema_version;
    // Uses the same element name as the `group` of `File`. Where the element stands decides which
    // list it joins: directly under the instance it lands here, inside a File it lands in that
    // file's list.
    std::vector<std::string> group;
    std::vector<SessionIdentityExpiry> expiry;
    static constexpr std::string_view record_name = "FdtInstance";
    static constexpr auto fields() {
        return std::tuple{
            field("@xmlns", &FdtInstance::xmlns),
            field("@xmlns:mbms2005", &FdtInstance::xmlns_mbms_2005),
            field("@Expires", &FdtInstance::expires),
            field("@Complete", &FdtInstance::complete),
            field("@FEC-OTI-FEC-Encoding-ID", &FdtInstance::fec_oti_fec_encoding_id),
            field("@mbms2008:FullFDT", &FdtInstance::full_fdt).alias("@FullFDT"),
            field("File", &FdtInstance::file),
            field("sv:schemaVersion", &FdtInstance::schema_version).alias("schemaVersion"),
            field("mbms2005:Group", &FdtInstance::group).alias("Group"),
            field("mbms2005:MBMS-Session-Identity-Expiry", &FdtInstance::expiry).alias("MBMS-Session-Identity-Expiry"),
        };
    }
};

// A one-value text wrapper (read from an element directly and from a structure set aside).
struct FlattenU32 {
    // `flat` lets the number be taken from a structure set aside as well as from the element
    // itself. `FlattenStr` does without it, as its text needs no conversion.
    std::uint32_t text = 0;
    static constexpr std::string_view record_name = "Flatten";
    static constexpr auto fields() { return std::tuple{field("$text", &FlattenU32::text, flat<std::uint32_t>)}; }
};
struct FlattenStr {
    std::string text;
    static constexpr std::string_view record_name = "FlattenString";
    static constexpr auto fields() { return std::tuple{field("$text", &FlattenStr::text)}; }
};

// MPEG-7-like: a text with a language, used as an embedded base.
struct Textual {
    std::string text;
    std::optional<std::string> lang;
    static constexpr std::string_view record_name = "TextualMpeg7";
    static constexpr auto fields() {
        return std::tuple{
            field("$text", &Textual::text),
            field("@xml:lang", &Textual::lang).alias("@lang"),
        };
    }
};

struct NameComponent {
    // The base is a member, not a C++ base class, yet its fields belong to the same element as the
    // ones here. A GivenName with xml:lang="en", initial="A" and the text Anna gives `base_.text`
    // Anna, `base_.lang` en and `initial` A.
    Textual base_;
    std::optional<std::string> initial;
    std::optional<std::string> abbrev;
    static constexpr std::string_view record_name = "NameComponent";
    static constexpr auto fields() {
        return std::tuple{
            base(&NameComponent::base_),
            field("@initial", &NameComponent::initial),
            field("@abbrev", &NameComponent::abbrev),
        };
    }
};

// Two-level chain: Guidance <- base Parental <- base Descriptor.
struct Descriptor {
    // As the innermost base, this record gets its fields from what the outer records set aside.
    // That is why `ordered` is declared with `flat` and `keyword` wraps its text in `FlattenStr`,
    // while `note` and `plain` go without on purpose, to give the failing cases.
    std::optional<std::string> id;
    std::optional<bool> ordered;
    std::vector<FlattenStr> keyword;
    std::optional<std::string> note;        // a plain text child: fails when set aside
    std::optional<std::uint32_t> plain;     // a plain number: fails when set aside
    static constexpr std::string_view record_name = "Descriptor";
    static constexpr auto fields() {
        return std::tuple{
            field("@id", &Descriptor::id),
            field("@ordered", &Descriptor::ordered, flat<bool>),
            field("mpeg7:Keyword", &Descriptor::keyword).alias("Keyword"),
            field("Note", &Descriptor::note),
            field("@plainbase", &Descriptor::plain),
        };
    }
};
// Both a base and a record with a base. Its typed values go through `FlattenU32` or `flat`,
// because it is itself read from what `Guidance` set aside. Its own base stands last in the tuple,
// whereas `Guidance` puts it first, so both positions are covered.
struct Parental {
    Descriptor base_;
    std::optional<FlattenU32> minimum_age;
    std::optional<FlattenStr> region;
    std::optional<std::uint64_t> count;
    static constexpr std::string_view record_name = "ParentalGuidanceMpeg7";
    static constexpr auto fields() {
        return std::tuple{
            field("mpeg7:MinimumAge", &Parental::minimum_age).alias("MinimumAge"),
            field("mpeg7:Region", &Parental::region).alias("Region"),
            field("@count", &Parental::count, flat<std::uint64_t>),
            base(&Parental::base_),
        };
    }
};
struct Guidance {
    // Names that are not this record's own belong to the chain below: an id attribute on the
    // Guidance element ends up two levels down, in `base_.base_.id`, and MinimumAge one level
    // down, in `base_.minimum_age`.
    Parental base_;
    std::vector<std::string> explanatory_text;
    // Needs no `flat`, unlike `count` in `Parental`: this is the outermost record of the chain, so
    // its own attributes are not set aside first.
    std::optional<std::uint32_t> plain_number;
    static constexpr std::string_view record_name = "TVAParentalGuidance";
    static constexpr auto fields() {
        return std::tuple{
            base(&Guidance::base_),
            field("ExplanatoryText", &Guidance::explanatory_text),
            field("@plain", &Guidance::plain_number),
        };
    }
};

struct Person {
    // A list under an element name takes one entry from each repeated element, in contrast to
    // `ports` below, where a single attribute holds the whole list: "80 443" gives 80 and 443.
    std::vector<NameComponent> given;
    std::optional<std::string> family;
    std::optional<FlattenU32> stream_id;
    std::optional<Guidance> guidance;
    std::optional<double> score;
    std::optional<std::int8_t> level;
    std::vector<std::uint16_t> ports;  // space-separated attribute list
    std::optional<std::string> ns_default;
    std::optional<std::uint32_t> version;
    static constexpr std::string_view record_name = "Person";
    static constexpr auto fields() {
        return std::tuple{
            field("mpeg7:GivenName", &Person::given).alias("GivenName"),
            field("@score", &Person::score),
            field("mpeg7:FamilyName", &Person::family).alias("FamilyName"),
            field("mpeg7:StreamID", &Person::stream_id).alias("StreamID"),
            field("Guidance", &Person::guidance),
            field("@level", &Person::level),
            field("@ports", &Person::ports),
            field("@xmlns:ext", &Person::ns_default).or_default("urn:dvb:metadata:Extensibility:2024"),
            field("@ext:schemaVersion", &Person::version).alias("@schemaVersion").or_default(3),
        };
    }
};

// A "$value" list of choices mixed with text.
struct Para {
    struct Bold {
        std::string text;
        static constexpr std::string_view record_name = "Bold";
        static constexpr auto fields() { return std::tuple{field("$text", &Bold::text)}; }
    };
    // One list of variants, and not one list per kind, keeps the order in which text and elements
    // were mixed. The text hi, then a b element, an n element holding 5 and an empty br give four
    // entries: a string, a `Bold`, the number 5 and a monostate, which marks the br and carries no
    // data.
    std::vector<std::variant<std::string, Bold, std::uint32_t, std::monostate>> content;
    std::optional<std::string> id;
    static constexpr std::string_view record_name = "Para";
    // `choice` takes the variant type of a single entry, not the vector around it, so the type is
    // spelled out again here and has to stay the same as in `content`.
    static constexpr auto fields() {
        return std::tuple{
            field("@id", &Para::id),
            field("$value", &Para::content,
                  choice<std::variant<std::string, Bold, std::uint32_t, std::monostate>>(alt("$text"), alt("b").alias("B"), alt("n"), alt("br"))),
        };
    }
};

// Records in positions where only text can stand (the writer refuses them).
struct Refusals {
    // `Textual` has a language besides its text, which an attribute or a bare piece of text has no
    // room for. The three members are optional so that a test can set one position at a time.
    std::optional<Textual> attr;
    std::optional<Textual> text;
    std::optional<Textual> value;
    static constexpr std::string_view record_name = "Refusals";
    static constexpr auto fields() {
        return std::tuple{field("@attr", &Refusals::attr), field("$text", &Refusals::text), field("$value", &Refusals::value)};
    }
};

// Absent-value policies.
struct Policies {
    // `omitted` and `hidden_list` have no policy attached and show the plain behaviour, next to
    // `nulled`, `defaulted` and `empty_list`, which have the same kinds of type but ask for
    // something else.
    std::optional<std::string> omitted;
    std::optional<std::string> nulled;
    std::optional<std::uint32_t> defaulted;
    std::vector<std::uint8_t> empty_list;
    std::vector<std::uint8_t> hidden_list;
    // The initial 0 and the default of 7 given in `fields` are separate things: a `Policies` built
    // in code starts with 0 here.
    std::uint16_t required_with_default = 0;
    // A vector has no absent state of its own, so the need for at least the name to be there has
    // to be stated with `required`.
    std::vector<std::string> must;
    std::string q;
    static constexpr std::string_view record_name = "Policies";
    static constexpr auto fields() {
        return std::tuple{
            field("@omitted", &Policies::omitted),
            field("@nulled", &Policies::nulled).null_when_absent(),
            field("@defaulted", &Policies::defaulted).or_default(3),
            field("L", &Policies::empty_list).show_empty_list(),
            field("H", &Policies::hidden_list),
            field("Must", &Policies::must).required(),
            field("@r", &Policies::required_with_default).or_default(7),
            field("@q", &Policies::q),
        };
    }
};

}  // namespace sample
