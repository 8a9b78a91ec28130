#include "src/core/websocket.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>

#include "common/src/base64.hpp"
#include "common/src/log.hpp"
#include "src/http/body.hpp"
#include "src/http/upgrade.hpp"

namespace skerrow::core::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
namespace bhttp = boost::beast::http;

std::string_view to_json(DvbNipChangedEvent e) {
    return e == DvbNipChangedEvent::NodeAdded ? "\"nodeAdded\"" : "\"nodeRemoved\"";
}

namespace {
std::atomic<long> g_live_dispatchers{0};
}  // namespace

WebSocketDispatcher::WebSocketDispatcher(common::Sender<DvbNipChangedEvent> tx) : tx_(std::move(tx)) {
    g_live_dispatchers.fetch_add(1);
}
WebSocketDispatcher::~WebSocketDispatcher() { g_live_dispatchers.fetch_sub(1); }
long WebSocketDispatcher::live() { return g_live_dispatchers.load(); }

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Only the opening handshake is timed: once open, a connection lives as long as the client.
constexpr std::chrono::seconds kHandshakeTimeout{30};

using Strand = asio::strand<asio::any_io_executor>;
using WsStream = bws::stream<beast::tcp_stream>;

// One connection's registration with the MGC manager; dropping it unregisters the dispatcher.
class WebSocket {
public:
    explicit WebSocket(mgc::MGCManager manager) : mgc_(std::move(manager)) {
        auto [tx, rx] = common::make_queue<DvbNipChangedEvent>(kEventQueueSize);
        rx_ = std::move(rx);
        wake_ = tx;
        id_ = mgc_.add_listener(std::shared_ptr<mgc::NipTreeListener>(std::make_shared<WebSocketDispatcher>(std::move(tx))));
    }
    ~WebSocket() { unregister(); }
    void unregister() {
        if (registered_) mgc_.remove_listener(id_);
        registered_ = false;
    }
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    common::Receiver<DvbNipChangedEvent>& events() { return rx_; }
    // Wakes a writer waiting for an event so that it sees the session end (when the queue is
    // full the writer is not waiting).
    void wake() { wake_.try_post(DvbNipChangedEvent::NodeAdded); }

private:
    mgc::MGCManager mgc_;
    std::uint64_t id_ = 0;
    common::Receiver<DvbNipChangedEvent> rx_;
    common::Sender<DvbNipChangedEvent> wake_;
    bool registered_ = true;
};

// What the reader and the writer of one connection share; both run on one strand.
struct Session {
    Session(beast::tcp_stream stream, mgc::MGCManager manager, std::shared_ptr<ContextEnd> context_end)
        : ws(std::move(stream)),
          registration(std::make_unique<WebSocket>(std::move(manager))),
          context_end(std::move(context_end)) {}
    WsStream ws;
    std::unique_ptr<WebSocket> registration;
    bool ending = false;
    // The context was removed: the writer closes the connection, since no event will come.
    std::shared_ptr<ContextEnd> context_end;
    std::uint64_t context_end_id = 0;
    bool context_removed = false;
};

// How a browser ends a page's connection, which is the ordinary end of a session: a closed tab
// or a page navigated away sends its close frame and drops the connection at once, so our
// closing handshake finds the socket no longer connected; a browser that exits resets the
// connection; a client may also just end its stream, or leave while we are sending.
bool peer_left(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::not_connected ||
           ec == asio::error::broken_pipe || ec == asio::error::operation_aborted || ec == bws::error::closed;
}

// The closing handshake of a connection whose context was removed; the reader sees the client's
// answer and ends the session.
asio::awaitable<void> close_for_removed_context(std::shared_ptr<Session> s) {
    common::log::debug(kWebsocketTarget, "Websocket closed: its context was removed");
    auto [ec] = co_await s->ws.async_close(bws::close_reason(bws::close_code::going_away, "Context removed"), use_tuple);
    if (ec && !peer_left(ec)) common::log::warn(kWebsocketTarget, "Websocket error {}", ec.message());
}

asio::awaitable<void> write_events(std::shared_ptr<Session> s) {
    common::Receiver<DvbNipChangedEvent>& events = s->registration->events();
    for (;;) {
        if (s->ending) co_return;
        if (s->context_removed) {
            co_await close_for_removed_context(s);
            co_return;
        }
        std::optional<DvbNipChangedEvent> ev = co_await events.async_recv();
        // Nothing: the session ends, or every dispatcher is gone (the MGC manager has ended) and
        // only the client side is left to wait for.
        if (!ev || s->ending) co_return;
        if (s->context_removed) {
            co_await close_for_removed_context(s);
            co_return;
        }
        const std::string_view text = to_json(*ev);
        s->ws.text(true);
        auto [ec, n] = co_await s->ws.async_write(asio::buffer(text.data(), text.size()), use_tuple);
        if (ec) {
            // A send to a client that has just left (its tab closed) is the normal end of a session.
            common::log::log(peer_left(ec) ? common::log::Level::Debug : common::log::Level::Warn, kWebsocketTarget,
                             "Websocket error {}", ec.message());
        }
    }
}

asio::awaitable<void> read_client(std::shared_ptr<Session> s) {
    for (;;) {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await s->ws.async_read(buffer, use_tuple);
        if (!ec) continue;  // text and binary messages are not for us
        if (ec == bws::error::closed) {
            common::log::debug(kWebsocketTarget, "Websocket closed by the client");
            break;
        }
        if (peer_left(ec) || ec == beast::error::timeout) {
            // A browser tab closed or a page left: the usual end of a session.
            common::log::debug(kWebsocketTarget, "Websocket stream ended");
        } else {
            common::log::warn(kWebsocketTarget, "Websocket error");
        }
        break;
    }
}

asio::awaitable<void> run_session(std::shared_ptr<Session> s, bhttp::request<bhttp::string_body> request) {
    s->ws.set_option(bws::stream_base::timeout{kHandshakeTimeout, bws::stream_base::none(), false});
    s->ws.read_message_max(kMaxMessageSize);
    auto [ec] = co_await s->ws.async_accept(request, use_tuple);
    if (!ec) {
        const auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(ex, write_events(s), asio::detached);
        co_await read_client(s);
    } else {
        common::log::warn(kWebsocketTarget, "Websocket error {}", ec.message());
    }
    // Leaving: unregister, stop the writer, and release the connection without a close frame of
    // our own.
    s->ending = true;
    s->context_end->forget(s->context_end_id);
    s->registration->unregister();
    s->registration->wake();
    boost::system::error_code ignored;
    beast::get_lowest_layer(s->ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(s->ws).socket().close(ignored);
}

// Why a request is no websocket opening handshake that we can take (RFC 6455 section 4.2.1):
// 400 for a request that is not one, 426 with the version we speak for another version (section
// 4.4). Beast's own accept checks the same, so a request that passes here is upgraded.
std::optional<http::Response> refuse_handshake(const bhttp::request<bhttp::string_body>& req) {
    auto refuse = [](unsigned status, std::string_view why) {
        return http::Response::text(status, "Failed to handle WebSocket request: " + std::string(why));
    };
    if (req.version() != 11 || !bws::is_upgrade(req)) {
        return refuse(400, "not a websocket upgrade (an HTTP/1.1 GET with Connection: Upgrade and Upgrade: websocket)");
    }
    if (req.find(bhttp::field::host) == req.end()) return refuse(400, "no Host header");
    if (req.find(bhttp::field::sec_websocket_version) == req.end()) return refuse(400, "no Sec-WebSocket-Version header");
    if (req[bhttp::field::sec_websocket_version] != "13") {
        http::Response r = refuse(426, "only Sec-WebSocket-Version 13 is supported");
        r.headers.set("Sec-WebSocket-Version", "13");
        return r;
    }
    const auto key = common::base64::decode(req[bhttp::field::sec_websocket_key]);
    if (!key || key->size() != 16) return refuse(400, "Sec-WebSocket-Key is not the base64 form of 16 bytes");
    return std::nullopt;
}

asio::awaitable<std::optional<http::Response>> handle(State state, http::Request req, http::Connection& conn) {
    auto id = http::query_u32(req.query, "ctx");
    if (!id.value) co_return http::query_deserialize_error(id.error);
    if (auto refused = refuse_handshake(conn.request())) co_return std::move(*refused);
    std::optional<Context> ctx = state.ctx(*id.value);
    if (!ctx) co_return http::context_not_found();

    bhttp::request<bhttp::string_body> request = conn.request();
    beast::tcp_stream taken = conn.take_stream();
    // The reader and the writer share the websocket: move the socket onto a strand of its own.
    Strand strand = asio::make_strand(taken.get_executor());
    boost::system::error_code ec;
    asio::ip::tcp::socket old = taken.release_socket();
    const auto protocol = old.local_endpoint(ec).protocol();
    const auto native = ec ? asio::ip::tcp::socket::native_handle_type(-1) : old.release(ec);
    if (ec) co_return std::nullopt;  // the client has gone already
    asio::ip::tcp::socket socket(strand);
    socket.assign(protocol, native, ec);
    if (ec) {
        ::close(native);
        co_return std::nullopt;
    }
    // Registration first: once the client has the handshake answer, every later tree change
    // reaches this connection.
    auto session = std::make_shared<Session>(beast::tcp_stream(std::move(socket)), ctx->mgc, ctx->ended());
    // Called on the thread that removes the context: the news goes to the connection's strand.
    session->context_end_id = ctx->ended()->on_end([strand, weak = std::weak_ptr<Session>(session)] {
        asio::post(strand, [weak] {
            if (auto s = weak.lock(); s && !s->ending) {
                s->context_removed = true;
                s->registration->wake();
            }
        });
    });
    asio::co_spawn(strand, run_session(std::move(session), std::move(request)), asio::detached);
    co_return std::nullopt;
}

}  // namespace

http::Route route(const State& state) {
    http::Route r;
    r.method = http::Method::Get;
    r.path = "/ws";
    r.name = "ws";
    r.upgrade = [state](http::Request req, http::Connection& conn) { return handle(state, std::move(req), conn); };
    return r;
}

}  // namespace skerrow::core::websocket
