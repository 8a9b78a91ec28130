#include <CLI/CLI.hpp>

#include "common/src/log.hpp"

int main(int argc, char** argv) {
    common::log::init_from_env();
    CLI::App app{"", "skerrow"};
    app.set_version_flag("-V,--version", "skerrow " SKERROW_VERSION);
    CLI11_PARSE(app, argc, argv);
    common::log::info("skerrow", "nothing to do yet");
    return 0;
}
