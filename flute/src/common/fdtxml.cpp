// FDT-Instance field tables for the record engine, and the reader and writer built on them.
//
// Every prefixed name is declared with its written form and its unprefixed alias: the engine
// compares element and attribute names by their local part, so the alias is the form that
// matches, whatever prefix a document uses. The written-only `sv:delimiter` fields therefore
// have no alias: a prefixed key alone never matches a local name.
#include <fmt/format.h>

#include "common/src/record.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {

namespace rec = common::record;

// The boolean of no-cache / max-stale: absent only when the element is marked nil.
template <class T>
struct NilBoolCodec {
    // The nil test comes before the text is parsed, so a nil element leaves `out.value` empty and
    // never reaches BoolCodec. It needs an element value, `honour_nil` set and a node that counts
    // as nil; in other cases the text is parsed and `out.value` ends up holding true or false.
    void read(rec::ReadCtx& c, const rec::Value& v, T& out) const {
        if (v.is_element() && c.opt.honour_nil && c.nil(*v.node)) {
            out.value.reset();
            return;
        }
        bool b = false;
        rec::BoolCodec{}.read(c, v, b);
        out.value = b;
    }
    // An absent value appends nothing, so in text form it looks the same as an empty string;
    // write_json keeps the difference by emitting null.
    void to_text(const T& v, std::string& out) const {
        if (v.value) out.append(*v.value ? "true" : "false");
    }
    void write_json(common::JsonWriter& j, const T& v) const {
        if (v.value) j.value(*v.value);
        else j.null();
    }
    void schema(common::JsonWriter& j) const { rec::BoolCodec{}.schema(j); }
};

// The NTP seconds of a Cache-Control Expires.
struct CacheExpiresCodec {
    // Parses straight into the wrapped member as an unsigned 32-bit number, so 4294967295 is the
    // largest value it can hold.
    void read(rec::ReadCtx& c, const rec::Value& v, CacheExpires& out) const {
        rec::IntCodec<std::uint32_t>{}.read(c, v, out.value);
    }
    void to_text(const CacheExpires& v, std::string& out) const { rec::append_int(out, v.value); }
    void write_json(common::JsonWriter& j, const CacheExpires& v) const { j.value(v.value); }
    // Has to name the same integer type as read(), or the schema would describe another type than
    // the one parsed.
    void schema(common::JsonWriter& j) const { rec::int_schema<std::uint32_t>(j); }
};

// FDT reading rules: values untrimmed, lists from adjacent runs of one written name only,
// `xml:` attributes compared whole, xsi:nil honoured.
rec::ReadOptions fdt_read_options() {
    rec::ReadOptions o;
    o.trim_text = false;
    o.gather_lists = false;
    // Without this an `xml:value` attribute would be cut to its local part and match the `@value`
    // field of MBMSSessionIdentityExpiry.
    o.xml_prefix_whole = true;
    // NilBoolCodec tests this flag; with it off, a nil no-cache or max-stale would have its text
    // parsed as a boolean.
    o.honour_nil = true;
    return o;
}

}  // namespace

// The content is one of three alternatives, told apart by element name. The two boolean ones share
// a codec and differ in the type they fill. with_order lists the prefixed and the plain spelling
// of each alternative, so a new alternative needs both of its names there too.
auto CacheControl::fields() {
    using namespace common::record;
    return std::tuple{
        field("$value", &CacheControl::value,
              choice<CacheControlChoice>(alt("mbms2007:no-cache", NilBoolCodec<CacheNoCache>{}).alias("no-cache"),
                                         alt("mbms2007:max-stale", NilBoolCodec<CacheMaxStale>{}).alias("max-stale"),
                                         alt("mbms2007:Expires", CacheExpiresCodec{}).alias("Expires"))
                  .with_order({"mbms2007:no-cache", "no-cache", "max-stale", "mbms2007:max-stale", "Expires",
                               "mbms2007:Expires"})),
    };
}

// The two keys differ in their first character alone: `$value` binds the element's own content,
// `@value` an attribute that happens to be called value.
auto MBMSSessionIdentityExpiry::fields() {
    using namespace common::record;
    return std::tuple{
        field("$value", &MBMSSessionIdentityExpiry::content),
        field("@value", &MBMSSessionIdentityExpiry::value),
    };
}

// The prefix in these names is bound by the `@xmlns:tarvo2025` field of FdtInstance, which has no
// default in its table. A caller who fills in an Encryption for writing has to see that this
// attribute is set as well.
auto Encryption::fields() {
    using namespace common::record;
    return std::tuple{
        field("tarvo2025:Algorithm", &Encryption::algorithm).alias("Algorithm"),
        field("tarvo2025:KeyIdRef", &Encryption::key_id_ref).alias("KeyIdRef"),
        field("tarvo2025:Nonce", &Encryption::nonce).alias("Nonce"),
    };
}

// A leading `@` marks an attribute and is kept in the alias too, as in `@File-ETag`; attributes
// written without a prefix already match by their local name and need no alias. The two
// `sv:delimiter` entries share one key and differ in member and position: one follows
// Cache-Control, the other the Alternate-Content-Location pair.
auto File::fields() {
    using namespace common::record;
    return std::tuple{
        field("mbms2007:Cache-Control", &File::cache_control).alias("Cache-Control"),
        field("sv:delimiter", &File::delimiter),
        field("mbms2012:Alternate-Content-Location-1", &File::alternate_content_location_1)
            .alias("Alternate-Content-Location-1"),
        field("mbms2012:Alternate-Content-Location-2", &File::alternate_content_location_2)
            .alias("Alternate-Content-Location-2"),
        field("sv:delimiter", &File::delimiter2),
        field("tarvo2025:Encryption", &File::encryption).alias("Encryption"),
        field("mbms2005:Group", &File::group).alias("Group"),
        field("mbms2005:MBMS-Session-Identity", &File::mbms_session_identity).alias("MBMS-Session-Identity"),
        field("@Content-Location", &File::content_location),
        field("@TOI", &File::toi),
        field("@Content-Length", &File::content_length),
        field("@Transfer-Length", &File::transfer_length),
        field("@Content-Type", &File::content_type),
        field("@Content-Encoding", &File::content_encoding),
        field("@Content-MD5", &File::content_md5),
        field("@FEC-OTI-FEC-Encoding-ID", &File::fec_oti_fec_encoding_id),
        field("@FEC-OTI-FEC-Instance-ID", &File::fec_oti_fec_instance_id),
        field("@FEC-OTI-Maximum-Source-Block-Length", &File::fec_oti_maximum_source_block_length),
        field("@FEC-OTI-Encoding-Symbol-Length", &File::fec_oti_encoding_symbol_length),
        field("@FEC-OTI-Max-Number-of-Encoding-Symbols", &File::fec_oti_max_number_of_encoding_symbols),
        field("@FEC-OTI-Scheme-Specific-Info", &File::fec_oti_scheme_specific_info),
        field("@FEC-OTI-Transfer-Length", &File::fec_oti_transfer_length),
        field("@mbms2009:Decryption-KEY-URI", &File::decryption_key_uri).alias("@Decryption-KEY-URI"),
        field("@mbms2012:FEC-Redundancy-Level", &File::fec_redundancy_level).alias("@FEC-Redundancy-Level"),
        field("@mbms2012:File-ETag", &File::file_etag).alias("@File-ETag"),
        field("@mbms2015:IndependentUnitPositions", &File::independent_unit_positions)
            .alias("@IndependentUnitPositions"),
        field("@X-Duved-Propagator", &File::duved_propagator),
    };
}

// The prefixes declared by the `@xmlns:` entries are spelled out literally in the keys of all the
// tables that use them, so renaming one means changing both places. Content-Type, Content-Encoding
// and most FEC-OTI attributes exist here and in File; the tables keep the two levels apart and
// merge nothing, so code that wants a file's effective value has to look at both.
auto FdtInstance::fields() {
    using namespace common::record;
    return std::tuple{
        field("@xmlns", &FdtInstance::xmlns).or_default("urn:IETF:metadata:2005:FLUTE:FDT"),
        field("@xmlns:xsi", &FdtInstance::xmlns_xsi).or_default("http://www.w3.org/2001/XMLSchema-instance"),
        field("@xmlns:mbms2005", &FdtInstance::xmlns_mbms_2005).or_default("urn:3GPP:metadata:2005:MBMS:FLUTE:FDT"),
        field("@xmlns:mbms2007", &FdtInstance::xmlns_mbms_2007).or_default("urn:3GPP:metadata:2007:MBMS:FLUTE:FDT"),
        field("@xmlns:mbms2008", &FdtInstance::xmlns_mbms_2008)
            .or_default("urn:3GPP:metadata:2008:MBMS:FLUTE:FDT_ext"),
        field("@xmlns:mbms2009", &FdtInstance::xmlns_mbms_2009)
            .or_default("urn:3GPP:metadata:2009:MBMS:FLUTE:FDT_ext"),
        field("@xmlns:mbms2012", &FdtInstance::xmlns_mbms_2012).or_default("urn:3GPP:metadata:2012:MBMS:FLUTE:FDT"),
        field("@xmlns:mbms2015", &FdtInstance::xmlns_mbms_2015).or_default("urn:3GPP:metadata:2015:MBMS:FLUTE:FDT"),
        field("@xmlns:sv", &FdtInstance::xmlns_sv).or_default("urn:3gpp:metadata:2009:MBMS:schemaVersion"),
        field("@xmlns:tarvo2025", &FdtInstance::xmlns_tarvo_2025),
        field("@Expires", &FdtInstance::expires),
        field("@Complete", &FdtInstance::complete),
        field("@Content-Type", &FdtInstance::content_type),
        field("@Content-Encoding", &FdtInstance::content_encoding),
        field("@FEC-OTI-FEC-Encoding-ID", &FdtInstance::fec_oti_fec_encoding_id),
        field("@FEC-OTI-FEC-Instance-ID", &FdtInstance::fec_oti_fec_instance_id),
        field("@FEC-OTI-Maximum-Source-Block-Length", &FdtInstance::fec_oti_maximum_source_block_length),
        field("@FEC-OTI-Encoding-Symbol-Length", &FdtInstance::fec_oti_encoding_symbol_length),
        field("@FEC-OTI-Max-Number-of-Encoding-Symbols", &FdtInstance::fec_oti_max_number_of_encoding_symbols),
        field("@FEC-OTI-Scheme-Specific-Info", &FdtInstance::fec_oti_scheme_specific_info),
        field("@mbms2008:FullFDT", &FdtInstance::full_fdt).alias("@FullFDT"),
        field("File", &FdtInstance::file),
        field("sv:schemaVersion", &FdtInstance::schema_version).alias("schemaVersion"),
        field("mbms2012:Base-URL-1", &FdtInstance::base_url_1).alias("Base-URL-1"),
        field("mbms2012:Base-URL-2", &FdtInstance::base_url_2).alias("Base-URL-2"),
        field("sv:delimiter", &FdtInstance::delimiter),
        field("mbms2005:Group", &FdtInstance::group).alias("Group"),
        field("mbms2005:MBMS-Session-Identity-Expiry", &FdtInstance::mbms_session_identity_expiry)
            .alias("MBMS-Session-Identity-Expiry"),
    };
}

// An engine failure is rebuilt as a FluteError that keeps its message. On success the delimiters
// are reset, so an instance that is parsed and then written again has none unless the caller sets
// them in between.
common::Result<FdtInstance> FdtInstance::parse(std::string_view text) {
    auto r = rec::read_xml<FdtInstance>(text, fdt_read_options());
    if (!r.ok()) return FluteError::make(r.error().message);
    // Written-only fields are never read, whatever a document holds.
    r->delimiter.reset();
    // Each File carries two delimiters of its own besides the one on the instance, so clearing the
    // top level alone would not be enough. With no files the loop does nothing.
    for (auto& f : r->file) {
        f.delimiter.reset();
        f.delimiter2.reset();
    }
    return r;
}

// Views the bytes as characters without copying or converting them. The length is passed along, so
// a zero byte does not end the text, and an empty span is handed on as an empty document.
common::Result<FdtInstance> FdtInstance::parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

common::Result<std::string> FdtInstance::to_xml(bool declaration, int indent) const {
    rec::XmlOut out(indent);
    // This assignment replaces the whole buffer, so it must happen before write_element appends
    // the root element.
    if (declaration) out.buf = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    // The writer reports failure by throwing, unlike read_xml, which returns a result. Only
    // WriteError is turned into an error value; other exceptions, such as a failed allocation,
    // pass through. Partly written text is dropped together with `out`.
    try {
        rec::write_element(out, "FDT-Instance", *this);
    } catch (const rec::WriteError& e) {
        return FluteError::make(e.message);
    }
    // The buffer is a member of `out`, not a local variable of its own, so it would be copied
    // without the explicit move.
    return std::move(out.buf);
}

}  // namespace flute
