#include "src/carousels/api.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "common/src/json_reader.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/log.hpp"
#include "common/src/record.hpp"
#include "flute/src/common/otischema.hpp"
#include "signalling/src/dvbi/servicelist.hpp"
#include "signalling/src/dvbnip/nipschemas.hpp"
#include "src/carousels/carouselsmanager.hpp"
#include "src/flute/progressivedownload.hpp"
#include "src/http/body.hpp"
#include "src/http/layers.hpp"
#include "src/http/openapi.hpp"
#include "src/http/upgrade.hpp"

namespace skerrow::carousels::api {

namespace oa = skerrow::http::openapi;
namespace cj = common::json;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using http::Request;
using http::Response;

namespace {

constexpr std::string_view kTarget = "skerrow::carousels::api";
constexpr std::string_view kFailedToGetData = "Failed to get data";
constexpr std::string_view kInputEnded = "the input has ended: no transmission of this file will come";
constexpr auto kIoTimeout = std::chrono::seconds(60);
// How often a waiting download looks whether its context's input has ended (a flag read).
constexpr auto kInputEndPoll = std::chrono::milliseconds(200);

// Runs a record reader; failures of the JSON reader and of the record engine become the
// reader's error text.
template <class T, class Fn>
common::Result<T> read_input(std::string_view text, Fn&& fn) {
    try {
        return cj::read<T>(text, std::forward<Fn>(fn));
    } catch (const common::record::ReadError& e) {
        return common::IoError(common::IoErrorKind::InvalidData, e.message);
    }
}

void read_endpoint(const cj::Reader& r, const cj::Value& v, EndpointAddress& out) {
    common::record::NestedCodec<EndpointAddress>{}.read_json(r, v, out);
}

}  // namespace

common::Result<InputCarousel> read_input_carousel(std::string_view json) {
    static constexpr cj::Field fields[] = {{"ctx"}, {"endpoint"}};
    return read_input<InputCarousel>(json, [](const cj::Reader& r, const cj::Value& v) {
        InputCarousel in;
        r.read_record(v, "InputCarousel", fields, [&](std::size_t i, const cj::Value& f) {
            if (i == 0) {
                in.ctx = r.as_int<std::uint32_t>(f);
            } else {
                read_endpoint(r, f, in.endpoint);
            }
        });
        return in;
    });
}

common::Result<InputFile> read_input_file(std::string_view json) {
    static constexpr cj::Field fields[] = {{"ctx"}, {"endpoint"}, {"content_location"}};
    return read_input<InputFile>(json, [](const cj::Reader& r, const cj::Value& v) {
        InputFile in;
        r.read_record(v, "InputFile", fields, [&](std::size_t i, const cj::Value& f) {
            if (i == 0) {
                in.ctx = r.as_int<std::uint32_t>(f);
            } else if (i == 1) {
                read_endpoint(r, f, in.endpoint);
            } else {
                in.content_location = r.as_string(f);
            }
        });
        return in;
    });
}

common::Result<InputContentLocations> read_input_content_locations(std::string_view json) {
    static constexpr cj::Field fields[] = {{"ctx"}, {"content_locations"}};
    return read_input<InputContentLocations>(json, [](const cj::Reader& r, const cj::Value& v) {
        InputContentLocations in;
        r.read_record(v, "InputContentLocations", fields, [&](std::size_t i, const cj::Value& f) {
            if (i == 0) {
                in.ctx = r.as_int<std::uint32_t>(f);
            } else {
                in.content_locations.clear();
                for (const auto& item : r.as_array(f)) in.content_locations.push_back(r.as_string(item.value));
            }
        });
        return in;
    });
}

namespace {

template <class T>
std::string to_json(const T& v) {
    common::JsonWriter j;
    v.write_json(j);
    return j.take();
}

// ---------------------------------------------------------------------------------------------
// Query routes.

asio::awaitable<Response> get_carousel(core::State state, Request req) {
    auto in = read_input_carousel(req.body);
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    common::Result<std::optional<CarouselModel>> r = co_await ctx->carousels.get_carousel(std::move(in->endpoint));
    if (!r.ok()) co_return Response::text(500, "Failed to get carousel: " + r.error().message);
    if (!*r) co_return Response::text(404, "Carousel not found");
    co_return Response::json(to_json(**r));
}

asio::awaitable<Response> get_file(core::State state, Request req) {
    auto in = read_input_file(req.body);
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    common::Result<std::optional<FileDescription>> r =
        co_await ctx->carousels.get_file(std::move(in->endpoint), std::move(in->content_location));
    if (!r.ok()) co_return Response::text(500, "Internal error");
    if (!*r) co_return Response::text(404, "File not found");
    co_return Response::json(to_json(**r));
}

asio::awaitable<Response> get_file_rates(core::State state, Request req) {
    auto in = read_input_carousel(req.body);
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    common::Result<std::vector<FileRate>> r = co_await ctx->carousels.get_file_rates(std::move(in->endpoint));
    if (!r.ok()) co_return Response::text(500, "Internal error");
    co_return Response::json(common::json_array_of(*r));
}

asio::awaitable<Response> get_file_rate(core::State state, Request req) {
    auto in = read_input_file(req.body);
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    common::Result<std::optional<FileRate>> r =
        co_await ctx->carousels.get_file_rate(std::move(in->endpoint), std::move(in->content_location));
    if (!r.ok()) co_return Response::text(500, "Internal error");
    if (!*r) co_return Response::text(404, "File rate not found");
    co_return Response::json(to_json(**r));
}

asio::awaitable<Response> search_files(core::State state, Request req) {
    auto in = read_input_content_locations(req.body);
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    common::Result<SearchFilesAnswer> r = co_await ctx->carousels.search_files(std::move(in->content_locations));
    if (!r.ok()) co_return Response::text(500, "Internal error");
    common::JsonWriter j;
    j.begin_array();
    for (const auto& [_, found] : *r) {
        if (found) found->write_json(j);
    }
    j.end_array();
    co_return Response::json(j.take());
}

// ---------------------------------------------------------------------------------------------
// Progressive download.
//
// The route takes its connection over, for three reasons the plain handler interface cannot
// serve: it notices a client that goes away while the download still waits for the object (the
// channel is then closed, so the FLUTE side drops the registration instead of keeping it until
// the file comes round again); it frames the body by the announced Content-Length when there is
// one (chunked coding otherwise); and it ends a download that went wrong by closing the
// connection, so the client sees a failed transfer (a short body, or no last chunk), never a
// clean but truncated file.

// The receiving end of one download channel.
class DownloadBody {
public:
    explicit DownloadBody(common::Receiver<flute::DownloadMessage> rx) : rx_(std::move(rx)) {}

    struct Step {
        enum class Kind { Data, End, Fail } kind = Kind::Fail;
        std::vector<std::uint8_t> bytes;
        std::string why;
    };

    common::Receiver<flute::DownloadMessage>& rx() { return rx_; }
    void expect(std::optional<std::uint64_t> length) { expected_ = length; }
    // "N of M bytes", or "N bytes" without an announced length.
    std::string progress() const {
        return expected_ ? fmt::format("{} of {} bytes", received_, *expected_) : fmt::format("{} bytes", received_);
    }

    // The next piece of the body, from the channel's next message (nothing: the channel closed).
    // The body ends well only when the object was received whole (Complete, or every announced
    // byte arrived before the channel closed); an interruption, a failure, a piece that found the
    // channel full (client slower than the broadcast) or a channel that closes early is a failure,
    // with the FLUTE side's reason.
    Step step(std::optional<flute::DownloadMessage> m) {
        Step s;
        if (!m) {
            if (expected_ && received_ == *expected_) {
                s.kind = Step::Kind::End;
            } else {
                s.why = "the object ended before it was complete";
            }
            return s;
        }
        if (auto* d = std::get_if<flute::DownloadData>(&*m)) {
            received_ += d->bytes.size();
            if (expected_ && received_ > *expected_) {
                s.why = fmt::format("more bytes than the announced Content-Length {}", *expected_);
                return s;
            }
            s.kind = Step::Kind::Data;
            s.bytes = std::move(d->bytes);
            return s;
        }
        if (std::holds_alternative<flute::DownloadComplete>(*m)) {
            if (expected_ && received_ != *expected_) {
                s.why = "the object ended short of its announced Content-Length";
            } else {
                s.kind = Step::Kind::End;
            }
            return s;
        }
        if (const auto* cut = std::get_if<flute::DownloadInterrupted>(&*m)) {
            s.why = std::string(flute::download_cut_text(cut->cut));
        } else {
            s.why = "a second object began";
        }
        return s;
    }

private:
    common::Receiver<flute::DownloadMessage> rx_;
    std::optional<std::uint64_t> expected_;
    std::uint64_t received_ = 0;
};

// Completes when the client has gone (end of stream or error on the socket). Bytes the client
// sends meanwhile (a pipelined request) tell nothing about it: the watch then just waits to be
// cancelled. A readiness with nothing to read (the request's own arrival, reported after the
// request was read) is no sign either: the watch waits again. Without a socket it only waits.
asio::awaitable<void> watch_client(asio::ip::tcp::socket* socket) {
    while (socket != nullptr) {
        auto [ec] = co_await socket->async_wait(asio::ip::tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;  // cancelled, or the socket failed
        char c = 0;
        const ssize_t n = ::recv(socket->native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) co_return;
        break;
    }
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Writes a whole answer (through the common layers) and closes the connection.
asio::awaitable<void> write_simple(boost::beast::tcp_stream& stream, const Request& req, unsigned version,
                                   Response res) {
    http::apply_layers(req, res);
    bhttp::response<bhttp::string_body> msg{static_cast<bhttp::status>(res.status), version};
    for (const auto& [n, v] : res.headers.fields()) msg.insert(n, v);
    msg.body() = std::move(res.body);
    msg.keep_alive(false);
    msg.prepare_payload();
    stream.expires_after(kIoTimeout);
    co_await bhttp::async_write(stream, msg, asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ec;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}

// Completes when the context's input has ended (read to its end without loop, or failed): no
// packet will come after those already handed to the FLUTE actor. Never without a receiver.
asio::awaitable<void> watch_input_end(const core::PacketReceiver* receiver) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (receiver == nullptr || !receiver->finished()) {
        if (receiver == nullptr) {
            timer.expires_at(asio::steady_timer::time_point::max());
        } else {
            timer.expires_after(kInputEndPoll);
        }
        auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;  // cancelled: another wait ended first
    }
}

// What ends the wait for a download's next message.
struct NextMessage {
    enum class Kind { Message, ClientGone, TimedOut, InputEnded } kind = Kind::Message;
    std::optional<flute::DownloadMessage> message;  // none with Message: the channel closed
};

// The next download message, unless the client goes away, the deadline passes or the input ends
// first (no client watched without a socket, no input without a receiver). The receive races the
// other waits in one group whose results are all read: a message that the receive had already
// taken from the channel when another wait won is kept, and comes first (the other event is still
// there at the next call). The `||` operator would drop it with the losing receive's result: the
// body would lose a piece whenever the input's end, say, came with the object's last pieces.
asio::awaitable<NextMessage> next_message(DownloadBody& body, asio::ip::tcp::socket* socket,
                                          asio::steady_timer::time_point deadline,
                                          const core::PacketReceiver* receiver) {
    const auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, deadline);
    // The receive is bound to this coroutine's executor: unbound, it would complete on the system
    // executor's thread, and the group would cancel the other waits from there while they run
    // on the connection's strand.
    auto group = asio::experimental::make_parallel_group(
        body.rx().async_recv(asio::bind_executor(ex, asio::deferred)),
        asio::co_spawn(ex, watch_client(socket), asio::deferred), timer.async_wait(asio::deferred),
        asio::co_spawn(ex, watch_input_end(receiver), asio::deferred));
    auto [order, message, client_ex, timer_ec, input_ex] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    NextMessage out;
    if (message || order[0] == 0) {
        out.message = std::move(message);
    } else if (order[0] == 1) {
        out.kind = NextMessage::Kind::ClientGone;
    } else if (order[0] == 2) {
        out.kind = NextMessage::Kind::TimedOut;
    } else {
        out.kind = NextMessage::Kind::InputEnded;
    }
    co_return out;
}

// The answer to a download on an input that has ended: no transmission can begin any more.
Response input_ended(const std::string& what) {
    common::log::info(kTarget, "Download of {}: the input has ended", what);
    return Response::text(410, std::string(kInputEnded));
}

asio::awaitable<void> serve_download(boost::beast::tcp_stream stream, Request req, unsigned version,
                                     std::shared_ptr<DownloadBody> body, std::string what,
                                     std::chrono::milliseconds wait, core::State state, core::ContextID id,
                                     core::PacketReceiver receiver, core::FluteActorHandle flute) {
    using Clock = asio::steady_timer::clock_type;
    stream.expires_never();
    // The response head waits for the object's first piece: an object that ends before it (cut,
    // or the replay starting over) leaves the download waiting for the next transmission. The
    // wait runs from the request: a transmission in progress holds it (its first piece may be on
    // its way; it gets a wait of its own for that), and one that ends without a byte does not
    // start it again, so passes that keep failing still come to an answer.
    flute::DownloadHead head;
    std::optional<flute::DownloadMessage> first;
    const auto deadline = Clock::now() + wait;
    Clock::time_point begun_at{};
    // Once the input has ended and the FLUTE actor has handled its last packets, the channel
    // holds all that will come: what it does not start is answered as the input's end.
    bool input_gone = false;
    bool watch_input = true;
    for (;;) {
        NextMessage p;
        if (input_gone) {
            p.message = body->rx().try_recv();
            if (!p.message) {
                co_await write_simple(stream, req, version, input_ended(what));
                co_return;
            }
        } else if (!head.object_begun() && Clock::now() >= deadline) {
            p.kind = NextMessage::Kind::TimedOut;
        } else {
            p = co_await next_message(*body, &stream.socket(),
                                      head.object_begun() ? std::max(deadline, begun_at + wait) : deadline,
                                      watch_input ? &receiver : nullptr);
        }
        if (p.kind == NextMessage::Kind::InputEnded) {
            // A removed context's input ends too: its downloads end with their channel, as the
            // FLUTE actor stops.
            watch_input = false;
            if (!state.ctx(id)) continue;
            const bool handled = co_await flute.sync();
            input_gone = handled;
            continue;
        }
        if (p.kind == NextMessage::Kind::ClientGone) {
            common::log::debug(kTarget, "Download of {} abandoned by the client", what);
            co_return;  // the channel closes with `body`; the FLUTE side drops the registration
        }
        if (p.kind == NextMessage::Kind::TimedOut) {
            common::log::info(kTarget, "Download of {}: no transmission began within {}", what,
                              ::flute::duration_debug(wait));
            co_await write_simple(stream, req, version,
                                  Response::text(504, "No transmission of the file began within " +
                                                          ::flute::duration_debug(wait)));
            co_return;
        }
        if (!p.message) break;
        const bool was_begun = head.object_begun();
        const flute::DownloadHead::Step step = head.take(*p.message);
        if (step == flute::DownloadHead::Step::Fail) break;
        if (step == flute::DownloadHead::Step::Start) {
            first = std::move(p.message);
            break;
        }
        if (!was_begun && head.object_begun()) begun_at = Clock::now();
        if (was_begun && !head.object_begun()) {
            common::log::debug(kTarget,
                               "Download of {}: the object ended before its first byte, waiting for the next one", what);
        }
    }
    if (!first) {
        co_await write_simple(stream, req, version, Response::text(404, std::string(kFailedToGetData)));
        co_return;
    }
    std::shared_ptr<const flute::ObjectMetadata> meta = head.metadata();
    Response head_res;
    head_res.status = 200;
    const std::string content_type =
        meta && meta->content_type ? *meta->content_type : std::string("application/octet-stream");
    if (!http::valid_header("Content-Type", content_type)) {
        common::log::warn(kTarget, "Download of {}: content type {} is not a valid header value", what,
                          common::debug_quote(content_type));
        co_await write_simple(stream, req, version, Response::text(500, "Invalid Content-Type header value"));
        co_return;
    }
    head_res.headers.set("Content-Type", content_type);
    std::optional<std::uint64_t> length = meta ? meta->content_length : std::nullopt;
    if (length) common::log::info(kTarget, "Content-Length: {}", *length);
    body->expect(length);
    http::apply_layers(req, head_res);

    bhttp::response<bhttp::empty_body> head_msg{bhttp::status::ok, version};
    for (const auto& [n, v] : head_res.headers.fields()) head_msg.insert(n, v);
    head_msg.keep_alive(false);
    const bool chunked = !length && version >= 11;
    if (length) {
        head_msg.content_length(*length);
    } else if (chunked) {
        head_msg.chunked(true);
    }
    bhttp::response_serializer<bhttp::empty_body> sr{head_msg};
    stream.expires_after(kIoTimeout);
    auto [hec, hn] = co_await bhttp::async_write_header(stream, sr, asio::as_tuple(asio::use_awaitable));
    if (hec) co_return;
    for (;;) {
        stream.expires_never();
        DownloadBody::Step step;
        if (first) {
            step = body->step(std::exchange(first, std::nullopt));
        } else {
            // A body that has had nothing to send for the whole wait ends (a transmission that
            // stopped coming without the FLUTE side ending it: an input that stalls). A client
            // that goes away now is told by the next write. Pieces already queued need no wait.
            std::optional<flute::DownloadMessage> queued = body->rx().try_recv();
            NextMessage n;
            if (queued) {
                n.message = std::move(queued);
            } else {
                n = co_await next_message(*body, nullptr, Clock::now() + wait, nullptr);
            }
            if (n.kind == NextMessage::Kind::TimedOut) {
                step.why = "nothing came for " + ::flute::duration_debug(wait);
            } else {
                step = body->step(std::move(n.message));
            }
        }
        if (step.kind == DownloadBody::Step::Kind::Fail) {
            // A context removed ends its objects as failed: that is the reason, not a failure.
            if (!state.ctx(id)) step.why = "the context was removed";
            common::log::warn(kTarget, "Download of {} failed after {}: {}", what, body->progress(), step.why);
            co_return;  // closing the connection tells the client the transfer failed
        }
        if (step.kind == DownloadBody::Step::Kind::End) break;
        if (step.bytes.empty()) continue;
        stream.expires_after(kIoTimeout);
        if (chunked) {
            auto [wec, wn] = co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(step.bytes)),
                                                        asio::as_tuple(asio::use_awaitable));
            if (wec) co_return;
        } else {
            auto [wec, wn] =
                co_await asio::async_write(stream, asio::buffer(step.bytes), asio::as_tuple(asio::use_awaitable));
            if (wec) co_return;
        }
    }
    if (chunked) {
        stream.expires_after(kIoTimeout);
        auto [lec, ln] = co_await asio::async_write(stream, bhttp::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
        if (lec) co_return;
    }
    boost::system::error_code ec;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    common::log::info(kTarget, "Download of {} ended: {}", what, body->progress());
}

asio::awaitable<std::optional<Response>> download(core::State state, Request req, http::Connection& conn,
                                                   std::chrono::milliseconds wait) {
    auto in = read_input_file(req.body);
    if (!in.ok()) co_return http::json_deserialize_error(in.error().message);
    std::optional<core::Context> ctx = state.ctx(in->ctx);
    if (!ctx) co_return http::context_not_found();
    // The NACI records are listed as a file of their session's carousel, but no session carries
    // them as an object: a download would wait for nothing.
    if (in->content_location == kNaciContentLocation) {
        co_return Response::text(422, std::string(kNaciContentLocation) +
                                          " is not a file: the NACI records come in the headers of the "
                                          "announcement channel's packets");
    }
    std::string what = common::debug_quote(in->content_location);
    // Every packet of an input that has ended is in the FLUTE actor's queue already, ahead of a
    // registration made now: no object can begin after it.
    if (ctx->packet_receiver.finished()) co_return input_ended(what);
    auto [tx, rx] = common::make_queue<flute::DownloadMessage>(flute::kDownloadQueueSize);
    // A request the FLUTE actor cannot take (ended, too many pending) drops the sender: the
    // channel closes and the answer is 404.
    const std::optional<bool> known = co_await ctx->flute.add_download_of_known_session(
        flute::ProgressiveDownloadSender(std::move(in->endpoint), std::move(in->content_location), std::move(tx)));
    if (known == false) co_return Response::text(404, "Session not found");
    auto body = std::make_shared<DownloadBody>(std::move(rx));
    const unsigned version = conn.request().version();
    boost::beast::tcp_stream stream = conn.take_stream();
    const core::ContextID id = in->ctx;
    co_await serve_download(std::move(stream), std::move(req), version, std::move(body), std::move(what), wait,
                            std::move(state), id, ctx->packet_receiver, ctx->flute);
    co_return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// OpenAPI.

http::Operation operation(std::string id, std::string description, std::string content_type, boost::json::value schema,
                          std::string input) {
    http::Operation op;
    op.operation_id = std::move(id);
    http::ApiResponse r;
    r.description = std::move(description);
    r.content_type = std::move(content_type);
    r.schema = std::move(schema);
    op.responses.push_back(std::move(r));
    http::ApiRequestBody b;
    b.schema = oa::ref(input);
    op.request_body = std::move(b);
    op.schemas = component_schemas();
    op.responses.push_back(oa::text_answer("500", "The carousels manager cannot take or answer the query"));
    return op;
}

boost::json::value time_schema() { return boost::json::object{{"type", "string"}, {"format", "date-time"}}; }

boost::json::value cache_control_schema() {
    auto timed = [](const char* key) {
        return oa::Object().field(key, time_schema(), true).build();
    };
    boost::json::array one_of;
    one_of.push_back(oa::string_enum({"NoCache", "MaxStale"}));
    one_of.push_back(timed("ExpiresAt"));
    one_of.push_back(timed("ExpiresAtHint"));
    return boost::json::object{{"oneOf", std::move(one_of)}};
}

boost::json::value file_content_schema() {
    boost::json::object o{{"type", "object"},
                          {"description",
                           "The parsed document, keyed by its kind: Naci, SIF, NIF, MGC, PDS, SGM, CGM, TOF, DVBISL, "
                           "DVBISLEP, FDTInfo, Multipart or SDP"},
                          {"minProperties", 1},
                          {"maxProperties", 1}};
    boost::json::object kinds;
    kinds["Naci"] = oa::ref("Naci");
    for (const auto& [kind, root] : signalling::dvbnip::nip_document_kinds) kinds[kind] = oa::ref(root);
    kinds["MGC"] = oa::ref("MulticastGatewayConfiguration");
    kinds["DVBISL"] = oa::ref("ServiceList");
    kinds["FDTInfo"] = oa::ref("FDTInfo");
    kinds["Multipart"] = oa::ref("MultipartContentLocation");
    kinds["SDP"] = oa::ref("SDPInfo");
    o["properties"] = std::move(kinds);
    o["additionalProperties"] = false;
    return o;
}

boost::json::value naci_schema() {
    auto u16 = [] { return boost::json::object{{"type", "integer"}, {"minimum", 0}, {"maximum", 65535}}; };
    return oa::Object()
        .field("nip_network_id", u16(), true)
        .field("nip_carrier_id", u16(), true)
        .field("nip_link_id", u16(), true)
        .field("nip_service_id", u16(), true)
        .field("nip_stream_provider_name", oa::nullable(oa::string()), true)
        .build();
}

// The SDP description's outline: its nested lines (origin, connections, bandwidths, times,
// keys, attributes, media) as objects and lists without their inner detail.
boost::json::value sdp_info_schema() {
    const boost::json::value any_list = oa::array(boost::json::object{});
    const boost::json::value opt_text = oa::nullable(oa::string());
    boost::json::value media_description = oa::Object()
                                               .field("media", boost::json::object{{"type", "object"}}, true)
                                               .field("info", opt_text, true)
                                               .field("connections", any_list, true)
                                               .field("bandwidths", any_list, true)
                                               .field("key", boost::json::object{}, true)
                                               .field("attributes", any_list, true)
                                               .field("endpoints", oa::array(oa::ref("EndpointAddress")), true)
                                               .build();
    boost::json::value v = oa::Object()
                               .field("version", oa::string(), true)
                               .field("origin", boost::json::object{{"type", "object"}}, true)
                               .field("session_name", oa::string(), true)
                               .field("session_info", opt_text, true)
                               .field("uri", opt_text, true)
                               .field("emails", oa::array(oa::string()), true)
                               .field("phones", oa::array(oa::string()), true)
                               .field("connection", boost::json::object{{"type", boost::json::array{"object", "null"}}}, true)
                               .field("bandwidths", any_list, true)
                               .field("times", any_list, true)
                               .field("key", boost::json::object{}, true)
                               .field("attributes", any_list, true)
                               .field("media_descriptions", oa::array(std::move(media_description)), true)
                               .build();
    v.as_object()["description"] = "An SDP session description (RFC 4566) with the FLUTE sessions its media announce";
    return v;
}

boost::json::value file_description_schema() {
    auto opt_text = [] { return oa::nullable(oa::string()); };
    return oa::Object()
        .field("content_location_parent", opt_text(), true)
        .field("content_location", oa::string(), true)
        .field("content_type", opt_text(), true)
        .field("cache_control", oa::ref("CacheControl"), true)
        .field("oti", oa::nullable(oa::ref("Oti")), true)
        .field("xml", opt_text(), true)
        .field("m3u8", opt_text(), true)
        .field("text", opt_text(), true)
        .field("content", oa::nullable(oa::ref("FileContent")), true)
        .field("cenc", oa::nullable(oa::ref("Cenc")), true)
        .field("status", oa::ref("FileStatus"), true)
        .field("end_time", time_schema(), true)
        .field("end_nip_time", oa::nullable(time_schema()), true)
        .field("content_length", oa::u64(), true)
        .field("transfer_length", oa::u64(), true)
        .field("content_received", oa::u64(), true)
        .field("start_time", time_schema(), true)
        .field("endpoint", oa::ref("EndpointAddress"), true)
        .field("toi", boost::json::object{{"type", "string"}, {"pattern", "^[0-9]+$"}}, true)
        .field("md5", opt_text(), true)
        .field("e_tag", opt_text(), true)
        .field("parse_error", opt_text(), true)
        .build();
}

}  // namespace

std::vector<std::pair<std::string, boost::json::value>> component_schemas() {
    std::vector<std::pair<std::string, boost::json::value>> s;
    s.emplace_back("InputCarousel", oa::Object()
                                        .field("ctx", oa::u32(), true)
                                        .field("endpoint", oa::ref("EndpointAddress"), true)
                                        .build());
    s.emplace_back("InputFile", oa::Object()
                                    .field("ctx", oa::u32(), true)
                                    .field("endpoint", oa::ref("EndpointAddress"), true)
                                    .field("content_location", oa::string(), true)
                                    .build());
    s.emplace_back("InputContentLocations", oa::Object()
                                                .field("ctx", oa::u32(), true)
                                                .field("content_locations", oa::array(oa::string()), true)
                                                .build());
    s.emplace_back("EndpointAddress", oa::endpoint_address());
    s.emplace_back("CarouselModel",
                   oa::Object()
                       .field("files",
                              boost::json::object{{"type", "object"}, {"additionalProperties", oa::ref("FileDescription")}},
                              true)
                       .field("endpoint", oa::ref("EndpointAddress"), true)
                       .build());
    s.emplace_back("FileDescription", file_description_schema());
    s.emplace_back("CacheControl", cache_control_schema());
    s.emplace_back("FileContent", file_content_schema());
    s.emplace_back("Naci", naci_schema());
    s.emplace_back("FDTInfo", oa::Object()
                                  .field("expires", time_schema(), true)
                                  .field("duration_ms", oa::i64(), true)
                                  .field("ext_time", oa::nullable(time_schema()), true)
                                  .build());
    s.emplace_back("MultipartContentLocation",
                   oa::Object().field("content_locations", oa::array(oa::string()), true).build());
    s.emplace_back("SDPInfo", sdp_info_schema());
    s.emplace_back("FileStatus", oa::string_enum({"TransferSuccess", "Transferring", "TransferInterrupted",
                                                  "TransferError", "ParsingError"}));
    s.emplace_back("Cenc", oa::string_enum({"Null", "Zlib", "Deflate", "Gzip"}));
    s.emplace_back("FileRateSample", oa::Object()
                                         .field("start_time", time_schema(), true)
                                         .field("duration_ms", oa::u64(), true)
                                         .field("filesize", oa::u64(), true)
                                         .field("status", oa::ref("FileStatus"), true)
                                         .build());
    s.emplace_back("FileRate", oa::Object()
                                   .field("samples", oa::array(oa::ref("FileRateSample")), true)
                                   .field("endpoint", oa::ref("EndpointAddress"), true)
                                   .field("content_location", oa::string(), true)
                                   .field("max_duration",
                                          oa::Object().field("secs", oa::u64(), true).field("nanos", oa::u32(), true).build(),
                                          true)
                                   .field("min_nb_samples", oa::u64(), true)
                                   .build());
    s.emplace_back("SearchFileResult", oa::Object()
                                           .field("endpoint", oa::ref("EndpointAddress"), true)
                                           .field("file", oa::ref("FileDescription"), true)
                                           .build());
    for (const auto& [name, text] : ::flute::oti_openapi_schemas()) {
        boost::system::error_code ec;
        boost::json::value v = boost::json::parse(text, ec);
        if (!ec) s.emplace_back(name, std::move(v));
    }
    // The parsed documents, one schema per record (a name already given above is kept).
    auto documents = signalling::dvbnip::nip_document_schemas();
    for (auto& e : signalling::dvbnip::mgc_schemas()) documents.push_back(std::move(e));
    for (auto& e : signalling::dvbi::service_list_schemas()) documents.push_back(std::move(e));
    for (const auto& [name, text] : documents) {
        if (std::any_of(s.begin(), s.end(), [&](const auto& e) { return e.first == name; })) continue;
        boost::system::error_code ec;
        boost::json::value v = boost::json::parse(text, ec);
        if (!ec) s.emplace_back(name, std::move(v));
    }
    return s;
}

http::Scope service(const core::State& state, std::chrono::milliseconds download_wait) {
    http::Scope s("/carousels");
    {
        auto r = http::post_json("/get_carousel", "get_carousel", [state](Request req) { return get_carousel(state, std::move(req)); });
        r.doc = operation("get_carousel", "Get DVB-NIP Carousel", "application/json", oa::ref("CarouselModel"),
                          "InputCarousel");
        r.doc->responses.push_back(oa::text_answer("404", "\"Context not found\", or \"Carousel not found\""));
        s.route(std::move(r));
    }
    {
        auto r = http::post_json("/get_file_rate", "get_file_rate",
                                 [state](Request req) { return get_file_rate(state, std::move(req)); });
        r.doc = operation("get_file_rate", "Get File Rate for a specific file", "application/json", oa::ref("FileRate"),
                          "InputFile");
        r.doc->responses.push_back(oa::text_answer("404", "\"Context not found\", or \"File rate not found\""));
        s.route(std::move(r));
    }
    {
        auto r = http::post_json("/get_file_rates", "get_file_rates",
                                 [state](Request req) { return get_file_rates(state, std::move(req)); });
        r.doc = operation("get_file_rates", "Get File Rates of a carousel", "application/json",
                          oa::array(oa::ref("FileRate")), "InputCarousel");
        r.doc->responses.push_back(oa::context_not_found());
        s.route(std::move(r));
    }
    {
        auto r = http::post_json("/get_file", "get_file", [state](Request req) { return get_file(state, std::move(req)); });
        r.doc = operation("get_file", "Get description of a file inside the Carousel", "application/json",
                          oa::ref("FileDescription"), "InputFile");
        r.doc->responses.push_back(oa::text_answer("404", "\"Context not found\", or \"File not found\""));
        s.route(std::move(r));
    }
    {
        auto r = http::post_json("/download", "download", nullptr);
        r.handler = nullptr;
        r.upgrade = [state, download_wait](Request req, http::Connection& conn) {
            return download(state, std::move(req), conn, download_wait);
        };
        // The file's bytes, with the media type its FDT announces (application/octet-stream when none).
        r.doc = operation("download", "Progressive Download of a file in the FLUTE carousel", "*/*",
                          boost::json::object{{"type", "string"}, {"format", "binary"}}, "InputFile");
        std::erase_if(r.doc->responses, [](const http::ApiResponse& a) { return a.status == "500"; });
        r.doc->responses.push_back(oa::text_answer("404", "\"Context not found\", or \"Session not found\""));
        r.doc->responses.push_back(oa::text_answer("500", "\"Invalid Content-Type header value\": the FDT announces a "
                                                          "media type that cannot be sent as a header"));
        r.doc->responses.push_back({"422", "Not a file a session carries (the NACI records)", "text/plain", oa::string()});
        r.doc->responses.push_back({"504", "No transmission of the file began in time", "text/plain", oa::string()});
        r.doc->responses.push_back(oa::text_answer(
            "410", "\"the input has ended: no transmission of this file will come\": the context's input was read "
                   "to its end without loop, or failed, before a transmission of the file began"));
        s.route(std::move(r));
    }
    {
        auto r = http::post_json("/search_files", "search_files",
                                 [state](Request req) { return search_files(state, std::move(req)); });
        r.doc = operation("search_files", "Search a file in all the carousel", "application/json",
                          oa::array(oa::ref("SearchFileResult")), "InputContentLocations");
        r.doc->responses.push_back(oa::context_not_found());
        s.route(std::move(r));
    }
    return s;
}

}  // namespace skerrow::carousels::api
