#include <iostream>
#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "src/core/args.hpp"
#include "src/core/shell.hpp"

int main(int argc, char** argv) {
    common::log::init_from_env();
    std::vector<std::string> args(argv, argv + argc);
    auto parsed = skerrow::core::parse_args(args, std::cout, std::cerr);
    if (!parsed.args) return parsed.exit_code;
    return skerrow::core::run(*parsed.args, std::cerr);
}
