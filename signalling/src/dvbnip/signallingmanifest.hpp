// The private data signalling manifest and the content protection assets signalling manifest
// are twins: for one version, providers (by identifier), each with an optional list of sessions,
// each session with an optional version time and its tag references. One template over the
// names, used twice, in privatedatasignallingmanifest.hpp and
// contentprotectionassetssignallingmanifest.hpp; the root is a NipListDocument of providers.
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
#include "signalling/src/dvbnip/niplistdocument.hpp"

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
using BasicSignallingManifest = NipListDocument<N, BasicSignallingProvider<N>>;

}  // namespace signalling::dvbnip
