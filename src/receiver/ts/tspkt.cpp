#include "src/receiver/ts/tspkt.hpp"

namespace skerrow::receiver::ts {

TSPkt::TSPkt(std::span<const std::uint8_t> d)
    : data_(d),
      pid_(std::uint16_t((d[1] & 0x1f) << 8 | d[2])),
      afc_(std::uint8_t((d[3] >> 4) & 0x03)),
      cc_(std::uint8_t(d[3] & 0x0f)),
      pusi_((d[1] & 0x40) != 0) {}

common::Result<TSPkt> TSPkt::create(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kSize) return common::IoError(common::IoErrorKind::InvalidData, "Invalid packet size");
    if (bytes[0] != kSyncByte) return common::IoError(common::IoErrorKind::InvalidData, "Invalid sync byte");
    return TSPkt(bytes);
}

}  // namespace skerrow::receiver::ts
