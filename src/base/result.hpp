// Result values: an operation that can fail returns either its value or an
// error record; errors travel up to the entry, which prints each one once.
// No exceptions cross module boundaries.
#pragma once

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvarine {

// Wraps an error so that Result<T, E> can be built from it even when T and E
// could convert into each other.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class F, class = std::enable_if_t<std::is_convertible_v<F, E>>>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    E& error() & {
        assert(!ok());
        return std::get<1>(state_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> state_;
};

// A check on an invariant that no input reaches failed: the program stops.
[[noreturn]] inline void invariant_failed(const char* what) {
    std::fprintf(stderr, "kelvarine: internal error: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Success without a value, or an error.
struct Ok {};

template <class E>
using Status = Result<Ok, E>;

}  // namespace kelvarine
