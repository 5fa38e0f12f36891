/*
 * Pins down the two faces of a sync error: text(), the message in words, and command_code(), a
 * short fixed code. Each row builds one error and states both, so a changed wording or code shows
 * up under the row's name.
 */
#include <gtest/gtest.h>

#include "cv/sync/error.hpp"

namespace cv::sync {
namespace {

TEST(SyncError, TextsAndCommandCodes) {
  struct Case {
    const char* name;
    SyncError error;
    std::string text;
    std::string_view code;
  };
  const Case cases[] = {
      {"network", SyncError::Network{"timed out"}, "network error: timed out", "network"},
      {"credentials", SyncError::Credentials{"this sync account no longer exists"},
       "storage rejected the credentials: this sync account no longer exists", "auth"},
      {"a bare 413", SyncError::Storage{"HTTP 413"}, "storage error: HTTP 413", "internal"},
      {"crypto shows its message alone", SyncError::Crypto{"bad salt"}, "bad salt", "internal"},
      {"wrong secret", SyncError::WrongSecret{}, "wrong passphrase or recovery key", "wrong_secret"},
      {"already set up", SyncError::AlreadySetUp{},
       "sync is already set up at this location; unlock it with your passphrase instead", "already_initialized"},
      {"not set up", SyncError::NotSetUp{}, "sync has not been set up at this location yet", "not_initialized"},
      {"invalid shows its message alone", SyncError::Invalid{"passphrase must be at least 8 characters"},
       "passphrase must be at least 8 characters", "invalid"},
      {"a poisoned database lock", SyncError::Core{core::CoreError::Poisoned{}}, "database lock poisoned", "internal"},
      {"a core json failure",
       core::CoreError(core::CoreError::Json{json::Error("trailing characters", json::Position{1, 3})}),
       "json error: trailing characters at line 1 column 3", "internal"},
      {"the notes store's empty note", SyncError::Notes{notes::NotesError::Empty{}}, "note is empty", "internal"},
      {"an SQLite failure", SyncError::Db{core::SqliteError{5, "database is locked"}},
       "database error: database is locked", "internal"},
      {"a payload that is no record", SyncError::Json{json::Error("missing field `ops`", json::Position{1, 20})},
       "json error: missing field `ops` at line 1 column 20", "internal"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide those after it.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text) << c.name;
    EXPECT_EQ(c.error.command_code(), c.code) << c.name;
  }
}

}  // namespace
}  // namespace cv::sync
