// The one error type of the storage core.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "cv/expected.hpp"
#include "cv/json/codec.hpp"
#include "cv/variant_error.hpp"

namespace cv::core {

// A failure reported by SQLite: its result code and its own message text.
struct SqliteError {
  int code = 0;
  std::string message;
  friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

struct CoreErrorCases {
  struct Db {
    SqliteError error;
  };
  struct Json {
    json::Error error;
  };
  struct Migration {
    std::string_view module;
    std::uint32_t version;
    SqliteError source;
  };
  struct InvalidHlc {
    std::string text;
  };
  struct Poisoned {};
};

class CoreError : public CoreErrorCases,
                  public VariantError<CoreErrorCases::Db, CoreErrorCases::Json, CoreErrorCases::Migration,
                                      CoreErrorCases::InvalidHlc, CoreErrorCases::Poisoned> {
 public:
  using VariantError::VariantError;

  // "database error: {}", "json error: {}", "migration {}#{} failed: {}",
  // "invalid HLC: {}" or "database lock poisoned".
  std::string text() const;
  // The variant's name with its payload, for logs and test failures.
  std::string debug() const;
};

template <class T>
using Result = cv::expected<T, CoreError>;

inline cv::unexpected<CoreError> db_error(SqliteError e) {
  return cv::unexpected(CoreError(CoreError::Db{std::move(e)}));
}
inline cv::unexpected<CoreError> json_error(json::Error e) {
  return cv::unexpected(CoreError(CoreError::Json{std::move(e)}));
}

}  // namespace cv::core
