// The one error of the sync library. Its text is what the user finally reads
// (the status's last error); its command code is what the sync commands answer
// with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cv/core/error.hpp"
#include "cv/expected.hpp"
#include "cv/json/record.hpp"
#include "cv/json/value.hpp"
#include "cv/notes/error.hpp"
#include "cv/variant_error.hpp"

namespace cv::sync {

// What kept a request from the service: the transport (no answer, a busy
// service, an answer that could not be read), or an answer that something
// else on the way gave in its place.
enum class NetworkFailure { Transport, NotTheService };

// Why user input is refused, as a word the pages put into the user's language; the message says
// the same in English for the log.
enum class Refusal {
  ShortPassphrase,  // {chars}: the least number of characters a passphrase has
  NotACode,         // the text is no sync code
};

// The values a refusal's sentence names, by placeholder: {"chars", "8"}.
using RefusalValues = std::vector<std::pair<std::string, std::string>>;

struct SyncErrorCases {
  // The service cannot be reached or answered in time, answered 429 or a 5xx
  // other than 507, its answer could not be read, or something other than the
  // service answered.
  struct Network {
    std::string message;
    NetworkFailure failure = NetworkFailure::Transport;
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
    std::optional<Refusal> refusal = std::nullopt;
    RefusalValues values = {};
  };
  struct Core {
    core::CoreError error;
  };
  // The notes library's error, kept whole so that a full disk is told from the other failures.
  struct Notes {
    notes::NotesError error;
  };
  struct Db {
    core::SqliteError error;
  };
  struct Json {
    json::Error error;
  };
};

class SyncError : public SyncErrorCases,
                  public VariantError<SyncErrorCases::Network, SyncErrorCases::Credentials, SyncErrorCases::Storage,
                                      SyncErrorCases::Crypto, SyncErrorCases::WrongSecret, SyncErrorCases::AlreadySetUp,
                                      SyncErrorCases::NotSetUp, SyncErrorCases::Invalid, SyncErrorCases::Core,
                                      SyncErrorCases::Notes, SyncErrorCases::Db, SyncErrorCases::Json> {
 public:
  using VariantError::VariantError;
  SyncError(core::CoreError e) : VariantError(Core{std::move(e)}) {}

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
};

template <class T>
using Result = cv::expected<T, SyncError>;

inline cv::unexpected<SyncError> fail(SyncError e) { return cv::unexpected(std::move(e)); }

}  // namespace cv::sync

CV_JSON_ENUM(cv::sync::Refusal, {cv::sync::Refusal::ShortPassphrase, "short_passphrase"},
             {cv::sync::Refusal::NotACode, "not_a_sync_code"});
