#include "src/receiver/qstreampacketgenerator.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/src/log.hpp"

namespace skerrow::receiver {

namespace {

constexpr std::string_view kTarget = "skerrow::receiver::qstreampacketgenerator";

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

// The URI as logged: credentials in its userinfo part are masked.
std::string loggable_uri(std::string_view uri) {
    const auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::string(uri);
    const auto host = scheme + 3;
    const auto end = uri.find_first_of("/?#", host);
    const auto at = uri.rfind('@', end == std::string_view::npos ? uri.size() : end);
    if (at == std::string_view::npos || at < host) return std::string(uri);
    return std::string(uri.substr(0, host)) + "***@" + std::string(uri.substr(at + 1));
}

std::string no_answer_text(std::chrono::seconds s) {
    return "the stream box did not answer within " + std::to_string(s.count()) + " s";
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

// One blocking HTTP GET whose body is read piecewise, over libcurl's multi interface.
class HttpStream {
public:
    enum class Read { Data, Idle, Closed, Failed };

    ~HttpStream() {
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
    }

    // Step names the failure: "client" (handles), "request" (URI refused) or "execute".
    struct OpenError {
        std::string step;
        std::string message;
    };

    static std::unique_ptr<HttpStream> open(const std::string& uri, const QStreamPacketGenerator::Options& o,
                                            OpenError& err) {
        static CurlGlobal global;
        (void)global;
        std::unique_ptr<HttpStream> s(new HttpStream());
        s->easy_ = curl_easy_init();
        s->multi_ = curl_multi_init();
        if (!s->easy_ || !s->multi_) {
            err = {"client", "curl handles could not be created"};
            return nullptr;
        }
        // The box is reached over plain HTTP (or HTTPS); no other scheme is taken from the URI.
        if (!starts_with_nocase(uri, "http://") && !starts_with_nocase(uri, "https://")) {
            err = {"request", "only http and https URIs are accepted"};
            return nullptr;
        }
        CURL* e = s->easy_;
        if (curl_easy_setopt(e, CURLOPT_URL, uri.c_str()) != CURLE_OK ||
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
            err = {"request", "the URI was refused"};
            return nullptr;
        }
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connect_timeout.count()));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.idle_timeout.count()));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpStream::on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpStream::on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->errbuf_);
        curl_multi_add_handle(s->multi_, e);

        // Wait for the response head (or the end of the transfer), in short slices so that a
        // removed context does not wait for a box that never answers.
        const auto no_answer = o.connect_timeout + o.idle_timeout;
        const auto deadline = std::chrono::steady_clock::now() + no_answer;
        while (!s->head_done_ && !s->done_) {
            if (o.cancel && o.cancel->load(std::memory_order_acquire)) {
                err = {"cancelled", "stopped"};
                return nullptr;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                err = {"execute", no_answer_text(no_answer)};
                return nullptr;
            }
            s->drive(std::chrono::milliseconds(std::min<long>(o.wait_slice.count(), 100)));
        }
        if (s->done_ && s->result_ != CURLE_OK) {
            err = {"execute", s->result_ == CURLE_OPERATION_TIMEDOUT ? no_answer_text(o.idle_timeout)
                                                                     : s->failure_text()};
            return nullptr;
        }
        long code = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200 || code > 299) {
            err = {"execute", "the stream box answered HTTP status " + std::to_string(code)};
            return nullptr;
        }
        return s;
    }

    // Moves what the body delivered into `out`, waiting up to `wait` for something.
    Read read(std::vector<std::uint8_t>& out, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (body_.empty() && !done_) {
            drive(std::chrono::milliseconds(std::min<long>(wait.count(), 100)));
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
        if (!body_.empty()) {
            out.insert(out.end(), body_.begin(), body_.end());
            body_.clear();
            return Read::Data;
        }
        if (done_) return result_ == CURLE_OK ? Read::Closed : Read::Failed;
        return Read::Idle;
    }

    std::string error_text() const {
        if (errbuf_[0] != '\0') return errbuf_;
        return curl_easy_strerror(result_);
    }
    // The transfer ended for want of data (the low-speed limit).
    bool timed_out() const { return result_ == CURLE_OPERATION_TIMEDOUT; }
    // Why the connection failed, as a user reads it: a refused connection is named as such
    // (libcurl only says it could not connect), anything else in libcurl's words.
    std::string failure_text() const {
        long os_errno = 0;
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
        if (result_ == CURLE_COULDNT_CONNECT && os_errno == ECONNREFUSED) return "the connection was refused";
        return error_text();
    }

private:
    HttpStream() { errbuf_[0] = '\0'; }

    void drive(std::chrono::milliseconds poll) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
            if (m->msg == CURLMSG_DONE) {
                done_ = true;
                result_ = m->data.result;
            }
        }
        if (!done_ && body_.empty() && running > 0) {
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll.count()), nullptr);
        }
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self) {
        auto* s = static_cast<HttpStream*>(self);
        const std::size_t len = size * n;
        s->body_.insert(s->body_.end(), data, data + len);
        return len;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self) {
        auto* s = static_cast<HttpStream*>(self);
        const std::size_t len = size * n;
        // The empty line ends a head; an interim 1xx head is followed by the real one.
        if ((len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n')) {
            long code = 0;
            curl_easy_getinfo(s->easy_, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) s->head_done_ = true;
        }
        return len;
    }

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    std::vector<std::uint8_t> body_;
    bool head_done_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    char errbuf_[CURL_ERROR_SIZE];
};

QStreamPacketGenerator::QStreamPacketGenerator(Clock& clock, std::string uri, Options options,
                                               std::unique_ptr<HttpStream> http)
    : clock_(clock), uri_(std::move(uri)), options_(options), http_(std::move(http)), buf_(kInitialBuffer, 0) {
    stats_.status = PackerReaderStatus::Running;
}

QStreamPacketGenerator::~QStreamPacketGenerator() = default;

common::Result<std::unique_ptr<QStreamPacketGenerator>> QStreamPacketGenerator::create(const std::string& uri,
                                                                                       Clock& clock,
                                                                                       Options options) {
    common::log::info(kTarget, "Connecting to QStream: {}", loggable_uri(uri));
    HttpStream::OpenError err;
    auto http = HttpStream::open(uri, options, err);
    if (!http) {
        if (err.step == "client") {
            common::log::error(kTarget, "Failed to create HTTP client {}", err.message);
            return common::IoError::other("Failed to create HTTP client");
        }
        if (err.step == "cancelled") {
            common::log::info(kTarget, "Stopped while connecting to QStream");
            return common::IoError(common::IoErrorKind::Interrupted, "Stopped while connecting");
        }
        if (err.step == "request") {
            common::log::error(kTarget, "Failed to create request {}", err.message);
            return common::IoError::other("Failed to create request");
        }
        common::log::error(kTarget, "Failed to execute request {}", err.message);
        return common::IoError::other("Failed to execute request: " + err.message);
    }
    common::log::info(kTarget, "Connected to QStream");
    return std::unique_ptr<QStreamPacketGenerator>(
        new QStreamPacketGenerator(clock, uri, options, std::move(http)));
}

void QStreamPacketGenerator::drop_front(std::size_t n) {
    head_ += std::min(n, queued());
    if (head_ == q_.size()) {
        q_.clear();
        head_ = 0;
    } else if (head_ >= 65536 && head_ * 2 >= q_.size()) {
        q_.erase(q_.begin(), q_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void QStreamPacketGenerator::fill_queue() {
    switch (http_->read(q_, options_.wait_slice)) {
        case HttpStream::Read::Data: break;
        case HttpStream::Read::Idle: return;
        // The input does not reconnect: the reason stays with the status.
        case HttpStream::Read::Closed:
            common::log::error(kTarget, "Read 0");
            stats_.status = PackerReaderStatus::Error;
            stats_.error = "The stream box closed the stream";
            return;
        case HttpStream::Read::Failed:
            common::log::error(kTarget, "Error {}", http_->error_text());
            stats_.status = PackerReaderStatus::Error;
            stats_.error = http_->timed_out() ? "No data from the stream box for " +
                                                    std::to_string(options_.idle_timeout.count()) + " s"
                                              : "Error reading from the stream box: " + http_->error_text();
            return;
    }
    decide_framing();
}

void QStreamPacketGenerator::decide_framing() {
    if (framing_ != Framing::Unknown || queued() < 3 * ts::TSPkt::kSize + 1) return;
    // TS when the sync byte repeats every packet from some offset: three times from the first
    // byte, as a box sends it; four times from a later offset (a box joined mid-packet), which
    // raw IPv4 data matches by chance far less often. Each offset is judged once the bytes it
    // needs are queued, in order, so the earliest start wins.
    const std::uint8_t* p = front();
    for (std::size_t k = 0; k < kSyncSearch; ++k) {
        const std::size_t repeats = k == 0 ? 3 : 4;
        if (queued() < k + (repeats - 1) * ts::TSPkt::kSize + 1) return;
        bool sync = true;
        for (std::size_t r = 0; r < repeats && sync; ++r) sync = p[k + r * ts::TSPkt::kSize] == ts::TSPkt::kSyncByte;
        if (!sync) continue;
        framing_ = Framing::TS;
        common::log::info(kTarget, "Set packet type to TS");
        if (k > 0) {
            common::log::info(kTarget, "Skipped {} bytes before the first TS packet", k);
            drop_front(k);
        }
        return;
    }
    framing_ = Framing::IP;
    common::log::info(kTarget, "Set packet type to IP");
}

common::Result<Packet> QStreamPacketGenerator::next_packet() {
    if (stats_.status != PackerReaderStatus::Running) return common::IoError::other("Error reading from QStream");
    switch (framing_) {
        case Framing::Unknown:
            fill_queue();
            return continue_error();
        case Framing::TS: return next_ts();
        case Framing::IP: return next_ip();
    }
    return continue_error();
}

common::Result<Packet> QStreamPacketGenerator::next_ts() {
    // Datagrams that the previous packet completed beyond the first go out before reading on.
    if (auto more = mpe_.pop_datagram()) return Packet{more->data, pending_time_, LinkLayer::RawIp};
    if (queued() < ts::TSPkt::kSize) fill_queue();
    // Out of packet alignment: skip to the next sync byte that is followed by another one a
    // packet later (or by the end of what is queued).
    if (queued() > 0 && front()[0] != ts::TSPkt::kSyncByte) {
        if (!resyncing_) {
            common::log::warn(kTarget, "Lost TS sync, resynchronising");
            resyncing_ = true;
        }
        std::size_t i = 1;
        for (; i < queued(); ++i) {
            if (front()[i] == ts::TSPkt::kSyncByte &&
                (i + ts::TSPkt::kSize >= queued() || front()[i + ts::TSPkt::kSize] == ts::TSPkt::kSyncByte)) {
                break;
            }
        }
        drop_front(i);
    }
    if (queued() < ts::TSPkt::kSize) return continue_error();
    resyncing_ = false;
    std::memcpy(buf_.data(), front(), ts::TSPkt::kSize);
    drop_front(ts::TSPkt::kSize);
    auto pkt = ts::TSPkt::create(std::span<const std::uint8_t>(buf_.data(), ts::TSPkt::kSize));
    if (!pkt) return continue_error();
    if (auto d = mpe_.push_ts_packet(*pkt)) {
        // The time a datagram goes out, not of every read: a stall (or a box sending only null
        // packets) leaves the last packet time where the datagrams stopped.
        const SystemTime t = clock_.now();
        stats_.last_packet_time = t;
        pending_time_ = t;
        return Packet{d->data, t, LinkLayer::RawIp};
    }
    return continue_error();
}

common::Result<Packet> QStreamPacketGenerator::next_ip() {
    // A total length below 20 cannot be an IPv4 datagram: the stream is out of step (a zero
    // length would otherwise stall it for ever). Skip bytes until an IPv4 header starts again.
    while (queued() >= 4) {
        const std::uint8_t* p = front();
        const std::size_t len = std::size_t(p[2]) << 8 | p[3];
        const std::size_t ihl = std::size_t(p[0] & 0x0f) * 4;
        // Nothing shorter than 20 bytes, or without version 4, can start an IPv4 datagram.
        if (len >= 20 && (p[0] >> 4) == 4 && ihl >= 20 && len >= ihl) break;
        if (!resyncing_) {
            common::log::warn(kTarget, "Invalid IPv4 total length {}, resynchronising", len);
            resyncing_ = true;
        }
        drop_front(1);
    }
    if (queued() >= 4) {
        const std::size_t len = std::size_t(front()[2]) << 8 | front()[3];
        if (queued() >= len) {
            resyncing_ = false;
            const SystemTime t = clock_.now();
            stats_.last_packet_time = t;
            if (buf_.size() < len) buf_.resize(len);
            std::memcpy(buf_.data(), front(), len);
            drop_front(len);
            return Packet{std::span<const std::uint8_t>(buf_.data(), len), t, LinkLayer::RawIp};
        }
    }
    fill_queue();
    return continue_error();
}

common::Result<void> QStreamPacketGenerator::reset() {
    HttpStream::OpenError err;
    auto http = HttpStream::open(uri_, options_, err);
    if (!http) {
        common::log::error(kTarget, "Failed to connect to QStream: {}", err.message);
        return common::IoError::other("Failed to connect to QStream");
    }
    http_ = std::move(http);
    mpe_.reset();
    return {};
}

}  // namespace skerrow::receiver
