#include "src/flute/flutelistener.hpp"

#include "common/src/timefmt.hpp"

namespace skerrow::flute {

std::string_view file_status_name(FileStatus s) {
    switch (s) {
        case FileStatus::TransferSuccess: return "TransferSuccess";
        case FileStatus::Transferring: return "Transferring";
        case FileStatus::TransferInterrupted: return "TransferInterrupted";
        case FileStatus::TransferError: return "TransferError";
        case FileStatus::ParsingError: return "ParsingError";
    }
    return "TransferError";
}

void write_json(common::JsonWriter& j, FileStatus s) { j.value(file_status_name(s)); }

std::string_view file_content_name(FileContentKind k) {
    switch (k) {
        case FileContentKind::Naci: return "Naci";
        case FileContentKind::SIF: return "SIF";
        case FileContentKind::NIF: return "NIF";
        case FileContentKind::MGC: return "MGC";
        case FileContentKind::PDS: return "PDS";
        case FileContentKind::SGM: return "SGM";
        case FileContentKind::CGM: return "CGM";
        case FileContentKind::TOF: return "TOF";
        case FileContentKind::DVBISL: return "DVBISL";
        case FileContentKind::DVBISLEP: return "DVBISLEP";
        case FileContentKind::FDTInfo: return "FDTInfo";
        case FileContentKind::Multipart: return "Multipart";
        case FileContentKind::SDP: return "SDP";
    }
    return "FDTInfo";
}

void FileContent::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key(file_content_name(kind));
    if (document) {
        document->write_json(j);
    } else {
        j.null();
    }
    j.end_object();
}

std::string FileContent::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

std::string format_time(SystemTime t) { return common::format_rfc3339(t, common::Fraction::Auto); }

void FDTInfo::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.field("expires", format_time(expires));
    j.field("duration_ms", duration_ms);
    j.key("ext_time");
    if (ext_time) {
        j.value(format_time(*ext_time));
    } else {
        j.null();
    }
    j.end_object();
}

void MultipartContentLocation::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("content_locations");
    j.begin_array();
    for (const auto& c : content_locations) j.value(c);
    j.end_array();
    j.end_object();
}

}  // namespace skerrow::flute
