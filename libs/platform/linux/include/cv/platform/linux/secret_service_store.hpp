// The credential store on the desktop's Secret Service, spoken to over the
// session bus: each entry is an item with the attributes service and user, in
// the default collection. Without a Secret Service every call fails as
// `unavailable`; nothing falls back to files. A locked collection is unlocked
// through the desktop's own prompt, for which a call waits: a dismissed prompt
// answers `cancelled`. A prompt still up when the caller's stop is asked, or
// after `prompt_limit`, is closed and the call answers `locked`.
#pragma once

#include <chrono>
#include <memory>

#include "cv/platform/credential_store.hpp"

namespace cv::platform::linux_desktop {

struct SecretServiceOptions {
  // Long enough to type a password, short enough that nothing spins for ever.
  std::chrono::milliseconds prompt_limit = std::chrono::minutes(2);
};

std::unique_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options = {});

}  // namespace cv::platform::linux_desktop
