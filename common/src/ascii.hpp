// Case folding of protocol text (header names, MIME types): ASCII only, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace common {

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace common
