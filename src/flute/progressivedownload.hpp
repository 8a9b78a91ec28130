// Progressive download: an HTTP client receives a broadcast object while it is still being
// received. The sender side is attached to the next object of its (endpoint, content location)
// by the writer factory and copies every writer step into a bounded queue of 100 messages,
// never waiting; the stream side turns that queue into the HTTP answer and its body.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/src/actor.hpp"
#include "src/flute/flutelistener.hpp"
#include "src/http/message.hpp"

namespace skerrow::flute {

struct DownloadMetadata {
    std::shared_ptr<const ObjectMetadata> metadata;
};
struct DownloadData {
    std::vector<std::uint8_t> bytes;
};
struct DownloadInterrupted {};
struct DownloadComplete {};
using DownloadMessage = std::variant<DownloadMetadata, DownloadData, DownloadInterrupted, DownloadComplete>;

inline constexpr std::size_t kDownloadQueueSize = 100;

class ProgressiveDownloadSender {
public:
    ProgressiveDownloadSender(EndpointAddress endpoint, std::string content_location,
                              common::Sender<DownloadMessage> tx)
        : endpoint_(std::move(endpoint)), content_location_(std::move(content_location)), tx_(std::move(tx)) {}

    const EndpointAddress& endpoint() const { return endpoint_; }
    const std::string& content_location() const { return content_location_; }
    // True once the client side is gone.
    bool is_closed() const { return tx_.is_closed(); }

    // Each a single try-send: dropped when 100 messages wait or the client is gone.
    void set_metadata(std::shared_ptr<const ObjectMetadata> meta) { tx_.try_post(DownloadMetadata{std::move(meta)}); }
    void write(std::span<const std::uint8_t> bytes) {
        tx_.try_post(DownloadData{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    void complete() { tx_.try_post(DownloadComplete{}); }
    void interrupted() { tx_.try_post(DownloadInterrupted{}); }

private:
    EndpointAddress endpoint_;
    std::string content_location_;
    common::Sender<DownloadMessage> tx_;
};

// The HTTP side of one download.
class ProgressiveDownloadStream {
public:
    // A stream and its sender over a new queue of 100.
    static std::pair<ProgressiveDownloadStream, ProgressiveDownloadSender> create(EndpointAddress endpoint,
                                                                                  std::string content_location);

    // Waits for the first message: metadata gives 200 with the object's content type (a type
    // that is not a safe header value becomes "application/octet-stream") and a streamed body;
    // anything else, or a queue closed first, gives 404 "Failed to get data".
    static boost::asio::awaitable<http::Response> stream(ProgressiveDownloadStream self);

    // The body side: the next chunk, nullopt at the end; throws std::runtime_error("Failed to
    // get data") when the object is interrupted, which ends the response abnormally.
    boost::asio::awaitable<std::optional<std::string>> next_chunk();

    const std::optional<std::shared_ptr<const ObjectMetadata>>& metadata() const { return metadata_; }
    std::uint64_t content_length() const { return content_length_; }

private:
    explicit ProgressiveDownloadStream(common::Receiver<DownloadMessage> rx)
        : rx_(std::make_shared<common::Receiver<DownloadMessage>>(std::move(rx))) {}

    std::shared_ptr<common::Receiver<DownloadMessage>> rx_;
    std::optional<std::shared_ptr<const ObjectMetadata>> metadata_;
    std::uint64_t content_length_ = 0;
};

// The Content-Type header value for an object's announced type.
std::string download_content_type(const std::optional<std::string>& content_type);

// Wraps an object's writer: every step goes to the attached downloads first, then to the writer.
// The latest bytes are held back from the downloads until the next write or the object's end, so
// an object that fails its final checks never reaches a client as a complete body.
class DownloadTeeWriter final : public ::flute::ObjectWriter {
public:
    DownloadTeeWriter(std::vector<ProgressiveDownloadSender> senders, std::unique_ptr<::flute::ObjectWriter> writer,
                      const ObjectMetadata& metadata);

    common::Result<void> open(::flute::SystemTime) override { return {}; }
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, ::flute::SystemTime now) override;
    void complete(::flute::SystemTime now) override;
    void error(::flute::SystemTime now) override;
    void interrupted(::flute::SystemTime now) override;
    bool enable_md5_check() const override { return true; }

    const ::flute::ObjectWriter& inner() const { return *writer_; }
    std::size_t senders() const { return senders_.size(); }

private:
    std::vector<ProgressiveDownloadSender> senders_;
    std::unique_ptr<::flute::ObjectWriter> writer_;
    std::vector<std::uint8_t> held_;
};

}  // namespace skerrow::flute
