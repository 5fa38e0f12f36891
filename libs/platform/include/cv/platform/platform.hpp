// The desktop services of one process, as one object that the application
// state holds. A backend's factory builds it: cv/platform/linux/platform.hpp
// in the program, cv/platform/fake/platform.hpp in tests.
#pragma once

#include <memory>

#include "cv/platform/clipboard.hpp"
#include "cv/platform/credential_store.hpp"
#include "cv/platform/desktop_facts.hpp"
#include "cv/platform/focus.hpp"
#include "cv/platform/paste.hpp"
#include "cv/platform/portal_keys.hpp"
#include "cv/platform/system_info.hpp"

namespace cv::platform {

class Platform {
 public:
  // Without a source of its own the bundle names no foreground window; without
  // a clipboard it has one that cannot be opened; without a paste service no
  // paste reaches any window; without system information the machine reports
  // no load; without a credential store every call to it fails, as a desktop
  // without a Secret Service does; without desktop facts it is a desktop
  // without a display; without portal keys no portal presses any.
  explicit Platform(std::unique_ptr<ForegroundWindowSource> foreground_window,
                    std::shared_ptr<ClipboardService> clipboard = nullptr,
                    std::unique_ptr<PasteService> paste = nullptr, std::unique_ptr<SystemInfo> system_info = nullptr,
                    std::unique_ptr<CredentialStore> credentials = nullptr,
                    std::unique_ptr<DesktopFacts> desktop_facts = nullptr,
                    std::unique_ptr<PortalKeys> portal_keys = nullptr);
  // The focus memory refers to the bundle's own source: the bundle stays put.
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  ForegroundWindowSource& foreground_window() { return *foreground_window_; }
  FocusMemory& focus_memory() { return focus_memory_; }
  ClipboardService& clipboard() { return *clipboard_; }
  // For the watcher thread, which keeps the service alive.
  const std::shared_ptr<ClipboardService>& clipboard_service() const { return clipboard_; }
  const FocusMemory& focus_memory() const { return focus_memory_; }
  PasteService& paste() { return *paste_; }
  SystemInfo& system_info() { return *system_info_; }
  CredentialStore& credentials() { return *credentials_; }
  DesktopFacts& desktop_facts() { return *desktop_facts_; }
  PortalKeys& portal_keys() { return *portal_keys_; }

 private:
  std::unique_ptr<ForegroundWindowSource> foreground_window_;
  FocusMemory focus_memory_;
  std::shared_ptr<ClipboardService> clipboard_;
  std::unique_ptr<PasteService> paste_;
  std::unique_ptr<SystemInfo> system_info_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<DesktopFacts> desktop_facts_;
  std::unique_ptr<PortalKeys> portal_keys_;
};

}  // namespace cv::platform
