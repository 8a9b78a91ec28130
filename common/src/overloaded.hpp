// A visitor made of lambdas, one per alternative of a variant.
#pragma once

namespace common {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace common
