// The credential cache over the fake store, and the configuration it and
// "sync.cloud" make together, over a real database file.
#include "sync/credentials.hpp"

#include <gtest/gtest.h>

#include "cv/base64.hpp"
#include "cv/platform/fake/credential_store.hpp"
#include "cv/sync/codes.hpp"
#include "sync/config.hpp"
#include "sync_device.hpp"

namespace cv::app {
namespace {

using platform::fake::FakeCredentialStore;

// Flattens the three outcomes of a read into one string, so that a failure, a missing secret and a
// found one can each be checked with a plain comparison.
std::string read_text(CredentialCache& cache, std::string_view name) {
  auto r = cache.read_secret(name);
  if (!r) return "error " + r.error().text;
  // The outer layer says whether the read worked and the inner one whether the secret exists,
  // hence the double dereference for the value.
  return *r ? "secret " + **r : "absent";
}

TEST(CredentialCache, ASecondReadDoesNotReachTheStoreAndAbsentStaysAbsent) {
  FakeCredentialStore store;
  store.put("app", "sync-cloud-token", "t0");
  CredentialCache cache(store, "app");
  EXPECT_EQ(read_text(cache, "sync-cloud-token"), "secret t0");
  EXPECT_EQ(read_text(cache, "sync-cloud-token"), "secret t0");
  // This is the second and last read to reach the store. The absence is remembered too, so the
  // value put behind the cache's back stays unseen.
  EXPECT_EQ(read_text(cache, "sync-dek"), "absent");
  store.put("app", "sync-dek", "made by another program");
  EXPECT_EQ(read_text(cache, "sync-dek"), "absent") << "until this process saves or deletes it";
  EXPECT_EQ(store.calls().get, 2);

  // Saving replaces the remembered absence with "k1", and deleting turns it back into an absence.
  // The reads that follow are answered from memory, which is why the get count is still 2 at the
  // end.
  ASSERT_TRUE(cache.save_secret("sync-dek", "k1"));
  EXPECT_EQ(read_text(cache, "sync-dek"), "secret k1");
  ASSERT_TRUE(cache.delete_secret("sync-dek"));
  ASSERT_TRUE(cache.delete_secret("sync-dek")) << "deleting what is not there succeeds";
  EXPECT_EQ(read_text(cache, "sync-dek"), "absent");
  EXPECT_EQ(store.calls().get, 2);
  EXPECT_EQ(store.secret("app", "sync-dek"), std::nullopt);
}

TEST(CredentialCache, FailuresCarryTheStoresTextAndChangeNothingCached) {
  FakeCredentialStore store;
  CredentialCache cache(store, "app");
  // Gives the cache a known value that the failing saves and deletes below could wrongly replace
  // or drop.
  ASSERT_TRUE(cache.save_secret("sync-dek", "kept"));
  struct Case {
    std::string name;
    FakeCredentialStore::Failures failures;
    // Runs inside the loop, not while the table is built, so the failure set just before it is in
    // force. The lambdas share one cache, so the cases are not independent of each other.
    std::function<std::string()> call;
    std::string answer;
  };
  auto text_of = [](const cv::expected<void, CredentialError>& r) {
    return r ? std::string("ok") : "error " + r.error().text;
  };
  // The read cases ask for "sync-cloud-token" because it is not cached yet. "sync-dek" would be
  // answered from memory and never meet the failure.
  const Case cases[] = {
      {"a store that cannot be opened",
       {.open = "no Secret Service"},
       [&] { return read_text(cache, "sync-cloud-token"); },
       "error OS keyring unavailable: no Secret Service"},
      {"a read that fails",
       {.get = "collection locked"},
       [&] { return read_text(cache, "sync-cloud-token"); },
       "error could not read OS keyring: collection locked"},
      {"a save that fails",
       {.set = "read-only"},
       [&] { return text_of(cache.save_secret("sync-dek", "new")); },
       "error could not save to OS keyring: read-only"},
      {"a delete that fails",
       {.remove = "read-only"},
       [&] { return text_of(cache.delete_secret("sync-dek")); },
       "error could not delete from OS keyring: read-only"},
      {"a save whose store cannot be opened",
       {.open = "no Secret Service"},
       [&] { return text_of(cache.save_secret("sync-dek", "new")); },
       "error OS keyring unavailable: no Secret Service"},
  };
  for (const auto& c : cases) {
    store.fail(c.failures);
    EXPECT_EQ(c.call(), c.answer) << c.name;
    // Clears the failure so that it cannot reach the next case or the reads after the loop.
    store.fail({});
  }
  EXPECT_EQ(read_text(cache, "sync-dek"), "secret kept") << "failed saves and deletes left the cache";
  // Taken as a baseline, so the check below counts one new get however many the failing cases
  // made.
  const int gets = store.calls().get;
  store.put("app", "sync-cloud-token", "t1");
  EXPECT_EQ(read_text(cache, "sync-cloud-token"), "secret t1") << "a failed read cached nothing";
  EXPECT_EQ(store.calls().get, gets + 1);
}

// Turns the loaded configuration into text that shows the parts belonging to its kind: the token
// when locked, the data key when ready.
std::string loaded(SyncState& state) {
  auto config = load_sync_config(state);
  if (!config) return "failure " + config.error().text;
  switch (config->kind) {
    case SyncConfig::Kind::NotConfigured: return "not configured";
    case SyncConfig::Kind::Locked:
      return "locked " + config->cloud.account + " at " + config->cloud.endpoint + " with " + config->account.token;
    case SyncConfig::Kind::Ready:
      // Encoding the key again lets the test compare it with the stored text, which proves that
      // decoding kept every byte.
      return "ready " + config->cloud.account + " with key " + sync::encode_cached_key(config->data_key);
  }
  // Reached only if the kind is none of the three above. The empty text matches no expected
  // answer, so such a case would fail.
  return "";
}

TEST(LoadSyncConfig, ReadsTheSettingAndBothSecretsTogether) {
  const std::string key_text = sync::encode_cached_key(sync::Key::random());
  const std::string cloud = R"({"account":"acct000000000001","endpoint":"http://127.0.0.1:9"})";
  // An empty optional means that part is never stored on the device.
  struct Case {
    std::string name;
    std::optional<std::string> cloud;
    std::optional<std::string> token;
    std::optional<std::string> dek;
    std::string answer;
  };
  // The cloud setting decides first: without it the answer is "not configured" even with both
  // secrets present. With it, a missing token is an error, while a missing data key is the
  // ordinary locked state. The 31-byte key is valid base64, so it gets past decoding and fails on
  // length. Column 30 is the closing brace of the object that lacks its endpoint.
  const Case cases[] = {
      {"no cloud configuration", std::nullopt, "t", key_text, "not configured"},
      {"no token", cloud, std::nullopt, key_text, "failure sync code missing from the OS keyring; turn sync on again"},
      {"no data key", cloud, "t", std::nullopt, "locked acct000000000001 at http://127.0.0.1:9 with t"},
      {"every part", cloud, "t", key_text, "ready acct000000000001 with key " + key_text},
      {"a data key that is not base64", cloud, "t", "not base64!", "failure bad cached key"},
      {"a data key of 31 bytes", cloud, "t", base64::encode(std::string(31, 'k')), "failure bad cached key length"},
      {"a configuration without its endpoint", R"({"account":"acct000000000001"})", "t", key_text,
       "failure json error: missing field `endpoint` at line 1 column 30"},
      {"the array form", R"(["acct000000000001","http://127.0.0.1:9"])", "t", std::nullopt,
       "locked acct000000000001 at http://127.0.0.1:9 with t"},
      {"other keys are ignored", R"({"account":"a","endpoint":"e","bucket":1})", "t", std::nullopt,
       "locked a at e with t"},
  };
  for (const auto& c : cases) {
    // A new device for each case keeps settings and cached secrets from carrying over.
    test::SyncDevice device("0190a5e2-7c3b-7000-8000-00000000000a");
    if (c.cloud) device.put_setting("sync.cloud", *c.cloud);
    if (c.token) device.put_secret("sync-cloud-token", *c.token);
    if (c.dek) device.put_secret("sync-dek", *c.dek);
    EXPECT_EQ(loaded(device.sync()), c.answer) << c.name;
    // The second load can find secrets already cached by the first, and must give the same answer,
    // failures included.
    EXPECT_EQ(loaded(device.sync()), c.answer) << c.name << ", read again";
  }
}

TEST(SaveCloudConfig, WritesTheTokenThenTheSettingInItsKeyOrderAndDropsTheNotice) {
  test::SyncDevice device("0190a5e2-7c3b-7000-8000-00000000000a");
  device.put_setting("sync.notice", R"("bucket_removed")");
  // Only growth is checked later, so the test does not depend on how far one save moves the
  // generation.
  const std::uint64_t before = device.sync().generation.load();
  ASSERT_TRUE(
      save_cloud_config(device.sync(), "http://127.0.0.1:9", {"acct000000000001", "0123456789abcdef0123456789abcdef"}));
  // The account comes first in the stored text although the endpoint is passed first. The
  // comparison is on exact text, so key order and spacing count.
  EXPECT_EQ(device.setting("sync.cloud"), R"({"account":"acct000000000001","endpoint":"http://127.0.0.1:9"})");
  EXPECT_EQ(device.setting("sync.notice"), "absent");
  EXPECT_EQ(device.secret("sync-cloud-token"), "0123456789abcdef0123456789abcdef");
  EXPECT_GT(device.sync().generation.load(), before);

  device.keyring->fail({.set = "read-only"});
  // Both the endpoint and the account differ from the first save, so a setting written despite the
  // failure would show.
  auto failed = save_cloud_config(device.sync(), "http://other",
                                  {"acct000000000002", "ffffffffffffffffffffffffffffffff"});
  ASSERT_FALSE(failed);
  // The error can hold more than one type. The pointer is null when it holds another, so it must
  // be checked before the text is read.
  const auto* refused = std::get_if<platform::CredentialError>(&failed.error());
  ASSERT_NE(refused, nullptr) << "the keyring's failure, not the database's";
  EXPECT_EQ(refused->text, "could not save to OS keyring: read-only");
  // The token is saved before the setting, so a refused token leaves the earlier configuration in
  // place.
  EXPECT_EQ(device.setting("sync.cloud"), R"({"account":"acct000000000001","endpoint":"http://127.0.0.1:9"})");
}

}  // namespace
}  // namespace cv::app
