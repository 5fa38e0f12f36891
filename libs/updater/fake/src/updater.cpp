/*
 * Plays an updater whose answers a test sets beforehand. A check or install first passes the gate,
 * where it waits while the fake is held, then counts itself and returns the scripted answer. One
 * mutex guards the script, the counters and the gate, so a test can change or read them while
 * other threads are inside a call.
 */
#include "cv/updater/fake/updater.hpp"

namespace cv::updater::fake {

void FakeUpdater::answer_checks(Result<std::optional<Release>> answer) {
  std::lock_guard lock(mutex_);
  check_answer_ = std::move(answer);
}

void FakeUpdater::answer_installs(InstallScript script) {
  std::lock_guard lock(mutex_);
  install_script_ = std::move(script);
}

void FakeUpdater::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeUpdater::let_go() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notified after the lock is released, so a woken thread does not run straight into it.
  cv_.notify_all();
}

int FakeUpdater::entered() const {
  std::lock_guard lock(mutex_);
  return entered_;
}
int FakeUpdater::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}
int FakeUpdater::installs() const {
  std::lock_guard lock(mutex_);
  return installs_;
}
std::vector<std::string> FakeUpdater::installed_versions() const {
  std::lock_guard lock(mutex_);
  return versions_;
}

void FakeUpdater::wait_at_gate(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Raised before waiting, so a test that polls entered() can tell when a call has arrived.
  ++entered_;
  cv_.notify_all();
  // A stop request ends the wait as well; the call then goes on to count itself and give its
  // scripted answer.
  cv_.wait(lock, stop, [this] { return !held_; });
  --entered_;
}

Result<std::optional<Release>> FakeUpdater::check(std::stop_token stop) {
  wait_at_gate(stop);
  // Taken only now, because wait_at_gate locks the same non-recursive mutex itself.
  std::lock_guard lock(mutex_);
  ++checks_;
  return check_answer_;
}

Result<std::filesystem::path> FakeUpdater::install(const Release& release, const OnChunk& on_chunk,
                                                   const OnFinished& on_finished, std::stop_token stop) {
  wait_at_gate(stop);
  InstallScript script;
  {
    std::lock_guard lock(mutex_);
    ++installs_;
    versions_.push_back(release.version);
    // Copied so that the callbacks run without the lock: they may call this object without
    // deadlock, and a new script cannot change an install under way.
    script = install_script_;
  }
  for (auto n : script.pieces) on_chunk(n, script.total);
  // A download error means the package did not arrive in full, so on_finished is left out; any
  // other failure comes after the download and still reports it.
  if (script.outcome || script.outcome.error().kind != ErrorKind::download) on_finished();
  return script.outcome;
}

void FakeUpdater::set_configured(bool configured) {
  std::lock_guard lock(mutex_);
  configured_ = configured;
}

bool FakeUpdater::configured() const {
  std::lock_guard lock(mutex_);
  return configured_;
}

}  // namespace cv::updater::fake
