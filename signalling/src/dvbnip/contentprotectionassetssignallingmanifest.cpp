#include "signalling/src/dvbnip/contentprotectionassetssignallingmanifest.hpp"

#include "signalling/src/dvbnip/signallingmanifest_impl.hpp"

namespace signalling::dvbnip {
template struct BasicSignallingManifest<cpasm_detail::Names>;
}
