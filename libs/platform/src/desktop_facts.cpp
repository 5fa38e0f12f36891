/*
 * Turns the state of the virtual keyboard device into the sentence that tells why instant paste
 * cannot use it; an empty string means that nothing stands in the way.
 */
#include "cv/platform/desktop_facts.hpp"

namespace cv::platform {

std::string uinput_refusal(UinputState state, std::string_view device) {
  switch (state) {
    case UinputState::Missing:
      return "instant paste needs the virtual keyboard device " + std::string(device) +
             ", which this system does not have";
    case UinputState::NotWritable:
      return "instant paste needs the virtual keyboard device " + std::string(device) +
             ", which this user may not write to";
    case UinputState::Writable: return {};
  }
  return {};
}

}  // namespace cv::platform
