// Runs under dbus-run-session with an unlocked gnome-keyring-daemon and HOME
// in a temporary folder (see the CTest entry).
#include "cv/platform/linux/secret_service_store.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cv::platform::linux {
namespace {

std::string answer(const cv::expected<std::optional<std::string>, CredentialError>& r) {
  if (!r) return "error " + r.error().text;
  return *r ? "secret " + **r : "no entry";
}

TEST(SecretServiceStore, StoresReplacesReadsAndDeletesAnEntryKeptApartByServiceAndUser) {
  auto store = make_secret_service_store();
  auto token = store->open("com.corvantis.test", "sync-cloud-token", {});
  auto dek = store->open("com.corvantis.test", "sync-dek", {});
  auto other_program = store->open("com.corvantis.other", "sync-cloud-token", {});
  ASSERT_TRUE(token && dek && other_program);
  auto others = (*other_program)->set("another program's token");
  ASSERT_TRUE(others) << others.error().text;
  EXPECT_EQ(answer((*token)->get()), "no entry") << "the same user of another service is another entry";
  auto first = (*token)->set("first");
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE((*token)->set("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(answer((*token)->get()), "secret 0123456789abcdef0123456789abcdef");
  EXPECT_EQ(answer((*dek)->get()), "no entry");
  EXPECT_EQ(answer((*other_program)->get()), "secret another program's token");
  auto removed = (*token)->remove();
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_TRUE(*removed);
  EXPECT_EQ(answer((*token)->get()), "no entry");
  auto removed_again = (*token)->remove();
  ASSERT_TRUE(removed_again);
  EXPECT_FALSE(*removed_again);
  EXPECT_EQ(answer((*other_program)->get()), "secret another program's token") << "the same user of another service";
}

}  // namespace
}  // namespace cv::platform::linux
