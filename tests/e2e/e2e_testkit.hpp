// What the end-to-end tests share: the bundled sample's description and reading a whole file.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace skerrow::e2e_test {

inline const std::filesystem::path kDescription =
    std::filesystem::path(SKERROW_SOURCE_DIR) / "tools" / "capgen" / "samples" / "nip-sample.json";

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace skerrow::e2e_test
