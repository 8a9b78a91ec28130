// REST round trips on one keep-alive loopback connection, against the same exchange with a bare
// TCP echo server (same request bytes, a reply of the same size): the ratio is what the HTTP
// layer (parsing, routing, layers, JSON) costs over the socket round trip itself.
#include <benchmark/benchmark.h>

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/src/log.hpp"
#include "src/core/webapp.hpp"
#include "src/http/server.hpp"

namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct Running {
    asio::io_context ioc;
    skerrow::core::State state;
    std::unique_ptr<skerrow::http::Server> server;
    std::thread thread;
    asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};

    explicit Running(int contexts) {
        common::log::set_filter("off");
        for (int i = 0; i < contexts; ++i) {
            skerrow::core::Config c{skerrow::core::Device{"none"}, false};  // refused at once: no thread left running
            state.start_cxt(ioc.get_executor(), "bench", c, *skerrow::core::make_params(100, 50, 120).params);
        }
        auto addrs = skerrow::http::resolve_bind_addr("127.0.0.1:0");
        server = std::move(*skerrow::http::Server::bind(ioc.get_executor(), *addrs, skerrow::core::make_application(state)));
        server->start();
        thread = std::thread([this] { ioc.run(); });
    }
    ~Running() {
        server->stop();
        work.reset();
        ioc.stop();
        thread.join();
        state.stop_all();
    }
    unsigned short port() const { return server->local_endpoints().front().port(); }
};

void rest_round_trip(benchmark::State& st, const char* target, int contexts) {
    Running srv(contexts);
    asio::io_context ioc;
    tcp::socket sock(ioc);
    sock.connect({asio::ip::make_address("127.0.0.1"), srv.port()});
    boost::beast::flat_buffer buf;
    bhttp::request<bhttp::empty_body> req{bhttp::verb::get, target, 11};
    req.set(bhttp::field::host, "127.0.0.1");
    std::size_t bytes = 0;
    for (auto _ : st) {
        bhttp::write(sock, req);
        bhttp::response<bhttp::string_body> res;
        bhttp::read(sock, buf, res);
        bytes += res.body().size();
    }
    st.counters["body_bytes"] = static_cast<double>(bytes) / static_cast<double>(st.iterations());
}

// Baseline: a thread echoes fixed-size messages back on a loopback socket.
void tcp_echo_round_trip(benchmark::State& st) {
    asio::io_context sioc;
    tcp::acceptor acc(sioc, {asio::ip::make_address("127.0.0.1"), 0});
    constexpr std::size_t kSize = 200;  // about one request head and one small answer
    std::thread echo([&] {
        tcp::socket s(sioc);
        acc.accept(s);
        char b[kSize];
        boost::system::error_code ec;
        while (!ec) {
            asio::read(s, asio::buffer(b), ec);
            if (!ec) asio::write(s, asio::buffer(b), ec);
        }
    });
    asio::io_context ioc;
    tcp::socket sock(ioc);
    sock.connect(acc.local_endpoint());
    char b[kSize] = {};
    for (auto _ : st) {
        asio::write(sock, asio::buffer(b));
        asio::read(sock, asio::buffer(b));
    }
    sock.close();
    echo.join();
}

}  // namespace

BENCHMARK(tcp_echo_round_trip)->UseRealTime();
BENCHMARK_CAPTURE(rest_round_trip, version, "/api/core/version", 0)->UseRealTime();
BENCHMARK_CAPTURE(rest_round_trip, get_all_ctx_50, "/api/core/get_all_ctx", 50)->UseRealTime();
BENCHMARK_CAPTURE(rest_round_trip, api_miss_404, "/api/none", 0)->UseRealTime();
BENCHMARK_MAIN();
