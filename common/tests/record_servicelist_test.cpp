// Real public DVB-I service lists through a subset of their records: read, JSON, and
// read -> XML -> read round trips, with unknown names skipped and the samples' own prefixes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/src/record.hpp"

namespace slsub {

using namespace common::record;

// Shares its name with a record in the `sample` namespace. Keeping the two in separate namespaces
// avoids two definitions of one type if both end up in the same test program.
struct Textual {
    std::string text;
    std::optional<std::string> lang;
    static constexpr std::string_view record_name = "TextualMpeg7";
    static constexpr auto fields() {
        return std::tuple{field("$text", &Textual::text), field("@xml:lang", &Textual::lang).alias("@lang")};
    }
};
// Adds no field of its own, so the text and the language are reached through `base_`, as in
// `service_name.at(1).base_.lang` in the test below.
struct Name {
    Textual base_;
    static constexpr std::string_view record_name = "MultilingualType";
    static constexpr auto fields() { return std::tuple{base(&Name::base_)}; }
};
struct UriBasedLocation {
    // The samples differ in whether this child carries a prefix, hence the alias for the bare
    // name.
    std::string uri;
    std::string content_type;
    static constexpr std::string_view record_name = "ExtendedURIType";
    static constexpr auto fields() {
        return std::tuple{field("dvbi-types:URI", &UriBasedLocation::uri).alias("URI"), field("@contentType", &UriBasedLocation::content_type)};
    }
};
struct DASHDelivery {
    UriBasedLocation location;
    static constexpr std::string_view record_name = "DASHDeliveryParametersType";
    static constexpr auto fields() { return std::tuple{field("UriBasedLocation", &DASHDelivery::location)}; }
};
struct Triplet {
    // The two network-side ids are optional, so a missing one is not mistaken for id 0. The
    // service id is a plain number that starts at 0.
    std::optional<std::uint16_t> orig_net_id;
    std::optional<std::uint16_t> ts_id;
    std::uint16_t service_id = 0;
    static constexpr std::string_view record_name = "DVBTriplet";
    static constexpr auto fields() {
        return std::tuple{field("@origNetId", &Triplet::orig_net_id), field("@tsId", &Triplet::ts_id), field("@serviceId", &Triplet::service_id)};
    }
};
struct DVBTDelivery {
    Triplet triplet;
    std::optional<std::string> target_country;
    static constexpr std::string_view record_name = "DVBTDeliveryParametersType";
    static constexpr auto fields() {
        return std::tuple{field("DVBTriplet", &DVBTDelivery::triplet), field("TargetCountry", &DVBTDelivery::target_country)};
    }
};
// The two delivery kinds are independent optionals. An instance that uses some other kind still
// reads, with both left empty, because unknown names are skipped.
struct ServiceInstance {
    std::optional<std::uint32_t> priority;
    std::optional<std::string> source_type;
    std::optional<DVBTDelivery> dvbt;
    std::optional<DASHDelivery> dash;
    static constexpr std::string_view record_name = "ServiceInstanceType";
    static constexpr auto fields() {
        return std::tuple{field("@priority", &ServiceInstance::priority), field("SourceType", &ServiceInstance::source_type),
                          field("DVBTDeliveryParameters", &ServiceInstance::dvbt), field("DASHDeliveryParameters", &ServiceInstance::dash)};
    }
};
struct Service {
    std::uint32_t version = 0;
    std::string unique_identifier;
    std::vector<ServiceInstance> instance;
    std::vector<Name> service_name;
    std::vector<Name> provider_name;
    std::optional<std::string> content_guide_service_ref;
    static constexpr std::string_view record_name = "ServiceType";
    static constexpr auto fields() {
        return std::tuple{field("@version", &Service::version),
                          field("UniqueIdentifier", &Service::unique_identifier),
                          field("ServiceInstance", &Service::instance),
                          field("ServiceName", &Service::service_name),
                          field("ProviderName", &Service::provider_name),
                          field("ContentGuideServiceRef", &Service::content_guide_service_ref)};
    }
};
struct ServiceList {
    // Namespace declarations are held as ordinary attributes, so they take part in the JSON
    // comparison and in the written XML like the other fields.
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> lang;
    std::uint32_t version = 0;
    std::optional<std::string> id;
    std::vector<Name> name;
    std::vector<Name> provider_name;
    std::vector<Service> service;
    static constexpr std::string_view record_name = "ServiceList";
    static constexpr auto fields() {
        return std::tuple{field("@xmlns", &ServiceList::xmlns),
                          field("@xmlns:xsi", &ServiceList::xmlns_xsi).or_default("http://www.w3.org/2001/XMLSchema-instance"),
                          field("@xml:lang", &ServiceList::lang).alias("@lang"),
                          field("@version", &ServiceList::version),
                          field("@id", &ServiceList::id),
                          field("Name", &ServiceList::name),
                          field("ProviderName", &ServiceList::provider_name),
                          field("Service", &ServiceList::service)};
    }
};

}  // namespace slsub

namespace {

// Reads in binary so the parser sees the bytes as stored. A file that cannot be opened gives an
// empty string, not an error, and the failure then shows up at the `ok` check after parsing.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(RecordServiceList, PublicSamplesReadAndRoundTrip) {
    std::string dir = std::string(SKERROW_SHARED_DIR) + "/samples/dvbi";
    std::vector<std::string> names;
    // The entries are copied because `readdir` may reuse its buffer on the next call. They come in
    // no fixed order and include "." and "..", which the prefix test below drops. A directory that
    // cannot be opened leaves the list empty.
    if (DIR* dp = opendir(dir.c_str())) {
        while (auto* e = readdir(dp)) names.emplace_back(e->d_name);
        closedir(dp);
    }
    int n = 0;
    for (const auto& name : names) {
        if (!name.starts_with("example_2")) continue;
        auto text = slurp(dir + "/" + name);
        auto a = common::record::read_xml<slsub::ServiceList>(text);
        // Has to be an ASSERT: it leaves the test before `a` is dereferenced without a value.
        ASSERT_TRUE(a.ok()) << name << ": " << a.error().message;
        EXPECT_FALSE(a->service.empty()) << name;
        // The records define no equality operator, so their JSON stands in for it. This text from
        // the first read is compared with that of the second, which proves that the fields
        // declared above survive; elements skipped in the first read are not compared.
        auto json = common::record::to_json(*a);
        auto x = common::record::write_xml(*a, "ServiceList", 2);
        ASSERT_TRUE(x.ok());
        auto b = common::record::read_xml<slsub::ServiceList>(*x);
        ASSERT_TRUE(b.ok()) << b.error().message;
        EXPECT_EQ(common::record::to_json(*b), json) << name;
        ++n;
    }
    // Without this floor the test would pass with no samples found, as the loop body would not run
    // at all.
    EXPECT_GE(n, 4);
    auto a = common::record::read_xml<slsub::ServiceList>(slurp(dir + "/example_2024_f364bb1.xml"));
    ASSERT_TRUE(a.ok());
    // Indexes count from 0, so this is the third service. `at` throws on a list that is too short,
    // which fails the test instead of reading past the end.
    const auto& s3 = a->service.at(2);
    EXPECT_EQ(s3.unique_identifier, "tag:dvb.org,2020:sid3");
    EXPECT_EQ(s3.instance.at(0).dash->location.uri, "https://livesim.dashif.org/livesim/testpic_2s/multi_subs.mpd");
    EXPECT_EQ(*s3.service_name.at(1).base_.lang, "zh");
    // The third service is checked through its DASH instance and the first through its DVB-T one,
    // so both delivery records are compared with known values.
    EXPECT_EQ(a->service.at(0).instance.at(0).dvbt->triplet.service_id, 74);
}

}  // namespace
