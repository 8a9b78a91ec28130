// The private data signalling manifest and the content protection assets signalling manifest
// are twins: for one version, providers (by identifier), each with an optional list of sessions,
// each session with an optional version time and its tag references. One template over the
// names (and the order of the namespace declarations, which differs), instantiated twice in
// privatedatasignallingmanifest.hpp and contentprotectionassetssignallingmanifest.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"

namespace signalling::dvbnip {

template <class N>
struct BasicSignallingSession {
    std::optional<DateTimeUtcWrap> version_update;
    std::vector<std::string> tag_ref;  // at least one after reading; each element's text

    static constexpr std::string_view record_name = N::session;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("VersionUpdate", &BasicSignallingSession::version_update),
            field("TagRef", &BasicSignallingSession::tag_ref).required().show_empty_list(),
        };
    }
    bool operator==(const BasicSignallingSession&) const = default;
};

template <class N>
struct BasicSignallingProvider {
    std::vector<BasicSignallingSession<N>> session;  // absent (empty) or at least one
    std::string provider_id;

    static constexpr std::string_view record_name = N::provider;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field(N::session, &BasicSignallingProvider::session),
            field(N::provider_id_key, &BasicSignallingProvider::provider_id),
        };
    }
    bool operator==(const BasicSignallingProvider&) const = default;
};

template <class N>
struct BasicSignallingManifest {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    DateTimeUtcWrap version_update;
    std::vector<BasicSignallingProvider<N>> provider;  // at least one after reading
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = N::root;
    static constexpr auto fields() {
        using R = BasicSignallingManifest;
        using common::record::field;
        auto xsi = field("@xmlns:xsi", &R::xmlns_xsi).or_default(nip_xsi);
        auto ext = field("@xmlns:ext", &R::xmlns_ext).or_default(nip_ext);
        auto rest = [](auto first, auto second) {
            return std::tuple{
                field("@xmlns", &R::xmlns).or_default(nip_xmlns_2024),
                first,
                second,
                field("VersionUpdate", &R::version_update),
                field(N::provider, &R::provider).required().show_empty_list(),
                field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(std::uint32_t{0}),
            };
        };
        if constexpr (N::ext_before_xsi) return rest(ext, xsi);
        else return rest(xsi, ext);
    }
    bool operator==(const BasicSignallingManifest&) const = default;

    // Reads one received object; on failure logs and returns
    // "Fail to parse <root> <document> error :<reason>" as IoError{Other}.
    static common::Result<BasicSignallingManifest> parse(std::string_view bytes);
    static common::Result<BasicSignallingManifest> parse(std::span<const std::uint8_t> bytes);
    void write_json(common::JsonWriter& j) const;
    std::string to_json(bool pretty = false) const;
    common::Result<std::string> to_xml(int indent = 2) const;
};

}  // namespace signalling::dvbnip
