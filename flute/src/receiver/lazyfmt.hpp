// Log arguments formatted only when the line is written: packet-rate debug lines must not build
// decimal TOIs or endpoint texts that the filter then throws away.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace flute {

template <class F>
struct Lazy {
    F f;
};

template <class F>
Lazy<F> lazy(F f) {
    return Lazy<F>{std::move(f)};
}

}  // namespace flute

template <class F>
struct fmt::formatter<flute::Lazy<F>> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const flute::Lazy<F>& l, Ctx& ctx) const {
        const std::string s = l.f();
        return fmt::formatter<std::string_view>::format(std::string_view(s), ctx);
    }
};
