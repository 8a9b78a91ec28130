#include "signalling/src/dvbnip/timeoffsetfile.hpp"

#include "signalling/src/document.hpp"

namespace signalling::dvbnip {

common::Result<TimeOffsetFile> TimeOffsetFile::parse(std::string_view bytes) {
    return parse_document<TimeOffsetFile>(bytes, "TimeOffsetFile", tof_target);
}

common::Result<TimeOffsetFile> TimeOffsetFile::parse(std::span<const std::uint8_t> bytes) { return parse(as_text(bytes)); }

void TimeOffsetFile::write_json(common::JsonWriter& j) const { common::record::write_json_record(j, *this); }

std::string TimeOffsetFile::to_json(bool pretty) const { return common::record::to_json(*this, pretty); }

common::Result<std::string> TimeOffsetFile::to_xml(int indent) const { return write_document(*this, "TimeOffsetFile", indent, tof_target); }

}  // namespace signalling::dvbnip
