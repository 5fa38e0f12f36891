// Runs under dbus-run-session with an unlocked gnome-keyring-daemon and HOME
// in a temporary folder (see the CTest entry).
#include "cv/platform/linux/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <string>

namespace cv::platform::linux_desktop {
namespace {

// Folds the three outcomes of a read into one string, so a single comparison tells them apart and
// a failed one prints which it was. The prefixes prevent mix-ups: a stored secret that reads "no
// entry" comes out as "secret no entry".
std::string answer(const cv::expected<std::optional<std::string>, CredentialError>& r) {
  if (!r) return "error " + r.error().text;
  return *r ? "secret " + **r : "no entry";
}

TEST(SecretServiceStore, StoresReplacesReadsAndDeletesAnEntryKeptApartByServiceAndUser) {
  auto store = make_secret_service_store();
  auto token = store->open("com.corvantis.test", "sync-cloud-token", {});
  auto dek = store->open("com.corvantis.test", "sync-dek", {});
  // Shares its user with `token` and differs in the service alone, while `dek` shares the service
  // and differs in the user. Between them they show that both parts take part in the match.
  auto other_program = store->open("com.corvantis.other", "sync-cloud-token", {});
  ASSERT_TRUE(token && dek && other_program);
  // Stored before `token` has a value: a lookup that matched on the user alone would find this
  // text in the next read.
  auto others = (*other_program)->set("another program's token");
  ASSERT_TRUE(others) << others.error().text;
  EXPECT_EQ(answer((*token)->get()), "no entry") << "the same user of another service is another entry";
  auto first = (*token)->set("first");
  ASSERT_TRUE(first) << first.error().text;
  // A second set on the same entry has to replace the first value, so the read below must no
  // longer give "first".
  ASSERT_TRUE((*token)->set("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(answer((*token)->get()), "secret 0123456789abcdef0123456789abcdef");
  EXPECT_EQ(answer((*dek)->get()), "no entry");
  EXPECT_EQ(answer((*other_program)->get()), "secret another program's token");
  auto removed = (*token)->remove();
  ASSERT_TRUE(removed) << removed.error().text;
  // The answer has two layers: the outer one says whether the call worked, the inner bool whether
  // there was an entry to delete. Removing again is therefore a success that holds false, not an
  // error.
  EXPECT_TRUE(*removed);
  EXPECT_EQ(answer((*token)->get()), "no entry");
  auto removed_again = (*token)->remove();
  ASSERT_TRUE(removed_again);
  EXPECT_FALSE(*removed_again);
  EXPECT_EQ(answer((*other_program)->get()), "secret another program's token") << "the same user of another service";
}

// The schema earlier releases stored their entries under, through libsecret.
const SecretSchema* earlier_schema() {
  // Static because the caller gets a pointer to it. The attribute list ends at the entry with a
  // null name, and SECRET_SCHEMA_DONT_MATCH_NAME makes libsecret look entries up by their
  // attributes without comparing the schema's name.
  static const SecretSchema schema = {"com.corvantis.Credential",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

TEST(SecretServiceStore, EntriesStoredByEarlierReleasesAreFoundAndOursReadTheSameWay) {
  GError* error = nullptr;
  // The attributes are passed as name and value pairs closed by a null. The message reads `error`
  // only when the store failed, which is when libsecret has set it.
  ASSERT_TRUE(secret_password_store_sync(earlier_schema(), SECRET_COLLECTION_DEFAULT, "earlier", "kept since 1.0",
                                         nullptr, &error, "service", "com.corvantis.compat", "user", "sync-dek",
                                         nullptr))
      << error->message;
  auto store = make_secret_service_store();
  auto earlier = store->open("com.corvantis.compat", "sync-dek", {});
  ASSERT_TRUE(earlier);
  EXPECT_EQ(answer((*earlier)->get()), "secret kept since 1.0");

  // The other direction: written through the store and looked up with libsecret directly, so the
  // store must keep the attribute names "service" and "user".
  auto ours = store->open("com.corvantis.compat", "sync-cloud-token", {});
  ASSERT_TRUE((*ours)->set("written now"));
  // A null result means either a failure or no match, and `error` is set only for the failure,
  // hence the check before its message is used.
  gchar* read = secret_password_lookup_sync(earlier_schema(), nullptr, &error, "service", "com.corvantis.compat",
                                            "user", "sync-cloud-token", nullptr);
  ASSERT_NE(read, nullptr) << (error != nullptr ? error->message : "not found");
  EXPECT_STREQ(read, "written now");
  // The caller owns the returned string; this call wipes the secret before it frees the memory.
  secret_password_free(read);
}

}  // namespace
}  // namespace cv::platform::linux_desktop
