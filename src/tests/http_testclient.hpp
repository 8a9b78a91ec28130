// A blocking HTTP client over real loopback sockets, and a server fixture on port 0, for the
// tests of the web server and the routes.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "src/http/server.hpp"

namespace skerrow::testing {

struct Reply {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool chunked = false;

    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool has(const std::string& lower_name) const { return headers.count(lower_name) != 0; }
};

inline std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs a router on 127.0.0.1:0 with two threads.
class TestServer {
public:
    explicit TestServer(std::shared_ptr<const http::Router> router) {
        auto addrs = http::resolve_bind_addr("127.0.0.1:0");
        auto s = http::Server::bind(ioc_.get_executor(), *addrs, std::move(router));
        if (!s) throw std::runtime_error(s.error().message);
        server_ = std::move(*s);
        port_ = server_->local_endpoints().front().port();
        server_->start();
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
    }
    ~TestServer() {
        server_->stop();
        work_.reset();
        ioc_.stop();
        for (auto& t : threads_) t.join();
        server_.reset();
    }
    unsigned short port() const { return port_; }
    boost::asio::io_context& ioc() { return ioc_; }

private:
    boost::asio::io_context ioc_;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
        std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(ioc_.get_executor())};
    std::unique_ptr<http::Server> server_;
    unsigned short port_ = 0;
    std::vector<std::thread> threads_;
};

// One connection to the server, for one or more exchanges.
class Client {
public:
    explicit Client(unsigned short port) : socket_(ioc_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }

    Reply request(boost::beast::http::verb method, const std::string& target, const std::string& body = {},
                  const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        namespace bhttp = boost::beast::http;
        bhttp::request<bhttp::string_body> req{method, target, 11};
        req.set(bhttp::field::host, "127.0.0.1");
        for (const auto& [n, v] : headers) req.set(n, v);
        req.body() = body;
        if (!body.empty() || method == bhttp::verb::post) req.prepare_payload();
        bhttp::write(socket_, req);
        return read_reply();
    }

    // Sends bytes as they are.
    void send_raw(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

    Reply read_reply() {
        namespace bhttp = boost::beast::http;
        bhttp::response_parser<bhttp::string_body> p;
        p.body_limit(64 * 1024 * 1024);
        bhttp::read(socket_, buffer_, p);
        Reply r;
        r.status = p.get().result_int();
        for (const auto& f : p.get()) r.headers[lower(std::string(f.name_string()))] = std::string(f.value());
        r.body = p.get().body();
        r.chunked = p.chunked();
        return r;
    }

    // True when the server closed the connection (reads end of stream).
    bool closed_by_server() {
        boost::system::error_code ec;
        char c;
        socket_.read_some(boost::asio::buffer(&c, 1), ec);
        return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
    }

private:
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

inline Reply get(unsigned short port, const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return Client(port).request(boost::beast::http::verb::get, target, {}, headers);
}
inline Reply post_json(unsigned short port, const std::string& target, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    auto headers = extra;
    headers.emplace_back("Content-Type", "application/json");
    return Client(port).request(boost::beast::http::verb::post, target, body, headers);
}

// A blocking websocket client with a receive time limit.
class WsClient {
public:
    WsClient(unsigned short port, const std::string& target) : ws_(ioc_) {
        boost::beast::get_lowest_layer(ws_).connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        ws_.handshake("127.0.0.1", target);
    }
    // The next message, or nullopt when none came within `limit` (the client stays usable only
    // when something came).
    std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        boost::beast::flat_buffer buffer;
        std::optional<std::string> out;
        boost::beast::get_lowest_layer(ws_).expires_after(limit);
        ws_.async_read(buffer, [&](boost::beast::error_code ec, std::size_t) {
            if (!ec) out = boost::beast::buffers_to_string(buffer.data());
        });
        ioc_.restart();
        ioc_.run();
        return out;
    }
    void send_text(const std::string& s) {
        ws_.text(true);
        ws_.write(boost::asio::buffer(s));
    }
    void close() { ws_.close(boost::beast::websocket::close_code::normal); }
    boost::beast::websocket::stream<boost::beast::tcp_stream>& raw() { return ws_; }

private:
    boost::asio::io_context ioc_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
};

}  // namespace skerrow::testing
