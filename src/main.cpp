#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/src/allocator.hpp"
#include "common/src/log.hpp"
#include "src/core/args.hpp"
#include "src/core/shell.hpp"
#include "src/webview.hpp"

int main(int argc, char** argv) {
    common::tune_allocator();
    common::log::init_from_env();
    std::vector<std::string> args(argv, argv + argc);
    auto parsed = skerrow::core::parse_args(args, std::cout, std::cerr);
    if (!parsed.args) return parsed.exit_code;
    // The window takes the main thread once the server runs; without a display the program
    // serves headless.
    skerrow::core::Desktop desktop{skerrow::webview::file_picker(), skerrow::webview::run, skerrow::webview::running};
    const int rc = skerrow::core::run(*parsed.args, std::cerr, desktop);
    // The contexts' receive and FLUTE threads are detached and may still run: end without
    // running destructors under them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(rc);
}
