// Fuzz target: network and service information files, tuner JSON records and the tuner
// front-end YAML from arbitrary bytes. What reads must write, and what is written reads back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/dvbnip/networkinformationfile.hpp"
#include "signalling/src/dvbnip/serviceinformationfile.hpp"
#include "signalling/src/others/tuneconfig.hpp"
#include "signalling/src/others/tuneparam.hpp"

namespace {

template <class D>
void document(std::string_view in) {
    auto d = D::parse(in);
    if (!d.ok()) return;
    (void)d->to_json();
    auto xml = d->to_xml(1);
    if (!xml.ok()) std::abort();
    if (!D::parse(*xml).ok()) std::abort();  // a written document reads back
}

template <class R>
void tuner_json(std::string_view in) {
    auto r = R::from_json(in);
    if (!r.ok()) return;
    auto j = r->to_json();
    if (!j.ok()) return;  // a text that is not UTF-8 cannot be written
    auto back = R::from_json(*j);
    if (!back.ok() || !(*back == *r)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    document<signalling::dvbnip::NetworkInformationFile>(in);
    document<signalling::dvbnip::ServiceInformationFile>(in);
    tuner_json<signalling::others::TuneParam>(in);
    tuner_json<signalling::others::TunersConfig>(in);
    tuner_json<signalling::others::TunerStatus>(in);
    if (auto c = signalling::others::TuneConfig::from_yaml(in); c.ok()) {
        auto y = c->to_yaml();
        if (y.ok()) {
            auto back = signalling::others::TuneConfig::from_yaml(*y);
            // Passwords are never written, so they come back absent.
            auto want = *c;
            if (want.ekt)
                for (auto& e : *want.ekt) e.password.reset();
            if (!back.ok() || !(*back == want)) std::abort();
        }
    }
    return 0;
}
