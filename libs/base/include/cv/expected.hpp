// The result type of every fallible function: cv::expected and cv::unexpected.
// They are std::expected wherever the compiler offers it (g++ builds the
// program and its tests). The fuzz targets are built with clang 14, whose
// language support cannot instantiate libstdc++'s std::expected (it needs
// conditionally trivial special members); there a small implementation of the
// part of the interface we use stands in, so the fuzzers exercise the very
// decoders the program runs. Defining CV_EXPECTED_FALLBACK selects it on any
// compiler, which is how its own test covers it under g++.
#pragma once

#include <version>

#if defined(__cpp_lib_expected) && !defined(CV_EXPECTED_FALLBACK)
#include <expected>

namespace cv {
using std::bad_expected_access;
using std::expected;
using std::unexpect;
using std::unexpect_t;
using std::unexpected;
}  // namespace cv
#else
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Set only in this branch, so code that includes the header can tell which implementation it got.
#define CV_EXPECTED_IS_FALLBACK 1

namespace cv {

// The value and error live in a std::variant (index 0 the value, 1 the
// error), whose copy and move members are already as trivial, deleted or
// noexcept as their alternatives allow; that is what clang 14 cannot express
// with constrained special members of its own.

template <class E>
class unexpected {
 public:
  // The first constraint leaves copying and moving an unexpected to its own constructors, which
  // this forwarding template would otherwise compete with. It is explicit so that a plain error
  // value never turns into a failure unnoticed.
  template <class G = E>
    requires(!std::is_same_v<std::remove_cvref_t<G>, unexpected> && std::is_constructible_v<E, G>)
  constexpr explicit unexpected(G&& e) : error_(std::forward<G>(e)) {}

  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }

  template <class G>
  friend constexpr bool operator==(const unexpected& a, const unexpected<G>& b) {
    return a.error() == b.error();
  }

 private:
  E error_;
};

// The constructor's parameter does not mention E, so without this guide unexpected(e) could not
// deduce it. Taking E by value also decays arrays: unexpected("x") holds a const char*.
template <class E>
unexpected(E) -> unexpected<E>;

// The explicit default constructor stops a bare {} argument from being taken for this tag.
struct unexpect_t {
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

// Carries its own error, so it stays readable after the expected that threw is gone. The text of
// what() is fixed; the details come from error().
template <class E>
class bad_expected_access : public std::exception {
 public:
  explicit bad_expected_access(E e) : error_(std::move(e)) {}
  const char* what() const noexcept override { return "bad access to cv::expected without expected value"; }
  const E& error() const& noexcept { return error_; }
  E& error() & noexcept { return error_; }

 private:
  E error_;
};

// Declared ahead because the traits below name it, while the class itself needs those traits in
// its constraints.
template <class T, class E>
class expected;

namespace detail {
// These traits match only the plain type, without const or reference, so constructors and
// assignment strip U with remove_cvref_t before asking.
template <class X>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<expected<T, E>> : std::true_type {};
template <class X>
struct is_unexpected : std::false_type {};
template <class E>
struct is_unexpected<unexpected<E>> : std::true_type {};
}  // namespace detail

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  // Starts as a success holding a value-initialized T: expected<int, E>{} holds 0.
  constexpr expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}

  // Lets a function return a plain value. The exclusions keep tags, unexpected and this same type
  // for their own constructors, and the conversion is implicit only where U converts to T
  // implicitly. The default U = T serves a braced argument, from which no type can be deduced.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, unexpect_t> && !std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !detail::is_unexpected<std::remove_cvref_t<U>>::value && std::is_constructible_v<T, U>)
  constexpr explicit(!std::is_convertible_v<U, T>) expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}

  // Lets a function return unexpected(e) directly, converting the error on the way: an
  // unexpected<const char*> fits an E of std::string. This overload copies the error, the next one
  // moves it.
  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr explicit(!std::is_convertible_v<const G&, E>) expected(const unexpected<G>& e)
      : v_(std::in_place_index<1>, e.error()) {}
  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr explicit(!std::is_convertible_v<G, E>) expected(unexpected<G>&& e)
      : v_(std::in_place_index<1>, std::move(e).error()) {}

  // The tags say which side to build, in place from the arguments. They are what separates the two
  // when T and E are the same type.
  template <class... A>
  constexpr explicit expected(std::in_place_t, A&&... a) : v_(std::in_place_index<0>, std::forward<A>(a)...) {}
  template <class... A>
  constexpr explicit expected(unexpect_t, A&&... a) : v_(std::in_place_index<1>, std::forward<A>(a)...) {}

  // A result of other types whose value and error convert.
  template <class U, class G>
    requires(!std::is_same_v<expected<U, G>, expected> && std::is_constructible_v<T, const U&> &&
             std::is_constructible_v<E, const G&>)
  constexpr explicit(!std::is_convertible_v<const U&, T> || !std::is_convertible_v<const G&, E>)
      expected(const expected<U, G>& o)
      : v_(o.has_value() ? variant_type(std::in_place_index<0>, *o) : variant_type(std::in_place_index<1>, o.error())) {
  }
  template <class U, class G>
    requires(!std::is_same_v<expected<U, G>, expected> && std::is_constructible_v<T, U> &&
             std::is_constructible_v<E, G>)
  constexpr explicit(!std::is_convertible_v<U, T> || !std::is_convertible_v<G, E>) expected(expected<U, G>&& o)
      : v_(o.has_value() ? variant_type(std::in_place_index<0>, std::move(*o))
                         : variant_type(std::in_place_index<1>, std::move(o).error())) {}

  // A held value is assigned to, while a held error is destroyed and a new T constructed. Which
  // one runs is known only at run time, so T must be both constructible and assignable from U.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !detail::is_unexpected<std::remove_cvref_t<U>>::value && std::is_constructible_v<T, U> &&
             std::is_assignable_v<T&, U>)
  constexpr expected& operator=(U&& v) {
    if (has_value()) std::get<0>(v_) = std::forward<U>(v);
    else v_.template emplace<0>(std::forward<U>(v));
    return *this;
  }
  // Replaces whatever is held, an earlier error included, so E needs no assignment from G.
  template <class G>
  constexpr expected& operator=(const unexpected<G>& e) {
    v_.template emplace<1>(e.error());
    return *this;
  }
  template <class G>
  constexpr expected& operator=(unexpected<G>&& e) {
    v_.template emplace<1>(std::move(e).error());
    return *this;
  }

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // Unchecked access: has_value() must be true. With an error held, get_if gives null, so the
  // arrow returns a null pointer and the star operators dereference one. Use value() for a checked
  // read.
  constexpr const T* operator->() const noexcept { return std::get_if<0>(&v_); }
  constexpr T* operator->() noexcept { return std::get_if<0>(&v_); }
  constexpr const T& operator*() const& noexcept { return *std::get_if<0>(&v_); }
  constexpr T& operator*() & noexcept { return *std::get_if<0>(&v_); }
  constexpr T&& operator*() && noexcept { return std::move(*std::get_if<0>(&v_)); }

  // The checked read: on failure it throws with a copy of the error, so this object keeps its own.
  constexpr const T& value() const& {
    if (!has_value()) throw bad_expected_access<E>(error());
    return **this;
  }
  constexpr T& value() & {
    if (!has_value()) throw bad_expected_access<E>(error());
    return **this;
  }
  constexpr T&& value() && {
    // Inside the member *this is an lvalue even in the && overload, so error() returns a reference
    // that must be moved explicitly; the same holds for the value below.
    if (!has_value()) throw bad_expected_access<E>(std::move(error()));
    return std::move(**this);
  }

  // The mirror of the unchecked value access: call these only when has_value() is false.
  constexpr const E& error() const& noexcept { return *std::get_if<1>(&v_); }
  constexpr E& error() & noexcept { return *std::get_if<1>(&v_); }
  constexpr E&& error() && noexcept { return std::move(*std::get_if<1>(&v_)); }

  // Returns a T by value. The caller has already evaluated the fallback argument, but it is
  // converted to T only when there is no value.
  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }
  // Chosen for temporaries; moves the held value out, so a move-only T works here.
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
  }

  // A success never equals a failure; only two of the same state compare their contents. Void is
  // excluded because there would be no value to compare.
  template <class U, class G>
    requires(!std::is_void_v<U>)
  friend constexpr bool operator==(const expected& a, const expected<U, G>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a.has_value() ? *a == *b : a.error() == b.error();
  }
  // Comparing with a bare value is false for any failure. The constraints leave wrapped operands
  // to the other two overloads.
  template <class U>
    requires(!detail::is_expected<U>::value && !detail::is_unexpected<U>::value)
  friend constexpr bool operator==(const expected& a, const U& v) { return a.has_value() && *a == v; }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& e) {
    return !a.has_value() && a.error() == e.error();
  }

 private:
  using variant_type = std::variant<T, E>;
  // Reached by index and not by type, which keeps value and error apart even when T and E are the
  // same.
  variant_type v_;
};

// Success carries no data here, so the state is just an optional error: empty means success.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() noexcept = default;
  constexpr explicit expected(std::in_place_t) noexcept {}
  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr explicit(!std::is_convertible_v<const G&, E>) expected(const unexpected<G>& e) : error_(e.error()) {}
  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr explicit(!std::is_convertible_v<G, E>) expected(unexpected<G>&& e) : error_(std::move(e).error()) {}
  template <class... A>
  constexpr explicit expected(unexpect_t, A&&... a) : error_(std::in_place, std::forward<A>(a)...) {}
  // Converts between error types. The same E is left to the implicit copy constructor, and a
  // successful source leaves error_ empty.
  template <class G>
    requires(!std::is_same_v<G, E> && std::is_constructible_v<E, const G&>)
  constexpr explicit(!std::is_convertible_v<const G&, E>) expected(const expected<void, G>& o) {
    if (!o) error_.emplace(o.error());
  }

  // Assigning an unexpected can only produce a failure; to return to success, assign a whole
  // expected.
  template <class G>
  constexpr expected& operator=(const unexpected<G>& e) {
    error_.emplace(e.error());
    return *this;
  }
  template <class G>
  constexpr expected& operator=(unexpected<G>&& e) {
    error_.emplace(std::move(e).error());
    return *this;
  }

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // Does nothing and checks nothing; it lets generic code dereference a result without treating
  // void apart. value() does check, and throws on failure.
  constexpr void operator*() const noexcept {}
  constexpr void value() const& {
    if (!has_value()) throw bad_expected_access<E>(error());
  }
  constexpr void value() && {
    if (!has_value()) throw bad_expected_access<E>(std::move(error()));
  }

  // Only valid on a failure, since dereferencing the empty optional of a success is undefined.
  constexpr const E& error() const& noexcept { return *error_; }
  constexpr E& error() & noexcept { return *error_; }
  constexpr E&& error() && noexcept { return std::move(*error_); }

  // Two successes are equal without looking further, and errors are compared only when both sides
  // failed.
  template <class G>
  friend constexpr bool operator==(const expected& a, const expected<void, G>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a.has_value() || a.error() == b.error();
  }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& e) {
    return !a.has_value() && a.error() == e.error();
  }

 private:
  std::optional<E> error_;
};

}  // namespace cv
#endif
