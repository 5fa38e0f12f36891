/*
 * Checks what tests may rely on in the fake credential store: entries are kept apart by service
 * and user, a missing entry differs from a failed read, and an injected failure leaves the stored
 * secret alone. An opened entry keeps answering to its store, so failures set or cleared later
 * reach it too. The last test opens a credential through a platform bundle that was given no
 * store.
 */
#include "cv/platform/fake/credential_store.hpp"
#include "cv/platform/platform.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cv::platform::fake {
namespace {

// Folds the three outcomes into one string, so that a single comparison tells an error, a missing
// entry and a secret apart.
std::string answer(const cv::expected<std::optional<std::string>, CredentialError>& r) {
  if (!r) return "error " + r.error().text;
  return *r ? "secret " + **r : "no entry";
}

TEST(FakeCredentialStore, KeepsEntriesApartByServiceAndUserAndTellsNoEntryFromFailures) {
  FakeCredentialStore store;
  auto token = store.open("app", "sync-cloud-token", {});
  auto other_service = store.open("other", "sync-cloud-token", {});
  ASSERT_TRUE(token && other_service);
  EXPECT_EQ(answer((*token)->get()), "no entry");
  ASSERT_TRUE((*token)->set("first"));
  ASSERT_TRUE((*token)->set("second"));
  EXPECT_EQ(answer((*token)->get()), "secret second");
  EXPECT_EQ(answer((*other_service)->get()), "no entry");

  FakeCredentialStore::Failures locked;
  locked.get = "locked collection";
  store.fail(locked);
  EXPECT_EQ(answer((*token)->get()), "error locked collection");
  // Empty failures lift the injected ones.
  store.fail({});
  auto removed = (*token)->remove();
  auto removed_again = (*token)->remove();
  ASSERT_TRUE(removed && removed_again);
  EXPECT_TRUE(*removed);
  // Removing an entry that is not there succeeds and answers false.
  EXPECT_FALSE(*removed_again);
  EXPECT_EQ(store.secret("app", "sync-cloud-token"), std::nullopt);

  auto calls = store.calls();
  EXPECT_EQ(calls.open, 2);
  // Counted over both entries, and the read that was made to fail counts as well: three plain
  // reads and one failed.
  EXPECT_EQ(calls.get, 4);
  EXPECT_EQ(calls.set, 2);
  EXPECT_EQ(calls.remove, 2);
}

TEST(FakeCredentialStore, AnInjectedFailureChangesNothing) {
  FakeCredentialStore store;
  store.put("app", "sync-dek", "kept");
  FakeCredentialStore::Failures writes;
  writes.set = writes.remove = "no Secret Service";
  store.fail(writes);
  auto entry = store.open("app", "sync-dek", {});
  ASSERT_TRUE(entry);
  auto set = (*entry)->set("new");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "no Secret Service");
  // This tests for an error; the answer "nothing was there" would be a success holding false.
  EXPECT_FALSE((*entry)->remove());
  EXPECT_EQ(store.secret("app", "sync-dek"), "kept");
  FakeCredentialStore::Failures opens;
  opens.open = "no Secret Service";
  store.fail(opens);
  auto opened = store.open("app", "sync-dek", {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no Secret Service");
}

TEST(FakeCredentialStore, AFailureOfOneEntryLeavesTheOthersWorking) {
  FakeCredentialStore store;
  FakeCredentialStore::Failures writes;
  writes.set = "collection is read-only";
  store.fail_entry("sync-dek", writes);
  auto dek = store.open("app", "sync-dek", {});
  auto token = store.open("app", "sync-cloud-token", {});
  ASSERT_TRUE(dek && token);
  auto refused = (*dek)->set("key");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "collection is read-only");
  EXPECT_TRUE((*token)->set("token"));
  EXPECT_EQ(store.secret("app", "sync-cloud-token"), "token");
  // Clears the failure of this one entry, and the handle opened while it was set works again.
  store.fail_entry("sync-dek", {});
  EXPECT_TRUE((*dek)->set("key"));
}

TEST(Platform, ABundleWithoutACredentialStoreFailsEveryOpenWithItsText) {
  Platform bundle(nullptr);
  auto opened = bundle.credentials().open("app", "sync-dek", {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), CredentialError(CredentialError::Kind::unavailable, "no credential store on this desktop"));
}

}  // namespace
}  // namespace cv::platform::fake
