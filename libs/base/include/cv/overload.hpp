// A visitor made of lambdas, for std::visit: `std::visit(Overload{[](const A&) {...}, ...}, v)`.
#pragma once

namespace cv {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out for clang 14, which does not deduce aggregate templates.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace cv
