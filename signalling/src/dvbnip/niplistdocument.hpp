// A DVB-NIP document root made of its namespace declarations, its version time, one list of
// items (at least one after reading) and its schema version: the service guide manifest, the
// time offset file and the two provider manifests share this one table. `N` gives:
//   N::root            the record name, the root element written and the name in failure texts,
//   N::list_key        the items' element name,
//   N::target          the module path of the document's log events,
//   N::ext_before_xsi  the order of the two namespace declarations (it differs between them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"

namespace signalling::dvbnip {

template <class N, class Item>
struct NipListDocument : DocumentRoot<NipListDocument<N, Item>> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    DateTimeUtcWrap version_update;
    std::vector<Item> items;  // at least one after reading
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = N::root;
    static constexpr auto fields() {
        using R = NipListDocument;
        using common::record::field;
        auto xsi = prefix_declaration("@xmlns:xsi", &R::xmlns_xsi, nip_xsi);
        auto ext = prefix_declaration("@xmlns:ext", &R::xmlns_ext, nip_ext);
        auto table = [](auto first, auto second) {
            return std::tuple{
                field("@xmlns", &R::xmlns).or_default(nip_xmlns_2024),
                first,
                second,
                field("VersionUpdate", &R::version_update),
                field(N::list_key, &R::items).required().show_empty_list(),
                field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(std::uint32_t{0}),
            };
        };
        if constexpr (N::ext_before_xsi) return table(ext, xsi);
        else return table(xsi, ext);
    }
    bool operator==(const NipListDocument&) const = default;

    // parse, write_json, to_json, to_xml: DocumentRoot.
    static constexpr std::string_view document_name = N::root;
    static constexpr std::string_view root_element = N::root;
    static constexpr std::string_view log_target = N::target;
};

}  // namespace signalling::dvbnip
