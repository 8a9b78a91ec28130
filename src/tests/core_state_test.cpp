// The context registry (and removing a context without waiting), the analysis parameters and
// their checks, ContextInfo, the command line.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include <boost/asio/io_context.hpp>

#include "src/core/args.hpp"
#include "src/core/contextinfo.hpp"
#include "src/core/state.hpp"
#include "src/http/server.hpp"
#include "src/tests/flute_fixtures.hpp"

namespace skerrow::core {
namespace {

using namespace std::chrono_literals;

// Dereferences the optional without a check, so these values must stay within the limits
// make_params enforces: a 100 ms window, a 50 ms interval and 120 s of storage.
ContextParams defaults() { return *make_params(100, 50, 120).params; }

// The second member of Config is the loop flag, which ContextInfo reports as enable_loop.
Config pcap(const char* path) { return Config{PCAPFile{path}, true}; }

class StateTest : public ::testing::Test {
protected:
    // Declared before state so that it is destroyed after it: contexts still registered when a
    // test ends were given this object's executor.
    boost::asio::io_context ioc;
    State state;
};

TEST_F(StateTest, NumbersStartAtZeroAndAreNeverReused) {
    EXPECT_TRUE(state.all_ctx().empty());
    EXPECT_EQ(state.start_cxt(ioc.get_executor(), "a", pcap("/a.pcap"), defaults()), 0u);
    // The removal shows as soon as the call returns, yet it does not free the number: the next
    // context gets 1, and after stop_all the count goes on at 3.
    state.stop_ctx(0);
    EXPECT_FALSE(state.ctx(0).has_value());
    EXPECT_EQ(state.start_cxt(ioc.get_executor(), "b", pcap("/b.pcap"), defaults()), 1u);
    state.stop_ctx(0);  // unknown now: nothing happens
    state.stop_ctx(42);
    ASSERT_EQ(state.all_ctx().size(), 1u);
    EXPECT_EQ(state.ctx(1)->info().name, "b");
    EXPECT_EQ(state.start_cxt(ioc.get_executor(), "c", pcap("/c.pcap"), defaults()), 2u);
    state.stop_all();
    EXPECT_TRUE(state.all_ctx().empty());
    EXPECT_EQ(state.start_cxt(ioc.get_executor(), "d", pcap("/d.pcap"), defaults()), 3u);
}

TEST_F(StateTest, CopiesShareTheRegistry) {
    State copy = state;
    copy.start_cxt(ioc.get_executor(), "x", pcap("/x"), defaults());
    EXPECT_EQ(state.all_ctx().size(), 1u);
    // Taken before stop_all, because ctx() gives an empty optional once the context has left the
    // registry.
    auto held = state.ctx(0);
    state.stop_all();
    ASSERT_TRUE(held.has_value());  // a copy handed out stays usable
    EXPECT_EQ(held->info().id, 0u);
    // The context was already removed by stop_all, so stop must also be accepted on a handle that
    // is no longer registered.
    held->stop();
}

// The FLUTE actor of one context is held inside a notice with its queue full: removing that
// context returns at once, the registry stays usable meanwhile, and the actor still ends once
// released (the stop was not lost).
TEST_F(StateTest, RemovingAContextWhoseFluteQueueIsFullWaitsForNothing) {
    // Neither capture path is meant to exist, so the packets the actor sees are the ones pushed by
    // hand below.
    const ContextID stuck = state.start_cxt(ioc.get_executor(), "stuck", pcap("/nonexistent/a.pcap"), defaults());
    const ContextID other = state.start_cxt(ioc.get_executor(), "other", pcap("/nonexistent/b.pcap"), defaults());
    // Copied out now because ctx(stuck) is empty after the removal, while the end of the test
    // still has to ask this actor whether it runs and has finished.
    const flute::FluteActorHandle fl = state.ctx(stuck)->flute;
    auto blocker = std::make_shared<flute::testing::BlockingListener>();
    // The blocker has to be registered before the first push, or the session would open without
    // holding the actor.
    fl.add_listener(blocker);
    const ::flute::UDPEndpoint ep(std::nullopt, "239.0.0.1", 3000);
    auto packets = flute::testing::session_packets({{"file:///a.bin", "application/octet-stream", "abc"}}, 4,
                                                   flute::SystemTime(std::chrono::seconds(1767225600)), false);
    ASSERT_GT(packets.size(), 1u);
    fl.push(ep, packets[0].payload, packets[0].time);  // opens the session: the actor blocks
    // Until the actor is known to be inside the listener it could still drain the queue, and the
    // loop below would not reliably fill it.
    blocker->entered.get_future().wait();
    // The <= makes this one packet more than the queue holds. push must return even for that one,
    // since this same thread releases the actor later.
    for (std::size_t i = 0; i <= flute::kFluteQueueSize; ++i) fl.push(ep, packets[1].payload, packets[1].time);

    // std::launch::async is needed: a deferred task would not start by itself, and wait_for would
    // report deferred instead of ready.
    auto removal = std::async(std::launch::async, [&] { state.stop_ctx(stuck); });
    // A wait for room would last until the release below (the bound turns it into a failure,
    // not a hang).
    const bool at_once = removal.wait_for(60s) == std::future_status::ready;
    // These checks assume that the removal has returned, so they are skipped otherwise; at_once
    // itself is checked after the release.
    if (at_once) {
        EXPECT_FALSE(state.ctx(stuck).has_value());
        EXPECT_EQ(state.ctx(other)->info().name, "other");
        EXPECT_EQ(state.all_ctx().size(), 1u);
        EXPECT_TRUE(fl.is_running());  // still held
    }
    // The release comes before get(): if the removal were waiting for room in the queue, get()
    // would otherwise never return.
    blocker->release.set_value();
    removal.get();
    EXPECT_TRUE(at_once);
    EXPECT_TRUE(fl.wait_finished(10s));
}

// 8 threads creating 10 contexts each must leave 80 entries. With 80 distinct numbers, a lowest of
// 0 and a highest of 79 also prove that none was skipped.
TEST_F(StateTest, ConcurrentCreationsGetDistinctNumbers) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 10; ++j) state.start_cxt(ioc.get_executor(), "t", pcap("/t"), defaults());
        });
    }
    for (auto& t : threads) t.join();
    auto all = state.all_ctx();
    ASSERT_EQ(all.size(), 80u);
    EXPECT_EQ(all.begin()->first, 0u);
    EXPECT_EQ(all.rbegin()->first, 79u);
}

// A field that does not apply to the input is written as null rather than left out. The file field
// holds the path, or the URL for a QStream, and only a TS file has a bitrate. In the last case the
// byte 0xff, which is not valid UTF-8, must come out as the replacement character so that the JSON
// stays valid text.
TEST(ContextInfo, DescribesEachInput) {
    const ContextParams p = defaults();
    struct Case {
        Config config;
        const char* json;
    } cases[] = {
        {pcap("/cap.pcap"),
         R"({"id":7,"name":"n","device_name":null,"file":"/cap.pcap","ts_bitrate":null,"enable_loop":true,)"
         R"("average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120})"},
        {Config{TSFile{"/f.ts", 20000000}, false},
         R"({"id":7,"name":"n","device_name":null,"file":"/f.ts","ts_bitrate":20000000,"enable_loop":false,)"
         R"("average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120})"},
        {Config{QStream{"http://box/stream"}, false},
         R"({"id":7,"name":"n","device_name":null,"file":"http://box/stream","ts_bitrate":null,"enable_loop":false,)"
         R"("average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120})"},
        {Config{Device{"eth0"}, true},
         R"({"id":7,"name":"n","device_name":"eth0","file":null,"ts_bitrate":null,"enable_loop":true,)"
         R"("average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120})"},
        {Config{PCAPFile{std::string("/bad\xff" "name.pcap")}, true},
         R"({"id":7,"name":"n","device_name":null,"file":"/bad�name.pcap","ts_bitrate":null,"enable_loop":true,)"
         R"("average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120})"},
    };
    for (const auto& c : cases) {
        // The comparison is on the exact text, so the order of the keys and the absence of spaces
        // are checked too.
        EXPECT_EQ(to_json(make_context_info(7, "n", c.config, p)), c.json);
    }
}

TEST(ContextInfo, DurationsAreTruncatedToTheirUnits) {
    // 100999999 ns is 100.999999 ms and gives 100, 1500000 ns is 1.5 ms and gives 1, and 1900 ms
    // gives 1 s; rounding would give 101, 2 and 2.
    ContextParams p{std::chrono::nanoseconds(100999999), std::chrono::nanoseconds(1500000), 1900ms};
    ContextInfo info = make_context_info(0, "n", pcap("/p"), p);
    EXPECT_EQ(info.average_time_window_ms, 100u);
    EXPECT_EQ(info.sample_rate_ms, 1u);
    EXPECT_EQ(info.max_storage_duration_s, 1u);
}

// The rows sit on both sides of each limit: 1 to 600000 ms for the window and the interval, 0 to
// 604800 s for storage. The huge values guard the order of the work: 4294967296 cut to 32 bits
// would be 0, an accepted storage duration, so the range has to be checked on the full 64-bit
// value.
TEST(ContextParams, RefusesValuesTheMetersCannotUse) {
    struct Case {
        std::uint64_t window_ms, interval_ms, storage_s;
        const char* error;  // empty: accepted
    } cases[] = {
        {100, 50, 120, ""},
        {1, 1, 0, ""},
        {0, 50, 120, "Averaging window must be at least 1 ms"},
        {100, 0, 120, "Sampling interval must be at least 1 ms"},
        {100, 50, 604'800, ""},
        {100, 50, 604'801, "Storage duration is too long (at most 604800 s)"},
        {100, 50, 4294967296ULL, "Storage duration is too long (at most 604800 s)"},
        {600'000, 600'000, 1, ""},
        {600'001, 50, 1, "Averaging window is too long (at most 600000 ms)"},
        {100, 600'001, 1, "Sampling interval is too long (at most 600000 ms)"},
        {100, UINT64_MAX, 1, "Sampling interval is too long (at most 600000 ms)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto r = make_params(c.window_ms, c.interval_ms, c.storage_s);
        EXPECT_EQ(r.error, c.error);
        // Parameters are present exactly when the error text is empty, so a caller may test either
        // one.
        EXPECT_EQ(r.params.has_value(), std::string(c.error).empty());
    }
    auto big = make_params(600'000, 1, 604'800);
    EXPECT_EQ(big.params->storage_duration, std::chrono::seconds(604'800));
    // An empty result means accepted. The optional second argument replaces the name at the start
    // of the message, so a command line error can name its option.
    EXPECT_EQ(check_ts_bitrate(0), "ts_bitrate must be from 1 to 1000000000 bit/s, not 0");
    EXPECT_EQ(check_ts_bitrate(1), "");
    EXPECT_EQ(check_ts_bitrate(1'000'000'000), "");
    EXPECT_EQ(check_ts_bitrate(1'000'000'001, "--ts-file-bps"), "--ts-file-bps must be from 1 to 1000000000 bit/s, not 1000000001");
}

// Puts a program name in front, as parse_args expects a whole argv. The captured streams are
// assigned to out and err, not appended, so a string reused between calls holds the last call's
// text alone.
ParsedArgs parse(std::vector<std::string> argv, std::string* out = nullptr, std::string* err = nullptr) {
    argv.insert(argv.begin(), "skerrow");
    std::ostringstream o, e;
    auto r = parse_args(argv, o, e);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return r;
}

TEST(Args, DefaultsAndValues) {
    auto d = parse({});
    ASSERT_TRUE(d.args);
    // Loopback only by default: the API has no authentication.
    EXPECT_EQ(d.args->bind_addr, "127.0.0.1:8000");
    // Resolving the default checks the addresses it really leads to, not just its spelling.
    auto addresses = http::resolve_bind_addr(d.args->bind_addr);
    ASSERT_TRUE(addresses.ok());
    for (const auto& a : *addresses) EXPECT_TRUE(a.address().is_loopback()) << a.address().to_string();
    EXPECT_EQ(d.args->storage_duration, 120u);
    EXPECT_EQ(d.args->average_time_window, 100u);
    EXPECT_EQ(d.args->sampling_interval, 50u);
    EXPECT_FALSE(d.args->pcap_file || d.args->ts_file || d.args->ts_file_bps || d.args->qstream_url ||
                 d.args->save_openapi_json);

    // Mixes the "--name value" and "--name=value" forms, and uses accepted limits as values: the
    // highest bitrate, the shortest window and no storage.
    auto a = parse({"--bind-addr", "127.0.0.1:9000", "--pcap-file", "/x.pcap", "--ts-file=/y.ts", "--ts-file-bps",
                    "1000000000", "--qstream-url", "http://q", "--save-openapi-json", "o.json",
                    "--storage-duration", "0", "--average-time-window", "1", "--sampling-interval", "007"});
    ASSERT_TRUE(a.args);
    EXPECT_EQ(a.args->bind_addr, "127.0.0.1:9000");
    EXPECT_EQ(*a.args->pcap_file, "/x.pcap");
    EXPECT_EQ(*a.args->ts_file, "/y.ts");
    EXPECT_EQ(*a.args->ts_file_bps, 1'000'000'000u);
    EXPECT_EQ(*a.args->qstream_url, "http://q");
    EXPECT_EQ(*a.args->save_openapi_json, "o.json");
    // An explicit 0 must be kept, not taken for a missing option and replaced by the default of
    // 120.
    EXPECT_EQ(a.args->storage_duration, 0u);
    EXPECT_EQ(a.args->average_time_window, 1u);
    EXPECT_EQ(a.args->sampling_interval, 7u);  // decimal, not octal
}

// Covers malformed numbers, values out of range, a missing value, unknown options, a stray
// positional and a repeated option. 18446744073709551616 is 2^64, one more than 64 bits can hold,
// so parsing has to detect overflow rather than wrap to 0, which is a valid storage duration.
TEST(Args, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> bad = {
        {"--storage-duration", "-5"},
        {"--storage-duration", "abc"},
        {"--storage-duration", "0x10"},
        {"--storage-duration", "+5"},
        {"--storage-duration", "18446744073709551616"},
        {"--storage-duration", "4294967296"},
        {"--average-time-window", "0"},
        {"--sampling-interval", "0"},
        {"--sampling-interval", "4294967295001"},
        {"--sampling-interval", "600001"},
        {"--average-time-window", "600001"},
        {"--storage-duration", "604801"},
        {"--ts-file-bps", "0"},
        {"--ts-file-bps", "1000000001"},
        {"--ts-file-bps", "1.5"},
        {"--pcap-file"},
        {"--no-such-option"},
        {"-p", "x"},
        {"positional"},
        {"--bind-addr", "a", "--bind-addr", "b"},
    };
    for (const auto& argv : bad) {
        // Some rows have a single element, so argv[1] is read only after the size check.
        SCOPED_TRACE(argv.front() + (argv.size() > 1 ? " " + argv[1] : ""));
        std::string err;
        auto r = parse(argv, nullptr, &err);
        EXPECT_FALSE(r.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(err.find("Usage: skerrow"), std::string::npos) << err;
    }
}

// Empty args do not by themselves mean failure: here they come with exit code 0, after a usage
// error with 2.
TEST(Args, HelpAndVersionExitWith0) {
    std::string out;
    auto v = parse({"--version"}, &out);
    EXPECT_FALSE(v.args);
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(out, "skerrow 1.0.32\n");
    EXPECT_EQ(parse({"-V"}, &out).exit_code, 0);

    auto h = parse({"--help"}, &out);
    EXPECT_FALSE(h.args);
    EXPECT_EQ(h.exit_code, 0);
    // Each text is searched for on its own, so the layout and order of the help may change but not
    // these wordings, placeholders or the default bind address.
    for (const char* text :
         {"--bind-addr", "Web server binding address", "Path to PCAP file", "Path to a TS file",
          "Bitrate for TS file, in bits per second", "URI to a QStream box to receive NIP Stream", "Save OpenAPI Json file",
          "Max storage duration if data in RAM, in seconds", "Time window used for averaging the bitrate, in milliseconds",
          "Duration between two bitrate samples, in milliseconds", "<SAMPLING_INTERVAL>", "<BIND_ADDR>=127.0.0.1:8000",
          "Receives and inspects DVB-NIP broadcasts"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(parse({"-h"}, &out).exit_code, 0);
}

}  // namespace
}  // namespace skerrow::core
