#include "signalling/src/dvbnip/privatedatasignallingmanifest.hpp"

#include "signalling/src/dvbnip/signallingmanifest_impl.hpp"

namespace signalling::dvbnip {
template struct BasicSignallingManifest<pds_detail::Names>;
}
