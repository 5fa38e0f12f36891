// The platform bundle with a fake behind every service, for tests. Only test
// programs link this backend.
#pragma once

#include <memory>

#include "cv/platform/fake/clipboard.hpp"
#include "cv/platform/fake/credential_store.hpp"
#include "cv/platform/fake/desktop_facts.hpp"
#include "cv/platform/fake/foreground_window.hpp"
#include "cv/platform/fake/paste.hpp"
#include "cv/platform/fake/portal_keys.hpp"
#include "cv/platform/fake/system_info.hpp"
#include "cv/platform/platform.hpp"

namespace cv::platform::fake {

// The bundle and its fakes, for the test to steer; the fakes belong to the
// bundle and live as long as it does.
struct FakePlatform {
  std::unique_ptr<Platform> platform;
  FakeForegroundWindow& foreground_window;
  FakeClipboard& clipboard;
  FakePaste& paste;
  FakeSystemInfo& system_info;
  FakeCredentialStore& credentials;
  FakeDesktopFacts& desktop_facts;
  FakePortalKeys& portal_keys;
};

FakePlatform make_platform();

}  // namespace cv::platform::fake
