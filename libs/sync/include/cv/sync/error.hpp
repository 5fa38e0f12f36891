// The one error of the sync library. Its text is what the user finally reads
// (the status's last error); its command code is what the sync commands answer
// with.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "cv/core/error.hpp"
#include "cv/expected.hpp"
#include "cv/json/value.hpp"

namespace cv::sync {

class SyncError {
 public:
  // The service cannot be reached or answered in time, answered 429 or a 5xx
  // other than 507, or its answer could not be read.
  struct Network {
    std::string message;
  };
  // The service refused the credentials, or the account is gone.
  struct Credentials {
    std::string message;
  };
  // Any other failure status, or an answer that is not what was asked for.
  struct Storage {
    std::string message;
  };
  // Local key and envelope failures; shown as the message alone.
  struct Crypto {
    std::string message;
  };
  struct WrongSecret {};
  struct AlreadySetUp {};
  struct NotSetUp {};
  // User input that cannot be used; shown as the message alone.
  struct Invalid {
    std::string message;
  };
  struct Core {
    core::CoreError error;
  };
  // The notes library's error, by its display text.
  struct Notes {
    std::string text;
  };
  struct Db {
    core::SqliteError error;
  };
  struct Json {
    json::Error error;
  };

  using Variant = std::variant<Network, Credentials, Storage, Crypto, WrongSecret, AlreadySetUp, NotSetUp, Invalid,
                               Core, Notes, Db, Json>;

  // Implicit by design, like the variants it wraps: `return fail(Storage{...})`.
  SyncError(Network v) : v_(std::move(v)) {}  // NOLINT
  SyncError(Credentials v) : v_(std::move(v)) {}
  SyncError(Storage v) : v_(std::move(v)) {}
  SyncError(Crypto v) : v_(std::move(v)) {}
  SyncError(WrongSecret v) : v_(v) {}
  SyncError(AlreadySetUp v) : v_(v) {}
  SyncError(NotSetUp v) : v_(v) {}
  SyncError(Invalid v) : v_(std::move(v)) {}
  SyncError(Core v) : v_(std::move(v)) {}
  SyncError(Notes v) : v_(std::move(v)) {}
  SyncError(Db v) : v_(std::move(v)) {}
  SyncError(Json v) : v_(std::move(v)) {}
  SyncError(core::CoreError e) : v_(Core{std::move(e)}) {}

  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }

  // "network error: {}", "storage rejected the credentials: {}", "storage
  // error: {}", the message alone for Crypto and Invalid, the fixed texts of
  // the three states, the lower layer's own text for Core and Notes,
  // "database error: {}" and "json error: {}".
  std::string text() const;
  // The command error code: "network", "auth", "internal", "wrong_secret",
  // "already_initialized", "not_initialized", "invalid"; every lower-layer
  // failure is "internal".
  std::string_view command_code() const;
  // The variant's name with its payload, for logs and test failures.
  std::string debug() const;

 private:
  Variant v_;
};

template <class T>
using Result = cv::expected<T, SyncError>;

inline cv::unexpected<SyncError> fail(SyncError e) { return cv::unexpected(std::move(e)); }

}  // namespace cv::sync
