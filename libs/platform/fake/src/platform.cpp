/*
 * Builds a Platform out of fakes and returns it with a reference to each one, so that a caller can
 * steer the fakes while other code sees just the Platform.
 */
#include "cv/platform/fake/platform.hpp"

namespace cv::platform::fake {

FakePlatform make_platform() {
  auto foreground = std::make_unique<FakeForegroundWindow>();
  // Each reference is taken before its pointer is moved from below. Moving a smart pointer leaves
  // the object at its address, so the reference holds for as long as that object lives.
  FakeForegroundWindow& steer = *foreground;
  auto clipboard = std::make_shared<FakeClipboard>();
  FakeClipboard& fill = *clipboard;
  auto paste = std::make_unique<FakePaste>();
  FakePaste& desktop = *paste;
  auto system_info = std::make_unique<FakeSystemInfo>();
  FakeSystemInfo& machine = *system_info;
  auto credentials = std::make_unique<FakeCredentialStore>();
  FakeCredentialStore& keyring = *credentials;
  auto facts = std::make_unique<FakeDesktopFacts>();
  FakeDesktopFacts& session = *facts;
  auto portal = std::make_unique<FakePortalKeys>();
  FakePortalKeys& remote = *portal;
  return {
      std::make_unique<Platform>(std::move(foreground), std::move(clipboard), std::move(paste), std::move(system_info),
                                 std::move(credentials), std::move(facts), std::move(portal)),
      steer,
      fill,
      desktop,
      machine,
      keyring,
      session,
      remote};
}

}  // namespace cv::platform::fake
