// The backend contract against the headless backend: a fresh shell for each test, pumped by
// the test's own thread, which made it and is its UI thread.
#include "cv/shell/headless/headless_shell.hpp"
#include "shell_contract.hpp"

#include <chrono>
#include <thread>

namespace cv::shell::contract {

namespace {

class HeadlessBackend final : public Backend {
 public:
  void begin_test() override {
    ShellOptions o;
    o.app_identifier = "dev.cv.contract";
    o.app_name = "Contract";
    o.authority = contract_authority();
    shell_ = std::make_unique<headless::HeadlessShell>(o);
    shell_->set_command_handler(answer_contract_command);
    WindowConfig main;
    main.label = "main";
    (void)shell_->create_window(main);
  }
  Shell& shell() override { return *shell_; }
  void settle() override { shell_->pump(); }
  std::optional<Answer> page_posts(std::string_view text) override {
    auto pending = shell_->post_page_message("main", std::string(text));
    // Answers from other threads arrive a little later.
    for (int i = 0; i < 2000 && !pending.answer(); ++i) {
      shell_->pump();
      if (!pending.answer()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pending.answer();
  }

 private:
  std::unique_ptr<headless::HeadlessShell> shell_;
};

}  // namespace

Backend& backend() {
  static HeadlessBackend instance;
  return instance;
}

}  // namespace cv::shell::contract
