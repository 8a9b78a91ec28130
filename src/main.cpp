#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "src/core/args.hpp"
#include "src/core/shell.hpp"
#include "src/webview.hpp"

namespace {

// The allocator's defaults suit short programs, not one that receives for days with a dozen
// threads: an arena per thread, each keeping what it once held, and large blocks (FDT instances,
// carousel answers of megabytes) reused from the heaps after their first free, so resident memory
// climbs with every large answer. Two arenas, large blocks mapped and unmapped, and free heap
// tops given back keep it close to what is in use.
void tune_allocator() {
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
    tune_allocator();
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
