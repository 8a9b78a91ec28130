// The desktop window under a virtual X server: the program opens its window on its own page,
// the page loads, and a screenshot of the screen is not blank. Skipped where Xvfb or
// ImageMagick is missing.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const auto p = std::filesystem::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

// A child process whose standard output and error (merged) the test reads.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<std::string> copy = argv;
            std::vector<char*> args;
            for (auto& a : copy) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Child() {
        stop();
        close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads output until `pattern` matches (its first group, or the match), or the time is up.
    std::string wait_for(const std::regex& pattern, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::smatch m;
        while (true) {
            if (std::regex_search(text_, m, pattern)) return m.size() > 1 ? m[1].str() : m[0].str();
            if (std::chrono::steady_clock::now() >= end) return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = read(out_, buf, sizeof buf);
                if (n <= 0) return {};
                text_.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    // SIGTERM (a window process has no handler for it), then SIGKILL after two seconds.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 40; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& text() const { return text_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    return out;
}

TEST(ProgramWindow, ShowsItsOwnPageUnderXvfb) {
    const std::string xvfb = find_tool("Xvfb");
    const std::string import = find_tool("import");
    const std::string identify = find_tool("identify");
    if (xvfb.empty() || import.empty() || identify.empty()) GTEST_SKIP() << "Xvfb or ImageMagick missing";

    // Xvfb picks a free display number itself and writes it to the given descriptor.
    Child x({xvfb, "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
    const std::string display = x.wait_for(std::regex(R"((\d+)\n)"), 10s);
    if (display.empty()) GTEST_SKIP() << "Xvfb did not start: " << x.text();

    Child program({SKERROW_PROGRAM, "--bind-addr", "127.0.0.1:0"},
                  // The C locale, where WebKit's default page language is no language tag.
                  {{"DISPLAY", ":" + display}, {"NO_COLOR", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                   {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}});
    const std::string port = program.wait_for(std::regex(R"(Listening on http://127\.0\.0\.1:(\d+))"), 10s);
    ASSERT_FALSE(port.empty()) << program.text();
    // The window is laid out, then shows the page of the program's own server. WebKit's start
    // takes several seconds on a loaded machine (a parallel test run): the waits end at the line.
    EXPECT_FALSE(program.wait_for(std::regex(R"(Resized: LogicalSize \{ width: \d+, height: \d+ \})"), 40s).empty())
        << program.text();
    const std::string loaded = program.wait_for(std::regex(R"(Page loaded: (\S+))"), 40s);
    ASSERT_EQ(loaded, "http://localhost:" + port + "/") << program.text();
    EXPECT_EQ(program.text().find("without a window"), std::string::npos);

    // The interface draws itself after its first requests: look until the screen holds more
    // than the page's background colour.
    const auto shot = std::filesystem::path(SKERROW_BINARY_DIR) / ("window_e2e_" + display + ".png");
    std::string colours;
    std::string import_out;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(500ms);
        std::filesystem::remove(shot);
        import_out = capture(import + " -display :" + display + " -window root " + shot.string() + " 2>&1");
        if (!std::filesystem::exists(shot)) break;
        colours = capture(identify + " -format %k " + shot.string());
    } while (std::atoi(colours.c_str()) <= 16 && std::chrono::steady_clock::now() < deadline);
    program.stop();
    x.stop();
    ASSERT_TRUE(std::filesystem::exists(shot)) << import_out;
    std::filesystem::remove(shot);
    // Text, the toolbar and the form: hundreds of colours once drawn.
    EXPECT_GT(std::atoi(colours.c_str()), 16) << "the screen stayed blank";
}

}  // namespace
