// The web server: Boost.Beast HTTP/1.1 over TCP, one coroutine per connection on its own
// strand of the given executor, routes from a Router. Beast stays inside server.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/src/result.hpp"
#include "src/http/router.hpp"

namespace skerrow::http {

// Resolves a bind address: "0.0.0.0:8000", "[::1]:8000" or "host:port" (system resolver).
// Errors: kind InvalidInput "invalid socket address" without a port, "invalid port value" for a
// bad port; the resolver's failure otherwise.
common::Result<std::vector<boost::asio::ip::tcp::endpoint>> resolve_bind_addr(std::string_view text);

// "127.0.0.1:8000", "[::1]:8000".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& ep);

class Server {
public:
    // Binds and listens on every address (all or none); logs "Listening on http://ADDR:PORT"
    // for each at info level under "skerrow::http::server". Error text "Failed to bind to
    // address ADDR: reason".
    static common::Result<std::unique_ptr<Server>> bind(const boost::asio::any_io_executor& executor,
                                                        const std::vector<boost::asio::ip::tcp::endpoint>& addresses,
                                                        std::shared_ptr<const Router> router);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The bound addresses, with the ports the system chose for port 0.
    std::vector<boost::asio::ip::tcp::endpoint> local_endpoints() const;
    // Starts accepting connections.
    void start();
    // Stops accepting; connections already open finish their current exchange.
    void stop();

    struct Impl;

private:
    explicit Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace skerrow::http
