// The built program: command-line edge cases, the OpenAPI file, and the headless server that
// binds 127.0.0.1:0, announces its port in its start-up line and ends on SIGTERM with status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "src/tests/http_testclient.hpp"

namespace {

// A child process running the program, with its standard output and error captured.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            std::vector<char*> argv;
            std::string prog = SKERROW_PROGRAM;
            argv.push_back(prog.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            setenv("NO_COLOR", "1", 1);
            unsetenv("SKERROW_LOG");
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // Reads standard output until `pattern` matches a line (or `timeout`); the first group.
    std::string wait_for(const std::regex& pattern, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::smatch m;
        while (std::chrono::steady_clock::now() < end) {
            if (std::regex_search(stdout_, m, pattern)) return m.size() > 1 ? m[1].str() : m[0].str();
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = read(out_, buf, sizeof buf);
                if (n <= 0) break;
                stdout_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return {};
    }

    // Waits for the exit status, collecting the outputs.
    int wait() {
        drain(out_, stdout_);
        drain(err_, stderr_);
        int status = 0;
        waitpid(pid_, &status, 0);
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int sig) { kill(pid_, sig); }
    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

private:
    static void drain(int fd, std::string& into) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool done_ = false;
    std::string stdout_, stderr_;
};

int run(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    Program p(args);
    const int rc = p.wait();
    if (out) *out = p.out();
    if (err) *err = p.err();
    return rc;
}

const std::regex kListening(R"(Listening on http://127\.0\.0\.1:(\d+))");

TEST(ProgramCommandLine, HelpVersionAndUsageErrors) {
    std::string out, err;
    EXPECT_EQ(run({"--version"}, &out), 0);
    EXPECT_EQ(out, "skerrow 1.0.32\n");
    EXPECT_EQ(run({"--help"}, &out), 0);
    EXPECT_NE(out.find("Web server binding address"), std::string::npos);
    for (const auto& args : std::vector<std::vector<std::string>>{{"--storage-duration", "-5"},
                                                                   {"--sampling-interval", "0"},
                                                                   {"--unknown"},
                                                                   {"--ts-file-bps", "0"},
                                                                   {"--pcap-file"}}) {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(run(args, &out, &err), 2);
        EXPECT_NE(err.find("Usage: skerrow"), std::string::npos) << err;
    }
}

TEST(ProgramCommandLine, TsFileNeedsABitrate) {
    std::string err;
    EXPECT_NE(run({"--ts-file", "/nonexistent.ts", "--bind-addr", "127.0.0.1:0"}, nullptr, &err), 0);
    EXPECT_EQ(err, "No bitrate provided for TS file (--ts-file-bps)\n");
}

TEST(ProgramCommandLine, InvalidBindAddressEndsTheProcess) {
    std::string err;
    EXPECT_NE(run({"--bind-addr", "no-port-here"}, nullptr, &err), 0);
    EXPECT_EQ(err.rfind("Invalid bind address", 0), 0u) << err;
}

TEST(ProgramCommandLine, SaveOpenApiJsonStartsNothingElse) {
    const auto path = std::filesystem::path(SKERROW_BINARY_DIR) / "shell_e2e_openapi.json";
    std::filesystem::remove(path);
    std::string out;
    // With an input and a bind address that is in use or not: only the file is written.
    EXPECT_EQ(run({"--save-openapi-json", path.string(), "--pcap-file", "/nonexistent.pcap", "--bind-addr", "bad"}, &out), 0);
    EXPECT_NE(out.find("Generating OpenAPI JSON"), std::string::npos);
    EXPECT_EQ(out.find("Listening"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(path));
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    const auto saved = boost::json::parse(text.str());

    // The served document is the same.
    Program server({"--bind-addr", "127.0.0.1:0"});
    const std::string port = server.wait_for(kListening);
    ASSERT_FALSE(port.empty()) << server.out();
    auto reply = skerrow::testing::get(static_cast<unsigned short>(std::stoi(port)), "/api-docs/openapi.json");
    EXPECT_EQ(boost::json::parse(reply.body), saved);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    std::filesystem::remove(path);

    std::string err;
    EXPECT_NE(run({"--save-openapi-json", "/nonexistent-dir/x.json"}, nullptr, &err), 0);
    EXPECT_EQ(err.rfind("Failed to write OpenAPI JSON: ", 0), 0u) << err;
}

TEST(ProgramServer, ServesUntilSigtermWithTheCommandLineContext) {
    Program p({"--bind-addr", "127.0.0.1:0", "--pcap-file", "/nonexistent.pcap", "--ts-file", "/x.ts"});
    const std::string port_text = p.wait_for(kListening);
    ASSERT_FALSE(port_text.empty()) << p.out();
    const auto port = static_cast<unsigned short>(std::stoi(port_text));
    EXPECT_FALSE(p.wait_for(std::regex("without a window")).empty());
    auto version = skerrow::testing::get(port, "/api/core/version");
    EXPECT_EQ(version.body, R"({"version":"1.0.32"})");
    auto all = skerrow::testing::get(port, "/api/core/get_all_ctx");
    EXPECT_EQ(all.body,
              R"([{"id":0,"name":"Skerrow","device_name":null,"file":"/nonexistent.pcap","ts_bitrate":null,)"
              R"("enable_loop":true,"average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120}])");
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
}

TEST(ProgramServer, NoInputStartsNoContextAndSigintEndsWith0) {
    Program p({"--bind-addr", "127.0.0.1:0", "--sampling-interval", "7"});
    const std::string port_text = p.wait_for(kListening);
    ASSERT_FALSE(port_text.empty()) << p.out();
    EXPECT_EQ(skerrow::testing::get(static_cast<unsigned short>(std::stoi(port_text)), "/api/core/get_all_ctx").body, "[]");
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0);
}

TEST(ProgramServer, BindFailureEndsTheProcessWithTheError) {
    Program first({"--bind-addr", "127.0.0.1:0"});
    const std::string port = first.wait_for(kListening);
    ASSERT_FALSE(port.empty());
    std::string err;
    EXPECT_NE(run({"--bind-addr", "127.0.0.1:" + port}, nullptr, &err), 0);
    EXPECT_EQ(err.rfind("Failed to bind to address 127.0.0.1:" + port, 0), 0u) << err;
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
}

}  // namespace

// The bundled sample replayed for a minute of stream time, as a capture and as a TS file at the
// constant bitrate the build wrote beside it (a pass in the capture's duration): a healthy stream
// logs no warning and no error (a warning about it would be the fault).
class SampleReplayLog : public ::testing::TestWithParam<std::vector<std::string>> {};

static std::string sample_ts_bps() {
    std::ifstream in(SKERROW_BINARY_DIR "/samples/nip-sample.ts.bps");
    std::string bps;
    in >> bps;
    return bps;
}

TEST_P(SampleReplayLog, HealthyStreamLogsNoWarningForAMinute) {
    std::vector<std::string> args = {"--bind-addr", "127.0.0.1:0"};
    for (const auto& a : GetParam()) args.push_back(a);
    Program p(args);
    ASSERT_FALSE(p.wait_for(kListening).empty()) << p.out();
    // Both inputs are paced by the wall clock: a minute of it is a minute of stream time. Reading
    // the output meanwhile keeps the pipe from filling.
    p.wait_for(std::regex("(?!)"), std::chrono::seconds(60));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    const std::regex bad(R"(^\S+Z (warning|error|critical) .*$)");
    // The TS pacing's bucket warns when the receive thread went unscheduled longer than the bucket
    // holds (about 0.17 s at the sample's rate): a loaded test machine, not the stream.
    const std::regex stalled(R"(^\S+Z warning skerrow::receiver::tokenbucket: Should add .*$)");
    for (const std::string* text : {&p.out(), &p.err()}) {
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(std::regex_match(line, bad) && !std::regex_match(line, stalled)) << line;
            EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sample, SampleReplayLog,
    ::testing::Values(std::vector<std::string>{"--pcap-file", SKERROW_BINARY_DIR "/samples/nip-sample.pcap"},
                      std::vector<std::string>{"--ts-file", SKERROW_BINARY_DIR "/samples/nip-sample.ts", "--ts-file-bps",
                                               sample_ts_bps()}),
    [](const auto& info) { return info.index == 0 ? std::string("Pcap") : std::string("Ts"); });
