// The gateway configuration's twins: the transport session records (and the endpoint address
// they hold) exist twice, as documents are read and written, and as "…Ns" twins whose child
// elements are named "ns:X". Each table is written once as a template over `MgcNames` /
// `MgcNsNames`; a twin turns into its plain record with `into()`, field for field along that
// one table (`plain_twin`).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "signalling/src/tva/tvafields.hpp"

namespace signalling::dvbnip {

// Children "X" and record names "X", or children "ns:X" (also read as "X") and record names "XNs".
struct MgcNames {
    static constexpr bool prefixed = false;
};
struct MgcNsNames {
    static constexpr bool prefixed = true;
};

namespace mgc_detail {

// `child<N>("ns:X", member)`: the key "ns:X" (read also as "X") or plain "X".
using tva::child;

// "XNs" in the "ns:" twin, "X" in the plain one.
template <class N>
constexpr std::string_view twin_name(std::string_view ns_name) {
    return N::prefixed ? ns_name : ns_name.substr(0, ns_name.size() - 2);
}

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;
template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// One value of a twin moved into its plain counterpart: as it is, item by item, or through the
// nested twin's own `into()`.
template <class To, class From>
void twin_assign(To& to, From&& from) {
    if constexpr (std::is_same_v<To, std::remove_cvref_t<From>>) {
        to = std::move(from);
    } else if constexpr (is_vector_v<To>) {
        to.reserve(from.size());
        for (auto& f : from) twin_assign(to.emplace_back(), std::move(f));
    } else if constexpr (is_optional_v<To>) {
        if (from) twin_assign(to.emplace(), std::move(*from));
    } else {
        to = std::move(from).into();
    }
}

// The plain record made from its "ns:" twin, field for field along the one table both share.
template <template <class> class T>
T<MgcNames> plain_twin(T<MgcNsNames>&& ns) {
    T<MgcNames> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        constexpr auto to = T<MgcNames>::fields();
        constexpr auto from = T<MgcNsNames>::fields();
        (twin_assign(out.*(std::get<I>(to).member), std::move(ns.*(std::get<I>(from).member))), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(T<MgcNames>::fields())>>{});
    return out;
}

}  // namespace mgc_detail

}  // namespace signalling::dvbnip
