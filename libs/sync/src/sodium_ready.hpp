// libsodium is set up once, on first use, from whichever thread comes first.
#pragma once

#include <sodium.h>

namespace cv::sync {

// Whether libsodium could be set up (it picks its implementations and opens
// the random source); its functions must not run before.
inline bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace cv::sync
