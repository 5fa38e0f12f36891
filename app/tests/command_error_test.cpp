#include "commands/command_error.hpp"

#include <gtest/gtest.h>

namespace cv::app {
namespace {

TEST(CommandError, EveryCodeIsWrittenAsItsFixedText) {
  struct Case {
    ErrorCode code;
    std::string_view text;
  };
  const Case cases[] = {
      {ErrorCode::internal, "internal"},
      {ErrorCode::invalid, "invalid"},
      {ErrorCode::not_found, "not_found"},
      {ErrorCode::missing, "missing"},
      {ErrorCode::hotkey, "hotkey"},
      {ErrorCode::autostart, "autostart"},
      {ErrorCode::unsupported, "unsupported"},
      {ErrorCode::paste_failed, "paste_failed"},
      {ErrorCode::update_failed, "update_failed"},
      {ErrorCode::keyring, "keyring"},
      {ErrorCode::network, "network"},
      {ErrorCode::auth, "auth"},
      {ErrorCode::wrong_secret, "wrong_secret"},
      {ErrorCode::already_initialized, "already_initialized"},
      {ErrorCode::not_initialized, "not_initialized"},
      {ErrorCode::cancelled, "cancelled"},
      {ErrorCode::failed, "failed"},
      {ErrorCode::permission_denied, "permission_denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_text(c.code), c.text);
    EXPECT_EQ(command_error_to_rejection(command_error(c.code, "m")),
              R"({"code":")" + std::string(c.text) + R"(","message":"m"})");
  }
  EXPECT_EQ(std::size(json::EnumTraits<ErrorCode>::texts), std::size(cases));
}

TEST(CommandError, RejectionIsCodeThenMessage) {
  EXPECT_EQ(command_error_to_rejection(command_error(ErrorCode::not_found, "no note \"x\"\n")),
            R"({"code":"not_found","message":"no note \"x\"\n"})");
}

TEST(CommandError, StorageFailuresAreInternalWithTheirDisplayText) {
  const CommandError e = core_error_to_ipc(core::CoreError::Db{{1, "no such table: notes"}});
  EXPECT_EQ(e, command_error(ErrorCode::internal, "database error: no such table: notes"));
  EXPECT_EQ(core_error_to_ipc(core::CoreError::Poisoned{}),
            command_error(ErrorCode::internal, "database lock poisoned"));
}

}  // namespace
}  // namespace cv::app
