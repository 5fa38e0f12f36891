// The Secret Service backend with a locked keyring and the desktop's real
// unlock prompt (gcr-prompter, started by the keyring daemon on the session
// bus), on a private X server; the prompt is answered with real key presses.
// Runs under run-under-xvfb.sh and run_with_keyring.sh, whose keyring's
// password is "test".
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stop_token>
#include <string>

#include "cv/platform/linux/secret_service_store.hpp"
#include "cv/testing/wait.hpp"

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kService = "com.corvantis.prompt-test";

// Locks the default collection, as the desktop does when the session is locked.
void lock_keyring() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  GList* locked = nullptr;
  secret_service_lock_sync(service, objects, nullptr, &locked, &error);
  g_list_free(objects);
  EXPECT_EQ(g_list_length(locked), 1u) << (error != nullptr ? error->message : "not locked");
  g_list_free_full(locked, g_object_unref);
  g_object_unref(collection);
  g_object_unref(service);
}

// The unlock prompt's window, once it is shown: its X id, empty when none came in time.
std::string prompt_window(std::chrono::seconds limit = 30s) {
  const std::string command = "timeout " + std::to_string(limit.count()) +
                              " xdotool search --sync --onlyvisible --class gcr-prompter 2>/dev/null | head -n 1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool prompt_shown() { return std::system("xdotool search --onlyvisible --class gcr-prompter >/dev/null 2>&1") == 0; }

// Real key presses into the prompt: the focus is given to it first.
void press_in(const std::string& window, const std::string& keys) {
  const std::string command = "xdotool windowfocus --sync " + window + " && xdotool " + keys;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string answer(const cv::expected<std::optional<std::string>, CredentialError>& r) {
  if (!r) return "error " + std::to_string(static_cast<int>(r.error().kind)) + " " + r.error().text;
  return *r ? "secret " + **r : "no entry";
}

class LockedKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    auto entry = store->open(kService, "sync-cloud-token", {});
    ASSERT_TRUE(entry);
    auto stored = (*entry)->set("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(stored) << stored.error().text;
    lock_keyring();
  }
  void TearDown() override {
    // Nothing of a test's prompt may be left for the next.
    EXPECT_TRUE(cv::testing::eventually([] { return !prompt_shown(); }, 30s)) << "a prompt stayed up";
  }

  std::future<cv::expected<std::optional<std::string>, CredentialError>> read_token(std::stop_token stop = {}) {
    return std::async(std::launch::async, [this, stop] {
      auto entry = store->open(kService, "sync-cloud-token", stop);
      return (*entry)->get();
    });
  }

  std::unique_ptr<CredentialStore> store = make_secret_service_store();
};

TEST_F(LockedKeyring, AReadWaitsForThePromptAndGivesTheSecretOnceItIsUnlocked) {
  auto read = read_token();
  const std::string window = prompt_window();
  ASSERT_FALSE(window.empty()) << "no unlock prompt was shown";
  EXPECT_EQ(read.wait_for(0s), std::future_status::timeout) << "the read waits while the prompt is up";
  press_in(window, "type --delay 20 test");
  press_in(window, "key Return");
  ASSERT_EQ(read.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answer(read.get()), "secret 0123456789abcdef0123456789abcdef");
}

TEST_F(LockedKeyring, ADismissedPromptIsCancelledAndNotAMissingEntry) {
  auto read = read_token();
  const std::string window = prompt_window();
  ASSERT_FALSE(window.empty()) << "no unlock prompt was shown";
  press_in(window, "key Escape");
  ASSERT_EQ(read.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answer(read.get()), "error 3 the keyring was not unlocked: its prompt was dismissed");
}

// What "Turning on" sync does: it stores a key, and the prompt is left unanswered.
TEST_F(LockedKeyring, APromptNobodyAnswersEndsAsLockedAfterItsLimitAndIsClosed) {
  auto patient = make_secret_service_store({.prompt_limit = 3s});
  const auto started = std::chrono::steady_clock::now();
  auto save = std::async(std::launch::async, [&] {
    auto entry = patient->open(kService, "sync-dek", {});
    return (*entry)->set("fedcba9876543210");
  });
  ASSERT_FALSE(prompt_window().empty()) << "no unlock prompt was shown";
  ASSERT_EQ(save.wait_for(30s), std::future_status::ready);
  const auto saved = save.get();
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(saved);
  EXPECT_EQ(static_cast<int>(saved.error().kind), 2);
  EXPECT_EQ(saved.error().text, "the keyring stayed locked: its unlock prompt was not answered within 3 seconds");
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 8s);
}

// What quitting does while the sync thread waits on the keyring.
TEST_F(LockedKeyring, AStopWhileThePromptIsUpEndsTheReadAtOnceAndClosesThePrompt) {
  std::stop_source stop;
  auto read = read_token(stop.get_token());
  ASSERT_FALSE(prompt_window().empty()) << "no unlock prompt was shown";
  stop.request_stop();
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready) << "the read still waits on the prompt";
  EXPECT_EQ(answer(read.get()), "error 2 the keyring stayed locked: the program stopped waiting for it");
}

}  // namespace
}  // namespace cv::platform::linux_desktop
