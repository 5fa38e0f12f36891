// The credential store on the desktop's Secret Service (libsecret): each entry
// is a password item with the attributes service and user. Without a Secret
// Service every call fails with libsecret's text as `unavailable`; nothing
// falls back to files. A locked collection is unlocked through the desktop's
// own prompt, for which a call waits; a dismissed prompt answers `cancelled`.
// The caller's stop does not end that wait: libsecret 0.20 never completes a
// call whose prompt wait is cancelled.
#pragma once

#include <memory>

#include "cv/platform/credential_store.hpp"

namespace cv::platform::linux {

std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace cv::platform::linux
