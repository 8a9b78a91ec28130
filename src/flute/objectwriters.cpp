#include "src/flute/objectwriters.hpp"

#include <fmt/format.h>

#include "common/src/error.hpp"
#include "common/src/log.hpp"
#include "common/src/utf8.hpp"
#include "src/flute/sdpinfo.hpp"

namespace skerrow::flute {

namespace {
std::string lossy(std::span<const std::uint8_t> b) {
    return common::utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
std::string over_limit_note(std::uint64_t limit) {
    return fmt::format("Object larger than the buffering limit of {} bytes: counted, not kept", limit);
}
}  // namespace

// --- BufferWriter ---

void BufferWriter::write(std::span<const std::uint8_t> bytes) {
    count_ += bytes.size();
    if (overflowed_) return;
    if (count_ > limit_) {
        overflowed_ = true;
        std::vector<std::uint8_t>().swap(bytes_);
        return;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::string BufferWriter::text() const { return lossy(bytes_); }

std::string BufferWriter::overflow_note() const { return over_limit_note(limit_); }

// --- DocumentWriter ---

DocumentWriter::DocumentWriter(std::string name, ObjectObserver observer, Mode mode, std::optional<FileContentKind> kind,
                               DocumentParseFn parse, std::uint64_t limit, TextCheckFn check)
    : name_(std::move(name)),
      observer_(std::move(observer)),
      mode_(mode),
      kind_(kind),
      parse_(std::move(parse)),
      check_(std::move(check)),
      buffer_(limit) {}

common::Result<void> DocumentWriter::open(::flute::SystemTime now) {
    // The service list writers report nothing on open.
    if (name_ != "DVBISLWriter" && name_ != "DVBISLEPWriter") {
        observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, 0, now);
    }
    return {};
}

common::Result<void> DocumentWriter::write(std::uint32_t, std::span<const std::uint8_t> data, ::flute::SystemTime now) {
    buffer_.write(data);
    observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, buffer_.len(), now);
    return {};
}

void DocumentWriter::complete(::flute::SystemTime now) {
    if (buffer_.overflowed()) {
        observer_.dispatch_file_event(FileStatus::TransferSuccess, std::nullopt, std::nullopt, buffer_.len(), now,
                                      buffer_.overflow_note());
        return;
    }
    std::string text = buffer_.text();
    if (mode_ != Mode::Parse || !parse_) {
        // The transfer succeeded whether or not the text reads: a manifest that does not is
        // still delivered, with why.
        std::optional<std::string> why = check_ ? check_(text) : std::nullopt;
        TextData t = mode_ == Mode::M3u8Text ? TextData::m3u8(std::move(text)) : TextData::xml(std::move(text));
        observer_.dispatch_file_event(FileStatus::TransferSuccess, std::move(t), std::nullopt, buffer_.len(), now,
                                      std::nullopt, std::move(why));
        return;
    }
    auto doc = parse_(buffer_.get_ref());
    if (doc) {
        observer_.dispatch_file_event(FileStatus::TransferSuccess, TextData::xml(std::move(text)), std::move(*doc),
                                      buffer_.len(), now);
        return;
    }
    if (kind_ == FileContentKind::DVBISLEP) {
        common::log::error("skerrow::flute::dvbislepwriter", "Failed to parse ServiceListEntryPoints {}",
                           common::Error(doc.error()).debug());
    }
    observer_.dispatch_file_event(FileStatus::ParsingError, TextData::xml(std::move(text)), std::nullopt,
                                  buffer_.len(), now, std::nullopt, std::move(doc).error().message);
}

// --- NIPObjectWriter ---

common::Result<void> NIPObjectWriter::open(::flute::SystemTime now) {
    observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, 0, now);
    return {};
}

common::Result<void> NIPObjectWriter::write(std::uint32_t, std::span<const std::uint8_t> data, ::flute::SystemTime now) {
    count_ += data.size();
    observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, count_, now);
    return {};
}

void NIPObjectWriter::complete(::flute::SystemTime now) {
    observer_.dispatch_file_event(FileStatus::TransferSuccess, std::nullopt, std::nullopt, count_, now);
}

// --- GenericTextWriter ---

common::Result<void> GenericTextWriter::open(::flute::SystemTime now) {
    observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, 0, now);
    return {};
}

common::Result<void> GenericTextWriter::write(std::uint32_t, std::span<const std::uint8_t> data,
                                              ::flute::SystemTime now) {
    buffer_.write(data);
    observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, buffer_.len(), now);
    return {};
}

std::string sdp_fixup(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    // The reorder needs nine lines; a shorter description is parsed as received.
    if (lines.size() < 9 || !lines[1].starts_with("o=ROHDE-SCHWARZ-BSCC")) return std::string(text);
    common::log::warn("skerrow::flute::generictextwriter", "5G Broadcast test stream workaround");
    std::vector<std::string_view> out;
    for (std::size_t i : {0, 1, 2, 3, 6, 8, 4, 5, 7}) out.push_back(lines[i]);
    for (std::size_t i = 9; i < lines.size(); ++i) out.push_back(lines[i]);
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i) joined.push_back('\n');
        joined.append(out[i]);
    }
    return joined;
}

void GenericTextWriter::complete(::flute::SystemTime now) {
    if (buffer_.overflowed()) {
        observer_.dispatch_file_event(FileStatus::TransferSuccess, std::nullopt, std::nullopt, buffer_.len(), now,
                                      buffer_.overflow_note());
        return;
    }
    std::string text = buffer_.text();
    if (!parse_sdp_) {
        observer_.dispatch_file_event(FileStatus::TransferSuccess, TextData::other(std::move(text)), std::nullopt,
                                      buffer_.len(), now);
        return;
    }
    auto sdp = parse_sdp(sdp_fixup(text));
    if (!sdp) {
        observer_.dispatch_file_event(FileStatus::ParsingError, TextData::other(std::move(text)), std::nullopt,
                                      buffer_.len(), now, std::nullopt, std::move(sdp).error().message);
        return;
    }
    sdp->fill_endpoints();
    observer_.dispatch_file_event(FileStatus::TransferSuccess, TextData::other(std::move(text)),
                                  FileContent::make(FileContentKind::SDP, std::move(*sdp)), buffer_.len(), now);
}

// --- MultipartWriter ---

common::Result<void> MultipartWriter::open(::flute::SystemTime now) {
    observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, 0, now);
    return {};
}

common::Result<void> MultipartWriter::write(std::uint32_t, std::span<const std::uint8_t> data, ::flute::SystemTime now) {
    received_ += data.size();
    if (!overflowed_ && received_ > limit_) {
        overflowed_ = true;
        parser_ = MultipartParser();
    }
    if (overflowed_) {
        observer_.dispatch_file_event(FileStatus::Transferring, std::nullopt, std::nullopt, received_, now);
        return {};
    }
    parser_.write(data);
    observer_.dispatch_file_event(FileStatus::Transferring, TextData::other(parser_.text()), std::nullopt, received_,
                                  now);
    return {};
}

void MultipartWriter::complete(::flute::SystemTime now) {
    MultipartContentLocation list;
    if (overflowed_) {
        observer_.dispatch_file_event(FileStatus::TransferSuccess, std::nullopt,
                                      FileContent::make(FileContentKind::Multipart, std::move(list)), received_, now,
                                      over_limit_note(limit_));
        return;
    }
    auto bundle = parser_.to_multipart();
    FileStatus status = FileStatus::ParsingError;
    if (bundle) {
        status = FileStatus::TransferSuccess;
        const ObjectMetadata& meta = observer_.metadata();
        for (auto& part : bundle->parts) {
            auto loc = part.headers.find("content-location");
            if (loc == part.headers.end()) continue;
            ObjectMetadata pm;
            pm.content_location = loc->second;
            pm.content_length = part.body.size();
            if (auto ct = part.headers.find("content-type"); ct != part.headers.end()) pm.content_type = ct->second;
            if (auto et = part.headers.find("e-tag"); et != part.headers.end()) pm.e_tag = et->second;
            pm.cache_control = meta.cache_control;
            pm.groups = meta.groups;
            auto writer = builder_->create_writer(meta.content_location, observer_.endpoint(), observer_.toi(), pm,
                                                  observer_.created(), true);
            if (!writer || !writer->open(observer_.created())) continue;
            (void)writer->write(0, part.body, now);
            writer->complete(now);
            writer.reset();
            list.content_locations.push_back(loc->second);
        }
    }
    std::optional<std::string> parse_error;
    if (!bundle) parse_error = std::move(bundle).error().message;
    observer_.dispatch_file_event(status, TextData::other(parser_.text()),
                                  FileContent::make(FileContentKind::Multipart, std::move(list)), parser_.len(), now,
                                  std::nullopt, std::move(parse_error));
}

}  // namespace skerrow::flute
