// The object writers of the object layer. Each turns the steps of one object into file events
// through its ObjectObserver: `Transferring` while it arrives, then one final event.
//  - DocumentWriter: keeps the object and, at completion, parses it into a document (SIF, NIF,
//    MGC, ...) or delivers its text (XML, M3U8); a manifest's text is read by its reader too, and
//    the reader's failure goes with the text as the file's parse error. One class; `name()`
//    gives the writer's type.
//  - NIPObjectWriter: counts the bytes, keeps nothing.
//  - GenericTextWriter: SDP descriptions (parsed into SDPInfo) and untyped bundle parts (text).
//  - MultipartWriter: multipart/related bundles; each part gets a writer of its own.
// Writers that keep objects stop keeping them past WriterLimits::max_buffered_object_size: the
// object is then counted and its final event carries a note instead of its text and document.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/flute/multipart.hpp"
#include "src/flute/nipobjectwriterbuilder.hpp"
#include "src/flute/objectobserver.hpp"

namespace skerrow::flute {

// An object's bytes in memory, up to a limit.
class BufferWriter {
public:
    explicit BufferWriter(std::uint64_t limit) : limit_(limit) {}
    void write(std::span<const std::uint8_t> bytes);
    std::uint64_t len() const { return count_; }
    bool overflowed() const { return overflowed_; }
    const std::vector<std::uint8_t>& get_ref() const { return bytes_; }
    // UTF-8 text, each invalid sequence replaced by U+FFFD.
    std::string text() const;
    // The note of an object that went over the limit.
    std::string overflow_note() const;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t count_ = 0;
    std::uint64_t limit_;
    bool overflowed_ = false;
};

class DocumentWriter final : public ::flute::ObjectWriter {
public:
    enum class Mode { XmlText, M3u8Text, Parse };
    // `check` (text modes): why the text does not read, or nothing.
    DocumentWriter(std::string name, ObjectObserver observer, Mode mode, std::optional<FileContentKind> kind,
                   DocumentParseFn parse, std::uint64_t limit, TextCheckFn check = {});

    common::Result<void> open(::flute::SystemTime now) override;
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, ::flute::SystemTime now) override;
    void complete(::flute::SystemTime now) override;
    void error(::flute::SystemTime now) override { observer_.dispatch_error(buffer_.len(), now); }
    void interrupted(::flute::SystemTime now) override { observer_.dispatch_interrupted(buffer_.len(), now); }
    bool enable_md5_check() const override { return true; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    ObjectObserver observer_;
    Mode mode_;
    std::optional<FileContentKind> kind_;
    DocumentParseFn parse_;
    TextCheckFn check_;
    BufferWriter buffer_;
};

class NIPObjectWriter final : public ::flute::ObjectWriter {
public:
    explicit NIPObjectWriter(ObjectObserver observer) : observer_(std::move(observer)) {}
    common::Result<void> open(::flute::SystemTime now) override;
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, ::flute::SystemTime now) override;
    void complete(::flute::SystemTime now) override;
    void error(::flute::SystemTime now) override { observer_.dispatch_error(count_, now); }
    void interrupted(::flute::SystemTime now) override { observer_.dispatch_interrupted(count_, now); }
    bool enable_md5_check() const override { return true; }

private:
    ObjectObserver observer_;
    std::uint64_t count_ = 0;
};

class GenericTextWriter final : public ::flute::ObjectWriter {
public:
    GenericTextWriter(ObjectObserver observer, bool parse_sdp, std::uint64_t limit)
        : observer_(std::move(observer)), buffer_(limit), parse_sdp_(parse_sdp) {}
    common::Result<void> open(::flute::SystemTime now) override;
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, ::flute::SystemTime now) override;
    void complete(::flute::SystemTime now) override;
    void error(::flute::SystemTime now) override { observer_.dispatch_error(buffer_.len(), now); }
    void interrupted(::flute::SystemTime now) override { observer_.dispatch_interrupted(buffer_.len(), now); }
    bool enable_md5_check() const override { return true; }

private:
    ObjectObserver observer_;
    BufferWriter buffer_;
    bool parse_sdp_;
};

// The text that the SDP parser reads: the received text, or for the 5G Broadcast test stream
// (second line "o=ROHDE-SCHWARZ-BSCC…", nine lines or more) its lines reordered 1, 2, 3, 4, 7, 9,
// 5, 6, 8, 10… (logged once at warning level). Fewer lines: the text as received.
std::string sdp_fixup(std::string_view text);

class MultipartWriter final : public ::flute::ObjectWriter {
public:
    MultipartWriter(ObjectObserver observer, std::shared_ptr<NIPObjectWriterBuilder> builder, std::uint64_t limit)
        : observer_(std::move(observer)), builder_(std::move(builder)), limit_(limit) {}
    common::Result<void> open(::flute::SystemTime now) override;
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, ::flute::SystemTime now) override;
    void complete(::flute::SystemTime now) override;
    void error(::flute::SystemTime now) override { observer_.dispatch_error(received_, now); }
    void interrupted(::flute::SystemTime now) override { observer_.dispatch_interrupted(received_, now); }
    bool enable_md5_check() const override { return true; }

private:
    ObjectObserver observer_;
    std::shared_ptr<NIPObjectWriterBuilder> builder_;
    MultipartParser parser_;
    std::uint64_t limit_;
    std::uint64_t received_ = 0;
    bool overflowed_ = false;
};

}  // namespace skerrow::flute
