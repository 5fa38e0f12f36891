// The credential store on the desktop's Secret Service (libsecret): each entry
// is a password item with the attributes service and user. Without a Secret
// Service every call fails with libsecret's text; nothing falls back to files.
#pragma once

#include <memory>

#include "cv/platform/credential_store.hpp"

namespace cv::platform::linux {

std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace cv::platform::linux
