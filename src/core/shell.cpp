#include "src/core/shell.hpp"

#include <algorithm>
#include <cstdint>
#include <csignal>
#include <fstream>
#include <ostream>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "src/core/webapp.hpp"
#include "src/http/server.hpp"
#include "src/xsd/api.hpp"

namespace skerrow::core {

namespace {
constexpr std::string_view kTarget = "skerrow::main";
}

common::Result<void> save_openapi_json(const State& state, const std::filesystem::path& path) {
    common::log::info(kTarget, "Generating OpenAPI JSON");
    const WebApp app = create_web_app(state);
    const std::string text = openapi_text(app.openapi, true);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (f) f.close();
    if (!f) {
        const int code = errno;
        auto e = common::IoError::from_errno(code != 0 ? code : EIO);
        e.message = "Failed to write OpenAPI JSON: " + e.debug();
        return e;
    }
    return {};
}

int run(const Args& args, std::ostream& err, const Desktop& desktop) {
    State state;
    if (args.save_openapi_json) {
        // Nothing else starts on this road, whatever other options were given.
        auto r = save_openapi_json(state, *args.save_openapi_json);
        if (!r) {
            err << r.error().message << '\n';
            return 1;
        }
        return 0;
    }

    // The runtime: the server and the tasks of the contexts share one pool of threads. Two at
    // most: the pool's work (answers, the coroutine actors) is light and comes in bursts, and
    // with more threads every handler posted wakes an idle one, which costs more CPU than the
    // extra threads bring (the heavy work of reception runs on each context's own threads).
    boost::asio::io_context ioc;
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);

    if (args.pcap_file || args.ts_file || args.qstream_url) {
        Config config;
        config.enable_loop = true;
        if (args.pcap_file) {
            config.input = PCAPFile{*args.pcap_file};
        } else if (args.ts_file) {
            if (!args.ts_file_bps) {
                err << "No bitrate provided for TS file (--ts-file-bps)\n";
                return 1;
            }
            config.input = TSFile{*args.ts_file, *args.ts_file_bps};
        } else {
            config.input = QStream{*args.qstream_url};
        }
        // The command line has checked the values already.
        auto params = make_params(args.average_time_window, args.sampling_interval, args.storage_duration);
        if (!params.params) {
            err << params.error << '\n';
            return 2;
        }
        state.start_cxt(ioc.get_executor(), "Skerrow", config, *params.params);
    }

    // Taken before the server listens, so that a signal sent as soon as the address is known
    // stops the process cleanly. While a window shows, a signal ends the process as it would by
    // default: the window's loop has no way to be asked to end from here.
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int sig) {
        if (ec) return;
        if (desktop.window_running && desktop.window_running()) {
            std::signal(sig, SIG_DFL);
            std::raise(sig);
            return;
        }
        common::log::info(kTarget, "Signal {} received, stopping", sig);
        ioc.stop();
    });

    auto addresses = http::resolve_bind_addr(args.bind_addr);
    if (!addresses) {
        err << "Invalid bind address: " << addresses.error().debug() << '\n';
        state.stop_all();
        return 1;
    }
    auto server = http::Server::bind(ioc.get_executor(), *addresses, make_application(state, AppServices{desktop.picker}));
    if (!server && !desktop.window) {
        // Headless there is nothing else to show: the process ends with the error.
        err << server.error().message << '\n';
        state.stop_all();
        return 1;
    }
    std::uint16_t port = addresses->empty() ? 80 : addresses->front().port();
    if (server) {
        (*server)->start();
        port = (*server)->local_endpoints().front().port();
    } else {
        // With a window the page shows the browser's connection error; the window still opens.
        common::log::error(kTarget, "{}", server.error().message);
    }

    auto work = boost::asio::make_work_guard(ioc);
    // The runtime runs on the pool alone: the main thread shows the window, or waits.
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < workers; ++i) pool.emplace_back([&ioc] { ioc.run(); });
    if (desktop.window) {
        const common::IoError e = desktop.window(fmt::format("http://localhost:{}", port));
        if (e.kind != common::IoErrorKind::Unsupported) {
            common::log::error(kTarget, "The window could not be created: {}", e.message);
            state.stop_all();
            ioc.stop();
            for (auto& t : pool) t.join();
            return 0;
        }
        if (!server) {
            err << server.error().message << '\n';
            state.stop_all();
            ioc.stop();
            for (auto& t : pool) t.join();
            return 1;
        }
    }
    common::log::info(kTarget, "Running without a window: open http://localhost:{} in a browser; stop with SIGINT or SIGTERM",
                      port);

    for (auto& t : pool) t.join();
    // A validation finishing on its pool still holds a server executor for a moment.
    xsd::wait_validations_idle(std::chrono::seconds(5));
    state.stop_all();
    return 0;
}

}  // namespace skerrow::core
