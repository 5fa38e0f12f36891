// An updater service for tests: checks and installs answer what the test
// scripted, an install hands the scripted pieces to the callbacks, and either
// can be held at its start until the test lets it go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "cv/updater/updater.hpp"

namespace cv::updater::fake {

struct InstallScript {
  std::vector<std::uint64_t> pieces;   // lengths handed to on_chunk, in order
  std::optional<std::uint64_t> total;  // the announced length
  Result<std::filesystem::path> outcome = std::filesystem::path("/opt/corvantis/corvantis");
};

class FakeUpdater final : public Updater {
 public:
  void answer_checks(Result<std::optional<Release>> answer);
  void answer_installs(InstallScript script);
  // While held, a check or install waits at its start; entered() tells how
  // many are waiting there.
  void hold();
  void let_go();
  int entered() const;
  int checks() const;
  int installs() const;
  std::vector<std::string> installed_versions() const;
  // As a build without an update server or key.
  void set_configured(bool configured);
  bool configured() const override;

  Result<std::optional<Release>> check(std::stop_token stop) override;
  Result<std::filesystem::path> install(const Release& release, const OnChunk& on_chunk, const OnFinished& on_finished,
                                        std::stop_token stop) override;

 private:
  void wait_at_gate(std::stop_token stop);

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  bool held_ = false;
  bool configured_ = true;
  int entered_ = 0;
  int checks_ = 0;
  int installs_ = 0;
  std::vector<std::string> versions_;
  Result<std::optional<Release>> check_answer_ = std::optional<Release>();
  InstallScript install_script_;
};

}  // namespace cv::updater::fake
