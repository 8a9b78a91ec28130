// The Beast side of a connection, for routes that take a connection over (the websocket
// upgrade). Include from .cpp files only.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "src/http/router.hpp"

namespace skerrow::http {

class Connection {
public:
    Connection(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
               const boost::beast::http::request<boost::beast::http::string_body>& request)
        : stream_(stream), buffer_(buffer), request_(request) {}

    // The request as Beast parsed it (for websocket::stream::async_accept).
    const boost::beast::http::request<boost::beast::http::string_body>& request() const { return request_; }
    // Bytes already read past the request.
    boost::beast::flat_buffer& buffer() { return buffer_; }
    // Moves the socket out; the server then leaves the connection to the caller. The upgrade
    // handler must then answer nullopt.
    boost::beast::tcp_stream take_stream() {
        taken_ = true;
        return std::move(stream_);
    }
    bool taken() const { return taken_; }

private:
    boost::beast::tcp_stream& stream_;
    boost::beast::flat_buffer& buffer_;
    const boost::beast::http::request<boost::beast::http::string_body>& request_;
    bool taken_ = false;
};

}  // namespace skerrow::http
