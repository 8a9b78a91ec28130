// A stream box that accepts one connection and reads the request but never answers; it notes
// when the client closed the connection. Shared by the receiver's unit and end-to-end tests.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

namespace skerrow::testing {

class SilentBox {
public:
    SilentBox() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            boost::asio::ip::tcp::socket s(io_);
            boost::system::error_code ec;
            acceptor_.accept(s, ec);
            if (ec || stopping_) return;
            accepted_ = true;
            char buf[4096];
            // Reads until the client closes (the request, then nothing).
            while (!ec) s.read_some(boost::asio::buffer(buf), ec);
            closed_at_ = std::chrono::steady_clock::now();
            closed_ = true;
        });
    }
    ~SilentBox() {
        stopping_ = true;
        // Wakes the blocking accept with a connection of our own.
        boost::system::error_code ec;
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket wake(io);
        wake.connect(acceptor_.local_endpoint(), ec);
        wake.close(ec);
        thread_.join();
    }
    SilentBox(const SilentBox&) = delete;
    SilentBox& operator=(const SilentBox&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
    bool accepted() const { return accepted_; }
    bool closed() const { return closed_; }
    // Valid once closed() is true.
    std::chrono::steady_clock::time_point closed_at() const { return closed_at_; }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> accepted_{false}, closed_{false}, stopping_{false};
    std::chrono::steady_clock::time_point closed_at_{};
};

}  // namespace skerrow::testing
