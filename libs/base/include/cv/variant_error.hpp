// The shape of a library's one error type: a closed set of cases, each a struct of its own,
// held in a variant. The cases sit in a struct of their own that the error derives from too, so
// that they are named through the error (`NotesError::NotFound{id}`) and each converts to it:
//
//   struct NotesErrorCases {
//     struct NotFound { std::string id; };
//     struct Empty {};
//   };
//   class NotesError : public NotesErrorCases,
//                      public VariantError<NotesErrorCases::NotFound, NotesErrorCases::Empty> {
//    public:
//     using VariantError::VariantError;
//     std::string text() const;
//   };
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace cv {

template <class... Cases>
class VariantError {
 public:
  using Variant = std::variant<Cases...>;

  // Implicit by design, like the cases it wraps: `return cv::unexpected(NotFound{id})`.
  template <class Case>
    requires(std::same_as<std::remove_cvref_t<Case>, Cases> || ...)
  VariantError(Case&& c) : v_(std::forward<Case>(c)) {}  // NOLINT

  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }

 private:
  Variant v_;
};

}  // namespace cv
