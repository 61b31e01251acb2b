// One visitor from several lambdas, for std::visit over the variants the
// records use: each alternative finds its overload, and a missing one does
// not compile.
#pragma once

namespace kelvarine {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace kelvarine
