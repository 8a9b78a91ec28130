// Failures as values: Result<T> holds either a T or an IoError (an I/O-style error with a kind,
// like the platform I/O errors the rest of the system speaks of). Library code returns these and
// never throws across a module boundary.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    Other,
};

// The kind's name as its debug form shows it ("NotFound", "Other", ...).
std::string_view kind_name(IoErrorKind kind);

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;           // the owned error's text, or the system's message
    std::optional<int> os_code;    // set when the error came from the operating system

    IoError() = default;
    IoError(IoErrorKind k, std::string msg) : kind(k), message(std::move(msg)) {}

    static IoError other(std::string msg) { return {IoErrorKind::Other, std::move(msg)}; }
    // From an errno value: kind mapped from the code, message from strerror.
    static IoError from_errno(int code);

    // Debug form: `Custom { kind: Other, error: "text" }` for a message,
    // `Os { code: 2, kind: NotFound, message: "No such file or directory" }` for a system error.
    std::string debug() const;

    bool operator==(const IoError&) const = default;
};

// Quoted debug form of a text: double quotes around, with `"`, `\` and control characters
// escaped by a backslash (\n, \r, \t, \0, \u{..} for the others).
std::string debug_quote(std::string_view text);

template <class T>
class [[nodiscard]] Result {
public:
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    Result(IoError e) : v_(std::in_place_index<1>, std::move(e)) {}
    template <class... A>
    explicit Result(std::in_place_t, A&&... a) : v_(std::in_place_index<0>, std::forward<A>(a)...) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const IoError& error() const& { assert(!ok()); return std::get<1>(v_); }
    IoError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    template <class U>
    T value_or(U&& alt) const& { return ok() ? value() : static_cast<T>(std::forward<U>(alt)); }

private:
    std::variant<T, IoError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(IoError e) : e_(std::move(e)) {}
    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const { assert(ok()); }
    const IoError& error() const& { assert(!ok()); return *e_; }
    IoError&& error() && { assert(!ok()); return std::move(*e_); }

private:
    std::optional<IoError> e_;
};

inline Result<void> ok() { return {}; }

}  // namespace common

// Propagate an error: `SK_TRY(auto x, f());` or `SK_TRY_VOID(g());`
#define SK_CONCAT_INNER(a, b) a##b
#define SK_CONCAT(a, b) SK_CONCAT_INNER(a, b)
#define SK_TRY_VOID(expr)                                   \
    do {                                                    \
        auto&& sk_try_r_ = (expr);                          \
        if (!sk_try_r_.ok()) return std::move(sk_try_r_).error(); \
    } while (0)
#define SK_TRY(decl, expr)                                                  \
    auto SK_CONCAT(sk_try_, __LINE__) = (expr);                             \
    if (!SK_CONCAT(sk_try_, __LINE__).ok())                                 \
        return std::move(SK_CONCAT(sk_try_, __LINE__)).error();             \
    decl = std::move(SK_CONCAT(sk_try_, __LINE__)).value()
