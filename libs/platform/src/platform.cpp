/*
 * Gathers the desktop services in one object and replaces each null argument with its No...
 * counterpart, so that after construction the members hold an object whatever the caller left out.
 */
#include "cv/platform/platform.hpp"

namespace cv::platform {

// focus_memory_ takes a reference to what foreground_window_ points to, so foreground_window_ must
// be declared before it in the class: members are built in declaration order, whatever the order
// of this list.
Platform::Platform(std::unique_ptr<ForegroundWindowSource> foreground_window,
                   std::shared_ptr<ClipboardService> clipboard, std::unique_ptr<PasteService> paste,
                   std::unique_ptr<SystemInfo> system_info, std::unique_ptr<CredentialStore> credentials,
                   std::unique_ptr<DesktopFacts> desktop_facts, std::unique_ptr<PortalKeys> portal_keys)
    : foreground_window_(foreground_window ? std::move(foreground_window) : std::make_unique<NoForegroundWindow>()),
      focus_memory_(*foreground_window_),
      clipboard_(clipboard ? std::move(clipboard) : std::make_shared<NoClipboard>()),
      paste_(paste ? std::move(paste) : std::make_unique<NoPaste>()),
      system_info_(system_info ? std::move(system_info) : std::make_unique<NoSystemInfo>()),
      credentials_(credentials ? std::move(credentials) : std::make_unique<NoCredentialStore>()),
      desktop_facts_(desktop_facts ? std::move(desktop_facts) : std::make_unique<NoDesktopFacts>()),
      portal_keys_(portal_keys ? std::move(portal_keys) : std::make_unique<NoPortalKeys>()) {}

}  // namespace cv::platform
